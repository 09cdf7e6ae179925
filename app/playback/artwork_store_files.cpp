/*
 * Finds the image path for the song being played by asking the artwork store. For a song without a
 * local file it tries the full image, then the thumbnail, and may end with none.
 */
#include "app/playback/artwork_store_files.h"

#include <QFileInfo>

namespace velodia {

namespace {

std::optional<QString> existingOf(QString full, QString thumbnail) {
  if (QFileInfo::exists(full)) return full;
  if (QFileInfo::exists(thumbnail)) return thumbnail;
  return std::nullopt;
}

Task<std::optional<QString>> findForSongWithoutFile(const ArtworkStore* store, QString key) {
  Task<QString> finding = store->findArtworkFile(key);
  const QString full = co_await finding;
  Task<QString> thumbnailing = store->thumbnailPath256(key);
  const QString thumbnail = co_await thumbnailing;
  // Looking at the disk can block, so it runs in the background on the lambda's own copies of the
  // paths.
  Task<std::optional<QString>> checking =
      runInBackground([full, thumbnail] { return existingOf(full, thumbnail); });
  co_return co_await checking;
}

// Passes on the store's path without an existence check, so the optional is always filled here.
Task<std::optional<QString>> findForSong(const ArtworkStore* store, QString key) {
  Task<QString> finding = store->findArtworkFile(key);
  co_return std::optional<QString>(co_await finding);
}

}  // namespace

Task<std::optional<QString>> ArtworkStoreFiles::nowPlayingArtworkPath(QString key, bool withoutLocalFile) {
  if (withoutLocalFile) return findForSongWithoutFile(store_, std::move(key));
  return findForSong(store_, std::move(key));
}

}  // namespace velodia
