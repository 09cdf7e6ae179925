/*
 * Turns entries of the generated tables into display text. Constants and templates read the other
 * slot directly, while a counted message first has its form picked from the count, the locale and
 * the mask of filled slots. Placeholders are replaced by one scanner, which a counted message runs
 * over its fixed first part, its form and its fixed last part with the same arguments.
 */
#include "app/messages/message_entry.h"

#include "app/messages/number_format.h"

#include <algorithm>
#include <string>
#include <vector>

namespace velodia {

// Bit i stands for slot i, the numbering pluralFormBit uses, so an entry with one and other gives
// 2 + 32 = 34.
unsigned MessageEntry::suppliedForms() const {
  unsigned mask = 0;
  for (int i = 0; i < 6; ++i) {
    if (forms[i]) mask |= 1u << i;
  }
  return mask;
}

namespace {

// One pass from left to right: in "Hi {name}!" open is 3 and close is 8, so the name is the four
// characters from 4. Inserted values are not scanned again, so braces inside an argument stay as
// they are.
QString fillRange(QStringView text, const MessageArgument* begin, const MessageArgument* end) {
  QString out;
  out.reserve(text.size() + 16);
  qsizetype i = 0;
  while (i < text.size()) {
    const qsizetype open = text.indexOf(u'{', i);
    const qsizetype close = open < 0 ? -1 : text.indexOf(u'}', open + 1);
    // Without a closing brace the rest, brace included, is copied unchanged after the loop.
    if (close < 0) break;
    out += text.mid(i, open - i);
    const QStringView name = text.mid(open + 1, close - open - 1);
    const MessageArgument* match =
        std::find_if(begin, end, [&](const MessageArgument& a) { return a.name == name; });
    if (match != end)
      out += match->value;
    else
      out += text.mid(open, close - open + 1);
    i = close + 1;
  }
  out += text.mid(i);
  return out;
}

}  // namespace

QString fillTemplate(QStringView text, std::initializer_list<MessageArgument> arguments) {
  return fillRange(text, arguments.begin(), arguments.end());
}

QString constantText(const MessageEntry& entry) {
  // The tables live for the whole process, so the text is not copied.
  const char16_t* text = entry.forms[int(PluralForm::other)];
  // The other slot must be set, since length() reads up to its terminator.
  return QString::fromRawData(reinterpret_cast<const QChar*>(text),
                              qsizetype(std::char_traits<char16_t>::length(text)));
}

QString templateText(const MessageEntry& entry, std::initializer_list<MessageArgument> arguments) {
  return fillTemplate(QStringView(entry.forms[int(PluralForm::other)]), arguments);
}

// QString::number does not use the locale, so localeName may be empty for plain digits.
QString integerText(qint64 value, NumberStyle style, const QString& localeName) {
  return style == NumberStyle::localeDecimal ? formatDecimalInteger(value, localeName)
                                             : QString::number(value);
}

QString countedText(const MessageEntry& entry, const QString& localeName, qint64 count, NumberStyle style,
                    std::initializer_list<MessageArgument> arguments) {
  const PluralForm form = selectPluralForm(count, localeName, entry.suppliedForms());
  const QStringView chosen(entry.forms[int(form)]);
  std::vector<MessageArgument> all;
  all.reserve(arguments.size() + 1);
  // The formatter is built only when the chosen form shows the count.
  if (chosen.contains(u"{count}")) all.push_back({u"count", integerText(count, style, localeName)});
  all.insert(all.end(), arguments.begin(), arguments.end());
  const MessageArgument* begin = all.data();
  const MessageArgument* end = all.data() + all.size();
  QString result;
  if (entry.prefix) result += fillRange(QStringView(entry.prefix), begin, end);
  result += fillRange(chosen, begin, end);
  if (entry.suffix) result += fillRange(QStringView(entry.suffix), begin, end);
  return result;
}

}  // namespace velodia
