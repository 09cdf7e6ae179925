#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace velodia {

struct LicenceEntry {
  QString package;
  QString text;
};

// The licences the program shows. Collectors run only when the entries are
// read, so nothing is loaded at start.
class LicenceRegistry {
 public:
  using Collector = std::function<std::vector<LicenceEntry>()>;

  static LicenceRegistry& instance();

  void addCollector(Collector collector) { collectors_.push_back(std::move(collector)); }
  std::vector<LicenceEntry> entries() const;

 private:
  std::vector<Collector> collectors_;
};

// libmpv, FFmpeg (two texts) and mbed TLS.
void registerMediaLicenses(LicenceRegistry& registry = LicenceRegistry::instance());
// Noto Sans, IBM Plex Sans and Manrope.
void registerFontLicenses(LicenceRegistry& registry = LicenceRegistry::instance());

}  // namespace velodia
