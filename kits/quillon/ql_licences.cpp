/*
 * Builds the notices for the licences page by pairing fixed package names with texts taken from
 * the compiled-in resources.
 */
#include "kits/quillon/ql_licences.h"

#include <QFile>

namespace quillon {

namespace {
// Compiled-in resources: held in memory, so reading them does no disk I/O.
QString resourceText(const QString& path) {
  QFile file(path);
  // A resource that cannot be opened gives an empty text, and its entry still appears in the list
  // under its package name.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}
}  // namespace

std::vector<QlLicenceEntry> fontLicenceEntries() {
  return {
      {QStringLiteral("Noto Sans"), resourceText(QStringLiteral(":/quillon/assets/fonts/OFL.txt"))},
      {QStringLiteral("IBM Plex Sans"),
       resourceText(QStringLiteral(":/quillon/assets/fonts/OFL-IBMPlexSans.txt"))},
      {QStringLiteral("Manrope"), resourceText(QStringLiteral(":/quillon/assets/fonts/OFL-Manrope.txt"))},
  };
}

std::vector<QlLicenceEntry> iconLicenceEntries() {
  return {
      {QStringLiteral("Velodia icons"), resourceText(QStringLiteral(":/quillon/assets/icons/LICENSE.txt"))}};
}

}  // namespace quillon
