#include "app/model/library_index.h"

#include "app/core/side_job.h"
#include "app/model/fold_key.h"

#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace velodia {

namespace {

template <typename T>
bool samePtrs(const QList<std::shared_ptr<const T>>& a, const QList<std::shared_ptr<const T>>& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && !(a[i] && b[i] && *a[i] == *b[i])) return false;
  return true;
}

// Absent, empty or only white space; without making a trimmed copy.
bool isBlank(const std::optional<QString>& s) {
  if (!s) return true;
  for (QChar c : *s)
    if (!c.isSpace()) return false;
  return true;
}

// A song with its folded title, folded once per build.
struct Entry {
  const SongPtr* song;  // into the input list, which outlives the build
  QString foldedTitle;
};

// From this many songs on, the title order is sorted on a thread of its own.
constexpr int kIndexSideSortSongs = 4096;

struct AlbumDraft {
  QString key;
  std::vector<int> entries;  // ascending until the album sorts them
};

struct ArtistDraft {
  QString key;
  std::optional<QString> name;
  std::vector<int> entries;
};

// From this many items on, a pass of the build is split among pool threads.
constexpr int kIndexSliceItems = 8192;

int indexSliceCount(int items) {
  const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
  return std::clamp(items / kIndexSliceItems, 1, std::min(threads, 8));
}

// work(begin, end) over [0, count) in `slices` ranges, the first on the
// calling thread and the others beside it; returns when all are done.
void indexInSlices(int count, int slices, const std::function<void(int, int)>& work) {
  if (slices <= 1) {
    work(0, count);
    return;
  }
  const auto bound = [count, slices](int s) { return int(qint64(count) * s / slices); };
  std::deque<SideJob> beside;
  for (int s = 1; s < slices; ++s)
    beside.emplace_back([&work, b = bound(s), e = bound(s + 1)] { work(b, e); });
  work(0, bound(1));
  for (SideJob& job : beside) job.join();
}

}  // namespace

bool AlbumGroup::operator==(const AlbumGroup& o) const {
  return key == o.key && title == o.title && albumArtist == o.albumArtist && year == o.year &&
         sameSongs(songs, o.songs) && artworkKey == o.artworkKey && totalDuration == o.totalDuration &&
         discCount == o.discCount;
}

bool ArtistGroup::operator==(const ArtistGroup& o) const {
  return key == o.key && name == o.name && samePtrs(albums, o.albums) && sameSongs(songs, o.songs) &&
         artworkKey == o.artworkKey;
}

bool isUnknownArtist(const ArtistGroup& artist) {
  return isBlank(artist.name);
}

const LibraryIndexPtr& emptyLibraryIndex() {
  static const LibraryIndexPtr empty = std::make_shared<const LibraryIndex>();
  return empty;
}

