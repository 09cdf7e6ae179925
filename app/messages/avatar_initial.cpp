/*
 * Prepares short display text: the first character of a name, or of the email when the name is
 * blank, and upper case that respects the dotted i.
 */
#include "app/messages/avatar_initial.h"

#include <QTextBoundaryFinder>

namespace velodia {

QString avatarInitial(const std::optional<QString>& displayName, const std::optional<QString>& email) {
  QString text = displayName.value_or(QString()).trimmed();
  if (text.isEmpty()) text = email.value_or(QString()).trimmed();
  if (text.isEmpty()) return {};
  // Cuts by grapheme, so a letter with combining marks or an emoji of several code units stays
  // whole.
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  const qsizetype end = graphemes.toNextBoundary();
  return text.left(end > 0 ? end : 1);
}

QString upperCaseForLocale(const QString& text, const QString& languageCode) {
  QString source = text;
  // "tr_TR" and "tr-TR" both reduce to "tr". toUpper ignores the locale, so the dotted capital is
  // put in beforehand: "izmir" becomes "İZMİR".
  const QString language = languageCode.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0);
  if (language == QLatin1String("tr") || language == QLatin1String("az"))
    source.replace(QLatin1Char('i'), QChar(0x0130));
  return source.toUpper();
}

}  // namespace velodia
