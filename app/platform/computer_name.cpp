/*
 * Asks the system's hostname service over D-Bus for a name and falls back to the machine's host
 * name when that gives nothing. The lookup blocks, so it runs in the background while the
 * coroutine waits, and an exception from it ends as a log line and an absent result.
 */
#include "app/platform/computer_name.h"

#include "app/core/log.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QSysInfo>

namespace velodia {

namespace {
std::optional<QString> prettyOrHostName() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (bus.isConnected()) {
    QDBusInterface props(QStringLiteral("org.freedesktop.hostname1"),
                         QStringLiteral("/org/freedesktop/hostname1"),
                         QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    // The property call waits at most 1000 ms for its reply; after that the reply is invalid and
    // the host name is used.
    props.setTimeout(1000);
    const QDBusReply<QVariant> reply = props.call(
        QStringLiteral("Get"), QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("PrettyHostname"));
    if (reply.isValid()) {
      const QString pretty = reply.value().toString().trimmed();
      if (!pretty.isEmpty()) return pretty;
    }
  }
  const QString host = QSysInfo::machineHostName().trimmed();
  if (host.isEmpty()) return std::nullopt;
  return host;
}
}  // namespace

Task<std::optional<QString>> readComputerName() {
  try {
    Task<std::optional<QString>> name = runInBackground([] { return prettyOrHostName(); });
    co_return co_await name;
  } catch (...) {
    logLine(QStringLiteral("aparelho"),
            QStringLiteral("falha ao ler o nome do computador: ") + errorTypeName(std::current_exception()));
    co_return std::nullopt;
  }
}

}  // namespace velodia
