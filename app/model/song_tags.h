#pragma once

#include "app/storage/song_fields.h"

namespace velodia {

// A song's tags without the rest of its row: what a file's tags give, what an
// edit writes and what the account's catalogue carries. Their fields are the
// row's own.
struct SongTags {
  VELODIA_SONG_TAG_FIELDS(VELODIA_SONG_FIELD)

  bool operator==(const SongTags&) const = default;
};

// Copies the tag fields between any two shapes that have them (a row, a
// Song, its companion, SongTags).
template <typename From, typename To>
void copySongTags(const From& from, To& to) {
  VELODIA_SONG_TAG_FIELDS(VELODIA_SONG_COPY_FIELD)
}

}  // namespace velodia
