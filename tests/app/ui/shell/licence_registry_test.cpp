/*
 * Checks that licence collectors stay idle until the entries are read, then run in the order they
 * were registered.
 */
#include "app/ui/shell/licence_registry.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace velodia;

TEST(LicenceRegistryTest, CollectorsRunOnlyWhenReadAndKeepTheirOrder) {
  LicenceRegistry registry;
  int runs = 0;
  registry.addCollector([&] {
    ++runs;
    return std::vector<LicenceEntry>{};
  });
  registerMediaLicenses(registry);
  registerFontLicenses(registry);
  EXPECT_EQ(runs, 0);
  const auto entries = registry.entries();
  EXPECT_EQ(runs, 1);
  QStringList packages;
  for (const auto& e : entries) {
    packages << e.package;
    EXPECT_FALSE(e.text.isEmpty()) << e.package.toStdString();
  }
  // Media entries precede the fonts because they were registered first. FFmpeg stands twice:
  // entries of the same package are kept apart, not merged.
  EXPECT_EQ(packages,
            (QStringList{"libmpv", "FFmpeg", "FFmpeg", "mbed TLS", "Noto Sans", "IBM Plex Sans", "Manrope"}));
  EXPECT_TRUE(entries[0].text.contains("LESSER GENERAL PUBLIC LICENSE"));
}
