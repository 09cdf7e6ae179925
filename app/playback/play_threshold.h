#pragma once

#include <chrono>

namespace velodia {

// How long a song must play before it counts as played: half its duration, at
// most 240 s; 30 s when the duration is unknown (0 or less).
std::chrono::microseconds playThreshold(std::chrono::microseconds duration);

}  // namespace velodia
