#pragma once

#include <QString>

namespace velodia {

// A new random identifier: 16 bytes from the system's cryptographically secure
// source, as 32 lower-case hexadecimal digits.
QString newHexId();

}  // namespace velodia
