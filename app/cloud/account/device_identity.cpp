/*
 * Builds the name and the descriptor by which this computer is presented at sign-in. forComputer
 * picks and cleans a name once, and descriptor later combines it with the device id given by the
 * caller.
 */
#include "app/cloud/account/device_identity.h"

#include <QRegularExpression>
#include <QSysInfo>

namespace velodia {

namespace {

QString collapseBlanks(const QString& text) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  return QString(text).replace(blanks, QStringLiteral(" ")).trimmed();
}

}  // namespace

QString truncateDeviceName(const QString& name) {
  constexpr qsizetype limit = 80;
  if (name.size() <= limit) return name;
  qsizetype end = 0;
  while (end < name.size()) {
    // A surrogate pair counts as two units and is kept or dropped whole: after 79 letters, an
    // emoji would reach 81, so the cut falls at 79.
    const qsizetype width = (name[end].isHighSurrogate() && end + 1 < name.size()) ? 2 : 1;
    if (end + width > limit) break;
    end += width;
  }
  QString cut = name.left(end);
  while (!cut.isEmpty() && cut.back().isSpace()) cut.chop(1);
  return cut;
}

QString localHostName() {
  return QSysInfo::machineHostName();
}

QString normalizeComputerName(const std::optional<QString>& computerName, const QString& hostName) {
  QString name = collapseBlanks(computerName.value_or(QString()));
  if (name.isEmpty()) {
    static const QRegularExpression localSuffix(QStringLiteral("\\.local$"),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression dashes(QStringLiteral("[-_]+"));
    name = hostName.trimmed();
    // Removed before the dashes are replaced and blanks collapsed: "Ana-PC_2.local" becomes "Ana
    // PC 2".
    name.remove(localSuffix);
    name = collapseBlanks(name.replace(dashes, QStringLiteral(" ")));
  }
  if (name.isEmpty()) name = QStringLiteral("Linux");
  return truncateDeviceName(name);
}

DeviceIdentity DeviceIdentity::forComputer(const std::optional<QString>& computerName) {
  DeviceIdentity identity;
  identity.name = normalizeComputerName(computerName, localHostName());
  return identity;
}

JsonObjectWriter DeviceIdentity::descriptor(const QString& deviceId) const {
  JsonObjectWriter w;
  // The name is cut again here because it is a public field that can be set without
  // normalizeComputerName.
  w.add(QStringLiteral("id"), deviceId)
      .add(QStringLiteral("app_id"), appId)
      .add(QStringLiteral("platform"), devicePlatformName(platform))
      .add(QStringLiteral("name"), truncateDeviceName(name))
      .add(QStringLiteral("app_version"), appVersion);
  return w;
}

}  // namespace velodia
