#pragma once

#include "app/messages/date_format.h"
#include "app/messages/number_format.h"

namespace velodia {

// Locale data for "eo", which the formatting library does not carry.
const NumberSymbols& esperantoNumberSymbols();
const DateSymbols& esperantoDateSymbols();
const DatePatterns& esperantoDatePatterns();

// Adds the Esperanto number symbols unless "eo" already has an entry.
void registerEsperantoNumberSymbols();
// Installs the Esperanto date symbols and patterns for "eo".
void registerEsperantoDatePatterns();
// Both of the above, each only where "eo" has no data yet.
void ensureEsperantoLocaleData();

}  // namespace velodia
