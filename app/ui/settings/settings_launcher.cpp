/*
 * Opens links and the data folder through the functions held in SettingsLauncher, and turns both a
 * false answer and a raised error into one error toast.
 */
#include "app/ui/settings/settings_launcher.h"

#include "app/core/log.h"
#include "app/messages/localization_scope.h"
#include "kits/harbeck/hb_toaster.h"

namespace velodia {

QString mailAddress(const QString& address, const std::optional<QString>& subject) {
  QString out = QStringLiteral("mailto:") + address;
  if (subject) out += QStringLiteral("?subject=") + QString::fromLatin1(QUrl::toPercentEncoding(*subject));
  return out;
}

// A path "/a//b/" gives "a/b"; host and query are left out.
QString communityPathLabel(const QString& address) {
  const QStringList segments = QUrl(address).path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
  return segments.join(QLatin1Char('/'));
}

namespace {
// Takes the text as a member pointer, so the language is looked up when the toast is due. Stays
// silent when the widget is gone or hidden.
void settingsLauncherToast(const QPointer<QWidget>& context, const SettingsLauncher& launcher,
                           QString (AppLocalizations::*text)() const) {
  if (!context || !context->isVisible() || !launcher.toaster) return;
  const AppLocalizations* app = appLocalizationsOf(context);
  if (!app) return;
  launcher.toaster->showToast(context, (app->*text)(), harbeck::HbToastKind::error);
}
}  // namespace

// The parameters are copies because the coroutine may outlive its caller's variables. The log gets
// the error's type, not the address.
Task<void> openExternalLink(QPointer<QWidget> context, SettingsLauncher launcher, QString address) {
  bool opened = false;
  try {
    Task<bool> open = launcher.openUrl(address);
    opened = co_await open;
  } catch (const std::exception& e) {
    logLine(QStringLiteral("configurações"), QStringLiteral("falha ao abrir um link: ") + errorTypeName(e));
  }
  if (!opened) settingsLauncherToast(context, launcher, &AppLocalizations::linkOpenFailed);
}

Task<void> openDataFolder(QPointer<QWidget> context, SettingsLauncher launcher) {
  bool opened = false;
  try {
    // Inside the try because the lookup itself may raise, which then ends in the same toast.
    const QString folder = launcher.dataFolder();
    Task<bool> open = launcher.openFolder(folder);
    opened = co_await open;
  } catch (const std::exception& e) {
    logLine(QStringLiteral("configurações"),
            QStringLiteral("falha ao mostrar a pasta de dados: ") + errorTypeName(e));
  }
  if (!opened) settingsLauncherToast(context, launcher, &AppLocalizations::dataFolderOpenFailed);
}

}  // namespace velodia
