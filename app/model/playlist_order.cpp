/*
 * Holds the pure rules behind playlist edits: it checks names, computes the order after a move,
 * and works out which sort keys to rewrite for a wanted order. reorderKeyChanges asks
 * longestIncreasingKeyRun which songs can keep their keys and makes new keys to fit between those.
 * Nothing here reads or writes the database, so the caller has to store the results.
 */
#include "app/model/playlist_order.h"

#include "app/model/fold_key.h"
#include "app/storage/fractional_index.h"

#include <QHash>

namespace velodia {

QString toString(PlaylistNameError error) {
  // Indexed by the enum value, so the strings have to follow the declaration order of
  // PlaylistNameError.
  static const char* names[] = {"empty", "tooLong", "duplicate"};
  return QStringLiteral("PlaylistNameError.") + QLatin1String(names[int(error)]);
}

std::optional<PlaylistNameError> validatePlaylistName(const QString& proposed,
                                                      const QSet<QString>& existingFolded,
                                                      const std::optional<QString>& renamingFolded) {
  const QString trimmed = proposed.trimmed();
  if (trimmed.isEmpty()) return PlaylistNameError::empty;
  // Counted as the table counts, in UTF-16 units, so a name that passes here
  // is never refused by the database afterwards.
  if (trimmed.size() > kPlaylistNameMaxLength) return PlaylistNameError::tooLong;
  const QString folded = foldForCompare(trimmed);
  // A playlist being renamed is itself among the existing names, so its own folded name is let
  // through; a change that folding ignores is then no duplicate.
  if ((!renamingFolded || folded != *renamingFolded) && existingFolded.contains(folded))
    return PlaylistNameError::duplicate;
  return std::nullopt;
}

QList<qint64> moveSongsInOrder(const QList<qint64>& current, const QSet<qint64>& moved,
                               qsizetype targetIndex) {
  QList<qint64> movedSongs, others;
  for (qint64 id : current) (moved.contains(id) ? movedSongs : others).append(id);
  const qsizetype target = std::clamp<qsizetype>(targetIndex, 0, current.size());
  qsizetype movedBefore = 0;
  for (qsizetype i = 0; i < target; ++i)
    if (moved.contains(current[i])) ++movedBefore;
  // The target counts moved songs still in place, so those before it are subtracted. Moving 1 and
  // 3 of [1, 2, 3, 4] to 3 finds two before it, inserts at 1 and gives [2, 1, 3, 4].
  const qsizetype insertAt = std::clamp<qsizetype>(target - movedBefore, 0, others.size());
  QList<qint64> result = others.mid(0, insertAt);
  result.append(movedSongs);
  result.append(others.mid(insertAt));
  return result;
}

bool sameOrder(const QList<qint64>& a, const QList<qint64>& b) {
  return a == b;
}

QSet<qint64> longestIncreasingKeyRun(const QList<qint64>& order, const QHash<qint64, QString>& keyOf) {
  // tails[n] is the index of the smallest key that ends a run of n + 1 songs; back links an index
  // to its predecessor in the run. Keys b, d, c, e leave tails at b, c, e, so d is not kept. Equal
  // keys replace each other, which keeps the run strict.
  QList<qsizetype> tails;
  QList<qsizetype> back(order.size(), -1);
  for (qsizetype j = 0; j < order.size(); ++j) {
    const QString& k = keyOf[order[j]];
    // First tail whose key is not smaller than k.
    qsizetype lo = 0, hi = tails.size();
    while (lo < hi) {
      const qsizetype mid = (lo + hi) / 2;
      if (keyOf[order[tails[mid]]] < k)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo > 0) back[j] = tails[lo - 1];
    if (lo == tails.size())
      tails.append(j);
    else
      tails[lo] = j;
  }
  QSet<qint64> kept;
  for (qsizetype at = tails.isEmpty() ? -1 : tails.last(); at >= 0; at = back[at]) kept.insert(order[at]);
  return kept;
}

QList<QPair<qint64, QString>> reorderKeyChanges(const QList<PlaylistItemKey>& items,
                                                const QList<qint64>& wantedOrder) {
  QHash<qint64, QString> keyOf;
  for (const PlaylistItemKey& item : items) keyOf.insert(item.songId, item.sortKey);
  QList<qint64> order;
  QSet<qint64> seen;
  for (qint64 id : wantedOrder)
    if (keyOf.contains(id) && !seen.contains(id)) {
      seen.insert(id);
      order.append(id);
    }
  QList<QPair<qint64, QString>> changes;
  if (order.size() < 2) return changes;
  const QSet<qint64> kept = longestIncreasingKeyRun(order, keyOf);
  // The key of the first kept song at or after each place.
  QList<std::optional<QString>> nextKept(order.size() + 1);
  for (qsizetype i = order.size() - 1; i >= 0; --i)
    nextKept[i] = kept.contains(order[i]) ? std::optional<QString>(keyOf[order[i]]) : nextKept[i + 1];
  std::optional<QString> previous;
  for (qsizetype i = 0; i < order.size(); ++i) {
    const qint64 id = order[i];
    if (kept.contains(id)) {
      previous = keyOf[id];
      continue;
    }
    std::optional<QString> next = nextKept[i + 1];
    if (previous && next && !(*previous < *next)) next.reset();
    const QString key = sortKeyBetween(previous, next);
    changes.append({id, key});
    // The new key becomes the lower bound for the next song, so several songs placed between the
    // same two kept ones stay in order.
    previous = key;
  }
  return changes;
}

}  // namespace velodia