LibraryIndexPtr buildLibraryIndex(const SongList& songs) {
  if (songs.isEmpty()) return emptyLibraryIndex();
  auto index = std::make_shared<LibraryIndex>();
  const int entryCount = int(songs.size());
  const int slices = indexSliceCount(entryCount);
  static const QString kNone;
  const auto creditedTo = [](const Song& song) -> const QString& {
    return song.albumArtist ? *song.albumArtist : song.artist ? *song.artist : kNone;
  };

  // Each song's folded title and album key (none without an album name).
  // Songs of one album mostly come together, so the previous song's key is
  // tried before folding.
  std::vector<Entry> entries(static_cast<size_t>(entryCount));
  std::vector<QString> albumKeys(static_cast<size_t>(entryCount));
  indexInSlices(entryCount, slices, [&](int begin, int end) {
    FoldCache fold;
    const QString* lastAlbum = nullptr;
    const QString* lastBy = nullptr;
    QString lastKey;
    for (int i = begin; i < end; ++i) {
      const SongPtr& song = songs[i];
      entries[size_t(i)] = Entry{&song, foldForCompare(song->title)};
      if (isBlank(song->album)) continue;
      const QString& by = creditedTo(*song);
      if (!(lastAlbum && *lastAlbum == *song->album && *lastBy == by)) {
        lastKey = fold.fold(*song->album) + QStringLiteral(":::") + fold.fold(by);
        lastAlbum = &*song->album;
        lastBy = &by;
      }
      albumKeys[size_t(i)] = lastKey;
    }
  });

  auto byTitle = std::make_shared<std::vector<int>>();
  const auto sortByTitle = [&entries, byTitle] {
    byTitle->resize(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) (*byTitle)[i] = int(i);
    std::sort(byTitle->begin(), byTitle->end(), [&entries](int a, int b) {
      const Entry& x = entries[size_t(a)];
      const Entry& y = entries[size_t(b)];
      if (x.foldedTitle.isEmpty() != y.foldedTitle.isEmpty()) return y.foldedTitle.isEmpty();
      if (const int c = x.foldedTitle.compare(y.foldedTitle)) return c < 0;
      return (*x.song)->id < (*y.song)->id;
    });
  };
  // A large library sorts beside the albums and artists: the songs list
  // waits for this order, not for them.
  std::optional<SideJob> titleSort;
  if (entryCount >= kIndexSideSortSongs)
    titleSort.emplace(sortByTitle);
  else
    sortByTitle();

  // Artists, over every song in input order, beside the albums.
  std::vector<ArtistDraft> artistDrafts;
  QHash<QString, int> artistSlot;
  const auto draftArtists = [&] {
    FoldCache fold;
    const QString* lastArtist = nullptr;
    int lastArtistSlot = -1;
    for (int i = 0; i < entryCount; ++i) {
      const Song& song = **entries[size_t(i)].song;
      const QString& artist = song.artist ? *song.artist : kNone;
      if (lastArtist && *lastArtist == artist) {
        artistDrafts[size_t(lastArtistSlot)].entries.push_back(i);
        continue;
      }
      const QString key = fold.fold(artist);
      auto it = artistSlot.constFind(key);
      if (it == artistSlot.constEnd()) {
        lastArtistSlot = int(artistDrafts.size());
        artistSlot.insert(key, lastArtistSlot);
        artistDrafts.push_back(ArtistDraft{key, trimmedArtist(song), {i}});
      } else {
        lastArtistSlot = *it;
        artistDrafts[size_t(lastArtistSlot)].entries.push_back(i);
      }
      lastArtist = &artist;
    }
  };
  std::optional<SideJob> artistsDrafted;
  if (slices > 1)
    artistsDrafted.emplace(draftArtists);
  else
    draftArtists();

  // Albums, in the order their keys are first met; each lists its songs in
  // that order here. A deque: a library of many small albums would otherwise
  // move every draft each time the list grows.
  // Each thread drafts the albums of one share of the keys (by hash); the
  // shares are then merged by their first songs, which gives the order of
  // one pass over all songs.
  const int shares = slices;
  std::vector<size_t> keyShare(static_cast<size_t>(entryCount));
  if (shares > 1)
    indexInSlices(entryCount, slices, [&](int begin, int end) {
      for (int i = begin; i < end; ++i)
        if (!albumKeys[size_t(i)].isNull())
          keyShare[size_t(i)] = qHash(albumKeys[size_t(i)]) % size_t(shares);
    });
  std::vector<std::vector<AlbumDraft>> shareDrafts(static_cast<size_t>(shares));
  indexInSlices(shares, shares, [&](int begin, int end) {
    for (int share = begin; share < end; ++share) {
      std::vector<AlbumDraft>& drafts = shareDrafts[size_t(share)];
      QHash<QString, int> albumSlot;
      int lastSlot = -1;
      for (int i = 0; i < entryCount; ++i) {
        QString& key = albumKeys[size_t(i)];
        if (key.isNull() || keyShare[size_t(i)] != size_t(share)) continue;
        if (lastSlot < 0 || key != drafts[size_t(lastSlot)].key) {
          auto it = albumSlot.constFind(key);
          if (it == albumSlot.constEnd()) {
            lastSlot = int(drafts.size());
            albumSlot.insert(key, lastSlot);
            drafts.push_back(AlbumDraft{std::move(key), {}});
          } else {
            lastSlot = *it;
          }
        }
        drafts[size_t(lastSlot)].entries.push_back(i);
      }
    }
  });
  std::deque<AlbumDraft> albumDrafts;
  {
    std::vector<size_t> next(static_cast<size_t>(shares), 0);
    for (;;) {
      int from = -1;
      for (int share = 0; share < shares; ++share) {
        const std::vector<AlbumDraft>& drafts = shareDrafts[size_t(share)];
        if (next[size_t(share)] == drafts.size()) continue;
        if (from < 0 || drafts[next[size_t(share)]].entries.front() <
                            shareDrafts[size_t(from)][next[size_t(from)]].entries.front())
          from = share;
      }
      if (from < 0) break;
      albumDrafts.push_back(std::move(shareDrafts[size_t(from)][next[size_t(from)]++]));
    }
  }
  std::vector<std::vector<AlbumDraft>>().swap(shareDrafts);
  std::vector<QString>().swap(albumKeys);

  const auto albumOrder = [&entries](int ia, int ib) {
    const Entry& ea = entries[size_t(ia)];
    const Entry& eb = entries[size_t(ib)];
    const Song* a = ea.song->get();
    const Song* b = eb.song->get();
    const qint64 da = a->discNumber.value_or(1), db = b->discNumber.value_or(1);
    if (da != db) return da < db;
    const qint64 ta = a->trackNumber.value_or(0), tb = b->trackNumber.value_or(0);
    if (ta != tb) return ta < tb;
    return ea.foldedTitle < eb.foldedTitle;
  };

  // The album groups, with the folded sort texts of each, made once.
  const int albumCount = int(albumDrafts.size());
  std::vector<AlbumPtr> albumGroups(static_cast<size_t>(albumCount));
  std::vector<QString> albumFoldedTitle(static_cast<size_t>(albumCount));
  std::vector<QString> albumFoldedArtist(static_cast<size_t>(albumCount));
  indexInSlices(albumCount, indexSliceCount(albumCount), [&](int begin, int end) {
    FoldCache fold;
    std::vector<qint64> discs;  // of one album at a time, reused
    for (int a = begin; a < end; ++a) {
      AlbumDraft& d = albumDrafts[size_t(a)];
      // Title and album artist come from the songs in the order met.
      const Song& first = **entries[size_t(d.entries.front())].song;
      auto album = std::make_shared<AlbumGroup>();
      album->key = d.key;
      album->title = first.album->trimmed();
      for (int i : d.entries) {
        const Song& s = **entries[size_t(i)].song;
        if (!isBlank(s.albumArtist)) {
          album->albumArtist = s.albumArtist->trimmed();
          break;
        }
      }
      std::stable_sort(d.entries.begin(), d.entries.end(), albumOrder);
      if (!album->albumArtist) album->albumArtist = trimmedArtist(**entries[size_t(d.entries.front())].song);
      discs.clear();
      album->songs.reserve(qsizetype(d.entries.size()));
      for (int i : d.entries) {
        const SongPtr& s = *entries[size_t(i)].song;
        album->songs.append(s);
        if (s->year && (!album->year || *s->year > *album->year)) album->year = s->year;
        if (!album->artworkKey && s->artworkKey) album->artworkKey = s->artworkKey;
        album->totalDuration += s->durationMs;
        const qint64 disc = s->discNumber.value_or(1);
        if (std::find(discs.begin(), discs.end(), disc) == discs.end()) discs.push_back(disc);
      }
      album->discCount = int(discs.size());
      albumFoldedTitle[size_t(a)] = fold.fold(album->title);
      albumFoldedArtist[size_t(a)] = fold.fold(album->albumArtist.value_or(QString()));
      albumGroups[size_t(a)] = std::move(album);
    }
  });
  index->albums.reserve(albumCount);
  for (AlbumPtr& album : albumGroups) index->albums.append(std::move(album));
  std::vector<AlbumPtr>().swap(albumGroups);
  const QList<AlbumPtr>& albums = index->albums;

  // The album lookup and the title order are made beside the artists.
  const auto keyAlbums = [&] {
    index->albumByKey.reserve(albumCount);
    for (const AlbumPtr& album : albums) index->albumByKey.insert(album->key, album);
  };
  const auto orderAlbums = [&] {
    std::vector<int> titleOrder(static_cast<size_t>(albumCount));
    for (size_t a = 0; a < titleOrder.size(); ++a) titleOrder[a] = int(a);
    std::stable_sort(titleOrder.begin(), titleOrder.end(), [&](int a, int b) {
      const QString& ta = albumFoldedTitle[size_t(a)];
      const QString& tb = albumFoldedTitle[size_t(b)];
      if (ta != tb) return ta < tb;
      return albumFoldedArtist[size_t(a)] < albumFoldedArtist[size_t(b)];
    });
    index->albumsByTitle.reserve(albumCount);
    for (int a : titleOrder) index->albumsByTitle.append(albums[a]);
  };
  std::optional<SideJob> albumsKeyed, albumsOrdered;
  if (slices > 1) {
    albumsKeyed.emplace(keyAlbums);
    albumsOrdered.emplace(orderAlbums);
  } else {
    keyAlbums();
    orderAlbums();
  }

  // Albums credited to each artist key, in first-met order.
  QHash<QString, std::vector<int>> albumsOfArtist;
  for (int a = 0; a < albumCount; ++a) albumsOfArtist[albumFoldedArtist[size_t(a)]].push_back(a);

  const auto artistAlbumOrder = [&](int ia, int ib) {
    const AlbumGroup& a = *albums[ia];
    const AlbumGroup& b = *albums[ib];
    if (a.year.has_value() != b.year.has_value()) return a.year.has_value();
    if (a.year && *a.year != *b.year) return *a.year < *b.year;
    return albumFoldedTitle[size_t(ia)] < albumFoldedTitle[size_t(ib)];
  };
  const auto ownSongOrder = [&entries](int ia, int ib) {
    const Entry& a = entries[size_t(ia)];
    const Entry& b = entries[size_t(ib)];
    if (a.foldedTitle != b.foldedTitle) return a.foldedTitle < b.foldedTitle;
    return (*a.song)->id < (*b.song)->id;
  };

  if (artistsDrafted) artistsDrafted->join();
  // The artist groups, a range of artists per thread.
  const int artistCount = int(artistDrafts.size());
  std::vector<ArtistPtr> artistGroups(static_cast<size_t>(artistCount));
  std::vector<QString> artistFoldedName(static_cast<size_t>(artistCount));
  indexInSlices(artistCount, std::min(slices, artistCount), [&](int begin, int end) {
    FoldCache fold;
    // Which artist took each song through one of its albums; an album is
    // credited to one artist only, so each range keeps its own.
    std::vector<int> takenBy(static_cast<size_t>(entryCount), -1);
    for (int n = begin; n < end; ++n) {
      const ArtistDraft& d = artistDrafts[size_t(n)];
      auto artist = std::make_shared<ArtistGroup>();
      artist->key = d.key;
      artist->name = d.name;
      std::vector<int> albumIds = albumsOfArtist.value(d.key);
      std::stable_sort(albumIds.begin(), albumIds.end(), artistAlbumOrder);
      artist->albums.reserve(qsizetype(albumIds.size()));
      for (int a : albumIds) {
        const AlbumPtr& album = albums[a];
        artist->albums.append(album);
        for (int i : albumDrafts[size_t(a)].entries) {
          if (takenBy[size_t(i)] == n) continue;
          takenBy[size_t(i)] = n;
          artist->songs.append(*entries[size_t(i)].song);
        }
        if (!artist->artworkKey && album->artworkKey) artist->artworkKey = album->artworkKey;
      }
      std::vector<int> own;
      for (int i : d.entries)
        if (takenBy[size_t(i)] != n) own.push_back(i);
      std::stable_sort(own.begin(), own.end(), ownSongOrder);
      for (int i : own) artist->songs.append(*entries[size_t(i)].song);
      // Grown one song at a time: the slack would stay for the index's life.
      artist->songs.squeeze();
      artistFoldedName[size_t(n)] = fold.fold(artist->name.value_or(QString()));
      artistGroups[size_t(n)] = std::move(artist);
    }
  });
  QList<ArtistPtr> artists;
  artists.reserve(artistCount);
  for (ArtistPtr& artist : artistGroups) {
    index->artistByKey.insert(artist->key, artist);
    artists.append(std::move(artist));
  }

  std::vector<int> artistOrder(artistDrafts.size());
  for (size_t n = 0; n < artistOrder.size(); ++n) artistOrder[n] = int(n);
  std::stable_sort(artistOrder.begin(), artistOrder.end(), [&](int a, int b) {
    const bool ua = !artists[a]->name, ub = !artists[b]->name;
    if (ua != ub) return ub;
    return artistFoldedName[size_t(a)] < artistFoldedName[size_t(b)];
  });
  index->artists.reserve(artists.size());
  for (int n : artistOrder) index->artists.append(artists[n]);

  if (albumsKeyed) albumsKeyed->join();
  if (albumsOrdered) albumsOrdered->join();
  if (titleSort) titleSort->join();
  index->songsByTitle = std::move(byTitle);
  return index;
}

