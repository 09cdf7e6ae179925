#pragma once

#include <QString>

#include <vector>

namespace quillon {

// One notice for the licences page: the package it covers and its full text.
struct QlLicenceEntry {
  QString package;
  QString text;
};

// Noto Sans, IBM Plex Sans and Manrope, in that order; read on each call.
std::vector<QlLicenceEntry> fontLicenceEntries();
// The licence of the icon drawings the kit ships.
std::vector<QlLicenceEntry> iconLicenceEntries();

}  // namespace quillon
