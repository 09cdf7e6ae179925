#pragma once

#include <QString>

#include <optional>

namespace velodia {

// The initial of an avatar: the trimmed display name, else the trimmed
// e-mail; its first grapheme cluster; empty when both are empty.
QString avatarInitial(const std::optional<QString>& displayName, const std::optional<QString>& email);
// Upper case; Turkish and Azeri turn a dotted i into İ first.
QString upperCaseForLocale(const QString& text, const QString& languageCode);

}  // namespace velodia
