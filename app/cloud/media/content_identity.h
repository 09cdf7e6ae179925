#pragma once

#include "app/core/task.h"

#include <QList>
#include <QString>

namespace velodia {

class AppDatabase;
class UploadEngine;

enum class IdentityOutcome { adopted, mergedWithCloudRow, conflict };

// A song with a local file and no content id yet.
struct IdentityCandidate {
  qint64 songId = 0;
  QString fileName;
  QString fileHash;
  qint64 addedAtSecs = 0;
  bool favourite = false;
};

inline constexpr int kIdentitiesPerRun = 200;

Task<QList<IdentityCandidate>> songsWithoutContentId(AppDatabase* database);

// In one transaction: gives the song its content id. When an account-only
// song holds that id, the local song takes its place (playlists, queue, a
// "merge" journal row); when another local file holds it, nothing changes.
Task<IdentityOutcome> adoptContentId(AppDatabase* database, qint64 songId, QString contentId);

// Reads the files of songs without a content id, at most 200 adoptions a
// run; songs the account holds come first, and with backup off only they are
// read. Files that cannot be read or no longer match join the engine's
// identity-failed set. Answers the number of songs that got an id.
Task<int> assignContentIds(UploadEngine* engine, bool backupEnabled);

}  // namespace velodia
