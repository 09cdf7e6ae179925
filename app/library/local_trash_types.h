#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace velodia {

// A file on its way to the Trash or back: where it was and where the Trash
// holds it (empty when the system moved it but did not say where).
struct TrashedFile {
  QString path;
  QString trashPath;

  bool operator==(const TrashedFile&) const = default;
};

struct SystemTrashResult {
  QList<TrashedFile> trashed;  // request order
  QStringList failed;          // request order

  bool operator==(const SystemTrashResult&) const = default;
};

// The result of one move of songs' files to the Trash, kept by the remove
// actions for undo. The first receipt id is the move's request key.
struct TrashOutcome {
  QList<qint64> receiptIds;
  QSet<qint64> songIds;
  int trashedCount = 0;
  int failedCount = 0;
  bool anyReceipts = false;

  bool operator==(const TrashOutcome&) const = default;
};

inline const QString kReceiptRemoved = QStringLiteral("removed");
inline const QString kReceiptPending = QStringLiteral("pending");
inline const QString kReceiptSettled = QStringLiteral("settled");
inline const QString kReceiptRestored = QStringLiteral("restored");
// Written before a file moves, so that a start finds any move or undo that a
// crash cut short: "moving" until the file is known to be in the Trash,
// "restoring" while an undo brings it back.
inline const QString kReceiptMoving = QStringLiteral("moving");
inline const QString kReceiptRestoring = QStringLiteral("restoring");

inline const QString kFileOriginFolder = QStringLiteral("folder");
inline const QString kFileOriginDropped = QStringLiteral("dropped");
inline const QString kFileOriginDownloaded = QStringLiteral("downloaded");

}  // namespace velodia
