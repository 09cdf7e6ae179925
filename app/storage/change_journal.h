#pragma once

#include "app/storage/sqlite_connection.h"

#include <QString>

namespace velodia {

class SqliteConnection;

// Records in the change journal (library_outbox_model) that the objects named
// by `keyQuery` changed, when the catalogue is bound to an account; does
// nothing otherwise. Call it inside the transaction of the change itself, on
// the database thread, so both commit or roll back together.
//
// `keyQuery` is a SELECT yielding one column `k` (NULL keys are skipped), with
// `?` placeholders for `keyArgs`. It must be the program's own SQL text; data
// only ever goes in through `keyArgs`. Every row one call writes gets the same
// new seq, one above the largest present; an object already in the journal
// keeps one row and takes the new seq.
void enqueueLibraryChanges(SqliteConnection& connection, const QString& entity, const QString& keyQuery,
                           const SqlArgs& keyArgs);

// Key queries of the journal's writers.
namespace journal {
// "playlist": the uid of the playlist whose id is the one argument.
QString playlistKeyQuery();
// "playlist_item": uid ":" content_id for the playlist (last argument) and the
// `songCount` song ids (first arguments) of the account that have a content id.
QString playlistItemKeyQuery(int songCount);
// "favorite", "song_edit" (fromAccount true) and "merge" (false): the content
// ids of the `songCount` songs given.
QString songKeyQuery(int songCount, bool fromAccount);
// "merge" of one content id given directly.
QString contentIdKeyQuery();
// "play_reset": the constant key "all".
QString playResetKeyQuery();
}  // namespace journal

}  // namespace velodia
