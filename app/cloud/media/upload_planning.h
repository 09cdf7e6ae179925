#pragma once

#include "app/cloud/media/media_records.h"
#include "app/cloud/media/transfer_queue.h"
#include "app/cloud/sync/catalog.h"
#include "app/core/task.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace velodia {

class UploadEngine;

// Where a content id stands in the account's catalogue as this computer knows it.
enum class MediaPresence { same, onlyHere, hereAndTrashed, hereAndDeleted };

// A deletion counts as only here when `row` was released for that deletion.
MediaPresence mediaPresence(const QString& contentId, const Catalog& catalog,
                            const TransferRow* row = nullptr);

struct UploadCandidate {
  QString contentId;
  qint64 size = 0;
  qint64 addedAtMs = 0;
  bool favourite = false;
};

inline constexpr qint64 kFavouriteUploadBoost = qint64(1) << 50;
// Favourites before every other song; the most recently added first.
inline qint64 uploadPriority(qint64 addedAtMs, bool favourite) {
  return addedAtMs + (favourite ? kFavouriteUploadBoost : 0);
}
qint64 freeUploadBytes(const MediaUsage& usage);

struct UploadPlan {
  QStringList deletes;
  QList<TransferRow> writes;
};
// The decisions of one planning, without touching the database.
UploadPlan planUploadRows(const QList<UploadCandidate>& candidates, const QList<TransferRow>& rows,
                          const Catalog& catalog, qint64 nowMs, qint64 freeBytes);

// Brings the upload rows in line with the library and the catalogue; only the
// head's usage is read. Deletes first, then saves; rows that already match
// are not written.
Task<void> planUploads(UploadEngine* engine, CatalogHead head);

}  // namespace velodia
