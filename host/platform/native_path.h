#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velodia::host {

// The file-system bytes of a path that came over a channel. Only absolute
// paths qualify: a relative one would depend on the host's working folder, and
// one holding NUL would name a different file once it reaches the system.
std::optional<QByteArray> nativePath(const QString& path);

}  // namespace velodia::host
