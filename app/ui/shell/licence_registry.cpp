/*
 * Gathers licence texts from collectors that are stored at registration and run, in the order they
 * were added, on each call to entries(). Results are not kept, so every call collects again, and
 * registering the same set twice lists it twice.
 */
#include "app/ui/shell/licence_registry.h"

#include "kits/quillon/ql_licences.h"

#include <QFile>

namespace velodia {

namespace {
// A resource that cannot be opened gives an empty text, so its package is still listed.
QString assetText(const QString& name) {
  QFile f(QStringLiteral(":/velodia/assets/licenses/") + name);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
}  // namespace

LicenceRegistry& LicenceRegistry::instance() {
  static LicenceRegistry registry;
  return registry;
}

std::vector<LicenceEntry> LicenceRegistry::entries() const {
  std::vector<LicenceEntry> all;
  for (const Collector& c : collectors_) {
    std::vector<LicenceEntry> some = c();
    all.insert(all.end(), some.begin(), some.end());
  }
  return all;
}

void registerMediaLicenses(LicenceRegistry& registry) {
  registry.addCollector([] {
    return std::vector<LicenceEntry>{
        {QStringLiteral("libmpv"), assetText(QStringLiteral("LGPL-2.1.txt"))},
        {QStringLiteral("FFmpeg"), assetText(QStringLiteral("LGPL-3.0.txt"))},
        {QStringLiteral("FFmpeg"), assetText(QStringLiteral("GPL-3.0.txt"))},
        {QStringLiteral("mbed TLS"), assetText(QStringLiteral("Apache-2.0.txt"))},
    };
  });
}

void registerFontLicenses(LicenceRegistry& registry) {
  registry.addCollector([] {
    std::vector<LicenceEntry> out;
    for (const quillon::QlLicenceEntry& e : quillon::fontLicenceEntries()) out.push_back({e.package, e.text});
    return out;
  });
}

}  // namespace velodia
