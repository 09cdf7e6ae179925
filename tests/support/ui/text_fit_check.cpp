/*
 * Finds texts that do not fit their place and texts left in English on a screen shown in another
 * language. look grabs the window, which makes it paint; the kit's listener then reports each
 * drawn text to measure, and empty line edits have their placeholders measured separately. measure
 * merges equal findings and remembers the screens they came from, which report prints together.
 * shoot is separate and saves pictures in three schemes when a folder is set.
 */
#include "tests/support/ui/text_fit_check.h"

#include "kits/harbeck/hb_text_fit.h"
#include "tests/support/ui/screen_schemes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWidget>

#include <cmath>

namespace velodia::testing {

namespace {

QSet<QString> constantsIn(const QString& language) {
  QSet<QString> out;
  const QDir data(QStringLiteral(VELODIA_SOURCE_DIR "/app/messages/data"));
  for (const QString& catalogue : data.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile file(data.filePath(catalogue + QLatin1Char('/') + language + QStringLiteral(".json")));
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QJsonObject texts = QJsonDocument::fromJson(file.readAll()).object();
    // Entries with a brace are left out, so the set holds only texts that can be compared word for
    // word with what is drawn.
    for (auto it = texts.begin(); it != texts.end(); ++it)
      if (it->isString() && !it->toString().contains(QLatin1Char('{'))) out.insert(it->toString());
  }
  return out;
}

// Where a widget sits, by the keys of it and its parents.
QString keyPathOf(const QWidget* widget) {
  QStringList keys;
  // Takes up to three of the nearest named widgets, outermost first, and skips unnamed ones
  // between them. With no name at all, the class of the widget has to do.
  for (const QWidget* w = widget; w && keys.size() < 3; w = w->parentWidget())
    if (!w->objectName().isEmpty()) keys.prepend(w->objectName());
  return keys.isEmpty() ? QString::fromLatin1(widget ? widget->metaObject()->className() : "?")
                        : keys.join(QLatin1Char('/'));
}

// The width a line edit leaves its text: its contents less the text margins
// and the 2 px the edit keeps at each side.
double lineEditTextWidth(const QLineEdit* edit) {
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.lineWidth =
      edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
  QRect r = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
  r = r.marginsRemoved(edit->textMargins());
  // For contents 200 px wide and text margins of 8 px at each side, 180 px remain.
  return r.width() - 4;
}

}  // namespace

QSet<QString> catalogueConstants(const QString& language) {
  QSet<QString> texts = constantsIn(language);
  // A text found in either catalogue counts as translated, so Brazilian Portuguese is not blamed
  // for wording it shares with pt.
  if (language == QLatin1String("pt_BR")) texts.unite(constantsIn(QStringLiteral("pt")));
  return texts;
}

TextFitCheck::TextFitCheck(QString language) : language_(std::move(language)) {
  // Words spelled alike in both languages drop out of the set, so they are not reported as
  // English. For English itself the set stays empty.
  if (language_ != QLatin1String("en"))
    englishOnly_ = catalogueConstants(QStringLiteral("en")).subtract(catalogueConstants(language_));
  harbeck::setDrawnTextListener([this](const harbeck::HbDrawnText& drawn) {
    const auto* widget = dynamic_cast<const QWidget*>(drawn.device);
    // root_ is set only while look runs, so painting at other times, or in other windows, is
    // passed over.
    if (!widget || !root_ || (widget != root_ && !root_->isAncestorOf(widget))) return;
    measure(drawn.text, drawn.needed, drawn.available, drawn.cut, widget);
  });
}

TextFitCheck::~TextFitCheck() {
  harbeck::setDrawnTextListener({});
}

void TextFitCheck::look(QWidget* root, const QString& where) {
  // Runs before root_ is set, so painting caused by pending events is not measured; the grab below
  // then paints the settled window.
  QApplication::processEvents();
  where_ = where;
  root_ = root;
  root->grab();
  for (const QLineEdit* edit : root->findChildren<QLineEdit*>()) {
    if (!edit->isVisible() || !edit->text().isEmpty() || edit->placeholderText().isEmpty()) continue;
    const QFontMetricsF fm(edit->font());
    const double needed = fm.horizontalAdvance(edit->placeholderText());
    const double available = lineEditTextWidth(edit);
    // Half a pixel of rounding is forgiven: 100.3 px in 100 px passes, 100.6 px is cut.
    measure(edit->placeholderText(), needed, available, needed > available + 0.5, edit);
  }
  root_ = nullptr;
}

void TextFitCheck::measure(const QString& text, double needed, double available, bool cut,
                           const QWidget* widget) {
  seen_.insert(text);
  // One finding per text and place; the screens it was seen on follow it.
  const auto note = [&](const QString& finding) {
    if (!findings_.contains(finding)) findings_ << finding;
    QStringList& screens = screensOf_[finding];
    if (!screens.contains(where_)) screens << where_;
  };
  const QString path = keyPathOf(widget);
  // Rounding the need up and the room down keeps the two numbers apart in the message: 100.2 px in
  // 99.8 px reads as 101 in 99. A text can be both cut and English and then gives two findings.
  if (cut)
    note(QStringLiteral("%1: cut \"%2\" (%3 px in %4 px) at %5")
             .arg(language_, text)
             .arg(std::ceil(needed))
             .arg(std::floor(available))
             .arg(path));
  if (englishOnly_.contains(text))
    note(QStringLiteral("%1: English \"%2\" at %3").arg(language_, text, path));
}

void TextFitCheck::shoot(QWidget* root, const QString& name) {
  const QString folder = qEnvironmentVariable("VELODIA_SHOTS");
  static const QStringList shotLanguages{"en", "pt", "ja", "ru"};
  if (folder.isEmpty() || !shotLanguages.contains(language_)) return;
  const auto save = [&](const char* scheme) {
    QApplication::processEvents();
    QString file = name;
    file.replace(QLatin1Char(' '), QLatin1Char('-'));
    root->grab().save(QStringLiteral("%1/%2-%3-%4.png").arg(folder, file, language_, QLatin1String(scheme)));
  };
  applyStandardScheme(root, true);
  save("dark");
  applyContrastScheme(root);
  save("contrast");
  // The schemes are set for the whole application and not restored, so the standard light one,
  // taken last, stays in force afterwards.
  applyStandardScheme(root, false);
  save("light");
}

QString TextFitCheck::report() const {
  QStringList lines;
  for (const QString& finding : findings_)
    lines << finding + QStringLiteral(" on ") + screensOf_.value(finding).join(QStringLiteral(", "));
  return lines.join(QLatin1Char('\n'));
}

}  // namespace velodia::testing
