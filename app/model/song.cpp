/*
 * Compares song lists in order, by pointer first, then value; null matches only null.
 */
#include "app/model/song.h"

namespace velodia {

bool sameSongs(const SongList& a, const SongList& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && !(a[i] && b[i] && *a[i] == *b[i])) return false;
  return true;
}

}  // namespace velodia
