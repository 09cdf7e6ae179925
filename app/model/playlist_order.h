#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace velodia {

enum class PlaylistNameError { empty, tooLong, duplicate };

// "PlaylistNameError.tooLong" and the like.
QString toString(PlaylistNameError error);

// The longest name the playlist table takes, in UTF-16 code units.
constexpr int kPlaylistNameMaxLength = 60;

// `existingFolded` holds the folded trimmed names of the current playlists;
// `renamingFolded` the one of the playlist being renamed, if any.
std::optional<PlaylistNameError> validatePlaylistName(
    const QString& proposed, const QSet<QString>& existingFolded,
    const std::optional<QString>& renamingFolded = std::nullopt);

// The moved songs, in their current relative order, put at `targetIndex`
// (counted in the current order, moved songs still in it).
QList<qint64> moveSongsInOrder(const QList<qint64>& current, const QSet<qint64>& moved,
                               qsizetype targetIndex);
bool sameOrder(const QList<qint64>& a, const QList<qint64>& b);

// The songs that keep their keys: one longest strictly increasing run of keys
// along `order`, found in O(n log n).
QSet<qint64> longestIncreasingKeyRun(const QList<qint64>& order, const QHash<qint64, QString>& keyOf);

// A song and its sort key: the working record of a reorder.
struct PlaylistItemKey {
  qint64 songId = 0;
  QString sortKey;
};

// The new sort keys that put the items (in position order) into
// `wantedOrder`, in the order they were made. The songs of one longest
// increasing run keep their keys; ids that are no items are ignored, and
// items missing from `wantedOrder` keep theirs.
QList<QPair<qint64, QString>> reorderKeyChanges(const QList<PlaylistItemKey>& items,
                                                const QList<qint64>& wantedOrder);

}  // namespace velodia
