#pragma once

#include "app/core/task.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

namespace harbeck {
class HbToaster;
}

namespace velodia {

// The system launcher as the settings screens use it. Each open answers
// whether it happened; a failure raises. The data folder lookup raises when
// the folder cannot be found.
struct SettingsLauncher {
  std::function<Task<bool>(QString address)> openUrl;
  std::function<Task<bool>(QString path)> openFolder;
  std::function<QString()> dataFolder;
  harbeck::HbToaster* toaster = nullptr;
};

// "mailto:" and the address; with a subject, "?subject=" and the subject
// encoded as a URI component (a space is "%20").
QString mailAddress(const QString& address, const std::optional<QString>& subject = std::nullopt);
// The community page's path segments that are not empty, joined with "/".
QString communityPathLabel(const QString& address);

// Opens the address; when it did not open and `context` is still shown, the
// error toast "Couldn't open the link.".
Task<void> openExternalLink(QPointer<QWidget> context, SettingsLauncher launcher, QString address);
// Opens the folder of the databases, or the error toast "Couldn't open the data folder.".
Task<void> openDataFolder(QPointer<QWidget> context, SettingsLauncher launcher);

}  // namespace velodia
