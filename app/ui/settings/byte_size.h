#pragma once

#include <QString>

namespace velodia {

class VelodiaCoreLocalizations;

// The byte sizes of the settings screens: B, whole KB, MB and GB with one
// decimal, in the catalogue locale's number format (English where it has none).
QString formatByteSize(qint64 bytes, const VelodiaCoreLocalizations& core);

}  // namespace velodia
