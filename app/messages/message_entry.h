#pragma once

#include "app/messages/plural_selection.h"

#include <QString>
#include <QStringView>

#include <initializer_list>

namespace velodia {

// One message of one language as the generated tables hold it. A constant or a template keeps its
// text in the other slot; a counted message has one slot per supplied form and may have a fixed
// first part and a fixed last part around the chosen form. An absent form is nullptr.
struct MessageEntry {
  const char16_t* prefix = nullptr;
  const char16_t* suffix = nullptr;
  const char16_t* forms[6] = {};

  bool isDefined() const { return forms[int(PluralForm::other)] != nullptr; }
  unsigned suppliedForms() const;
};

// How a count or another integer enters a text.
enum class NumberStyle { plainDigits, localeDecimal };

struct MessageArgument {
  QStringView name;
  QString value;
};

// Puts each argument's text in place of its {name}; the generator has checked every placeholder.
QString fillTemplate(QStringView text, std::initializer_list<MessageArgument> arguments);

QString constantText(const MessageEntry& entry);
QString templateText(const MessageEntry& entry, std::initializer_list<MessageArgument> arguments);

// Picks the form for `count` (Plural selection), writes the count in the given style as {count},
// fills the other arguments and adds the fixed parts.
QString countedText(const MessageEntry& entry, const QString& localeName, qint64 count, NumberStyle style,
                    std::initializer_list<MessageArgument> arguments);

// An integer argument in the given style for the catalogue's locale.
QString integerText(qint64 value, NumberStyle style, const QString& localeName);

}  // namespace velodia