namespace {

template <typename G>
bool groupHoldsSong(const G* group, qint64 id) {
  return group && std::any_of(group->songs.begin(), group->songs.end(),
                              [id](const SongPtr& s) { return s->id == id; });
}

}  // namespace

AlbumPtr albumHoldingSong(const LibraryIndex& index, const Song& song) {
  // Songs without an album name are in no album.
  if (isBlank(song.album)) return nullptr;
  const QString& by = song.albumArtist ? *song.albumArtist : song.artist ? *song.artist : QString();
  const AlbumPtr album =
      index.albumByKey.value(foldForCompare(*song.album) + QStringLiteral(":::") + foldForCompare(by));
  if (groupHoldsSong(album.get(), song.id)) return album;
  for (const AlbumPtr& a : index.albums)
    if (groupHoldsSong(a.get(), song.id)) return a;
  return nullptr;
}

ArtistPtr firstArtistHoldingSong(const LibraryIndex& index, const Song& song) {
  // A song is in its own artist's songs and, through its album, in those of
  // the album's artist; no other artist lists it.
  ArtistPtr candidates[2] = {index.artistByKey.value(foldForCompare(song.artist.value_or(QString())))};
  if (const AlbumPtr album = albumHoldingSong(index, song))
    candidates[1] = index.artistByKey.value(foldForCompare(album->albumArtist.value_or(QString())));
  int held = 0;
  for (const ArtistPtr& c : candidates)
    if (groupHoldsSong(c.get(), song.id)) ++held;
  for (const ArtistPtr& a : index.artists) {
    if (held > 0 && a != candidates[0] && a != candidates[1]) continue;
    if (groupHoldsSong(a.get(), song.id)) return a;
  }
  return nullptr;
}

