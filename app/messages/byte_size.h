#pragma once

#include <QString>

namespace velodia {

class VelodiaCoreLocalizations;

// Byte sizes as the screens and toasts show them: B, whole KB, MB and GB with one
// decimal, in the catalogue locale's number format (English where it has none).
QString formatByteSize(qint64 bytes, const VelodiaCoreLocalizations& core);

}  // namespace velodia
