#pragma once

#include "app/ui/settings/settings_launcher.h"

#include <QWidget>

#include <functional>

namespace velodia {

inline const QString kAppVersion = QStringLiteral("0.1.1");
inline const QString kAppBuild = QStringLiteral("2");
inline const QString kAppName = QStringLiteral("Velodia");

// The open-source packages this build is made with, in the credits' order.
const QStringList& creditPackageNames();
// The page of a package in the package registry.
QString packagePageAddress(const QString& package);

// The seven things the more page asks of the dialog.
struct MorePageActions {
  std::function<void()> about;
  std::function<void()> releaseNotes;
  std::function<void()> credits;
  std::function<void()> mailMaker;
  std::function<void()> reportIssue;
  std::function<void()> openCommunity;
  std::function<void()> openDataFolder;
};

// The more section: about, release notes, credits, licences, contact and the data folder.
class MorePage : public QWidget {
  Q_OBJECT
 public:
  explicit MorePage(MorePageActions actions, QWidget* parent = nullptr);
};

// The more page's actions over `context` (the dialog).
MorePageActions morePageActions(QWidget* context, SettingsLauncher launcher);

// The app's glyph in one colour of the scheme.
class AppLogoGlyph : public QWidget {
  Q_OBJECT
 public:
  explicit AppLogoGlyph(int size, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int size_;
};

Task<void> showAboutDialog(QWidget* context);
Task<void> showCreditsDialog(QWidget* context, SettingsLauncher launcher);

// The credits: icons, fonts, audio, the packages and the licences.
class CreditsView : public QWidget {
  Q_OBJECT
 public:
  CreditsView(SettingsLauncher launcher, QWidget* parent = nullptr);
};

}  // namespace velodia