namespace {

// A copy of `list` with the replaced songs swapped in; false when none is in it.
bool indexSwapSongs(const SongList& list, const QHash<const Song*, SongPtr>& replaced, SongList& out) {
  bool any = false;
  for (qsizetype i = 0; i < list.size(); ++i) {
    const auto it = replaced.constFind(list[i].get());
    if (it == replaced.constEnd()) continue;
    if (!any) out = list;
    any = true;
    out[i] = *it;
  }
  return any;
}

}  // namespace

LibraryIndexPtr replaceIndexSongs(const LibraryIndexPtr& index, const QHash<const Song*, SongPtr>& replaced) {
  if (replaced.isEmpty() || !index) return index;
  auto out = std::make_shared<LibraryIndex>(*index);
  QHash<const AlbumGroup*, AlbumPtr> albums;
  for (qsizetype i = 0; i < index->albums.size(); ++i) {
    const AlbumPtr& album = index->albums[i];
    SongList songs;
    if (!indexSwapSongs(album->songs, replaced, songs)) continue;
    auto copy = std::make_shared<AlbumGroup>(*album);
    copy->songs = std::move(songs);
    albums.insert(album.get(), copy);
    out->albums[i] = copy;
    out->albumByKey.insert(copy->key, copy);
  }
  if (!albums.isEmpty())
    for (AlbumPtr& album : out->albumsByTitle) {
      const auto it = albums.constFind(album.get());
      if (it != albums.constEnd()) album = *it;
    }
  for (qsizetype i = 0; i < index->artists.size(); ++i) {
    const ArtistPtr& artist = index->artists[i];
    SongList songs;
    const bool songsSwapped = indexSwapSongs(artist->songs, replaced, songs);
    QList<AlbumPtr> artistAlbums;
    bool albumsSwapped = false;
    for (qsizetype a = 0; a < artist->albums.size() && !albums.isEmpty(); ++a) {
      const auto it = albums.constFind(artist->albums[a].get());
      if (it == albums.constEnd()) continue;
      if (!albumsSwapped) artistAlbums = artist->albums;
      albumsSwapped = true;
      artistAlbums[a] = *it;
    }
    if (!songsSwapped && !albumsSwapped) continue;
    auto copy = std::make_shared<ArtistGroup>(*artist);
    if (songsSwapped) copy->songs = std::move(songs);
    if (albumsSwapped) copy->albums = std::move(artistAlbums);
    out->artists[i] = copy;
    out->artistByKey.insert(copy->key, copy);
  }
  return out;
}

}  // namespace velodia
