#pragma once

// The layout check of the screens: while a TextFitCheck lives, every text
// the kits paint is measured against its box, and so is the placeholder of
// every empty line edit of what it is asked to look at. A text that had to be
// cut, or that is English in a language with its own words for it, is a
// finding.
//
//   TextFitCheck check("ru");
//   check.look(window);                  // paints it, measures what it shows
//   EXPECT_TRUE(check.findings().isEmpty()) << check.report().toStdString();

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

class QWidget;

namespace velodia::testing {

// The constant texts of every catalogue in `language` (pt_BR with the
// Portuguese ones it does not replace), as the language files hold them.
QSet<QString> catalogueConstants(const QString& language);

class TextFitCheck {
 public:
  explicit TextFitCheck(QString language);
  ~TextFitCheck();
  TextFitCheck(const TextFitCheck&) = delete;
  TextFitCheck& operator=(const TextFitCheck&) = delete;

  // Paints `root` as it is now and measures the texts it shows; `where`
  // names the screen in the findings.
  void look(QWidget* root, const QString& where);

  // With VELODIA_SHOTS naming a folder and the language one of en, pt, ja
  // and ru: `root` painted in the light, dark and high-contrast schemes as
  // <folder>/<name>-<language>-<scheme>.png, for a person to look at; the
  // light scheme stays on afterwards.
  void shoot(QWidget* root, const QString& name);

  const QStringList& findings() const { return findings_; }
  // The texts seen, for a check that something was looked at at all.
  const QSet<QString>& seen() const { return seen_; }
  QString report() const;

 private:
  void measure(const QString& text, double needed, double available, bool cut, const QWidget* widget);

  QString language_;
  QSet<QString> englishOnly_;
  QString where_;
  QWidget* root_ = nullptr;
  QSet<QString> seen_;
  QStringList findings_;
  QHash<QString, QStringList> screensOf_;
};

}  // namespace velodia::testing
