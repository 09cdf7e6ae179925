#pragma once

namespace velodia {

// The player's answers about a song that has no local file.
enum class SongFetch { ready, failed, needsMobileData, offline, unsupportedFormat };

}  // namespace velodia
