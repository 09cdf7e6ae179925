#pragma once

#include "app/storage/row_macros.h"

namespace velodia {

// Stored by name in transfer_queue_model.direction and .state.
enum class TransferDirection { up, down };
enum class TransferState { waiting, sending, confirming, failed, quota, tooLarge, held };
QString transferDirectionName(TransferDirection value);
std::optional<TransferDirection> transferDirectionFromName(const QString& name);
QString transferStateName(TransferState value);
// None for a text that names no state (readers skip such rows).
std::optional<TransferState> transferStateFromName(const QString& name);

// transfer_queue_model: one upload or download job per content id and
// direction. Times are plain milliseconds since the epoch.
#define VELODIA_TRANSFER_QUEUE_MODEL_FIELDS(X) \
  X(QString, contentId)                        \
  X(QString, direction)                        \
  X(QString, state)                            \
  X(std::optional<QString>, reason)            \
  X(qint64, priority)                          \
  X(qint64, bytes)                             \
  X(qint64, bytesDone)                         \
  X(std::optional<QString>, batchId)           \
  X(std::optional<QString>, uploadId)          \
  X(std::optional<qint64>, partSize)           \
  X(QString, partsJson)                        \
  X(QString, uploaded)                         \
  X(qint64, attempts)                          \
  X(std::optional<qint64>, nextTryAt)          \
  X(qint64, updatedAt)                         \
  X(std::optional<QString>, releasedFor)

struct TransferQueueModelData {
  VELODIA_TRANSFER_QUEUE_MODEL_FIELDS(VELODIA_ROW_FIELD)
  VELODIA_ROW_MEMBERS(TransferQueueModelData)
};
VELODIA_DECLARE_ROW_HASH(TransferQueueModelData)

struct TransferQueueModelCompanion {
  VELODIA_TRANSFER_QUEUE_MODEL_FIELDS(VELODIA_COMPANION_FIELD)
  Value<qint64> rowid;
  VELODIA_COMPANION_MEMBERS(TransferQueueModelCompanion)
};
using TransferQueueModelTable = TypedTable<TransferQueueModelData, TransferQueueModelCompanion>;
const TableDef& transferQueueModelTableDef();

// The insert form: the four required values present, every other field absent
// (set the ones you need on the result).
TransferQueueModelCompanion newTransferQueueCompanion(QString contentId, QString direction, QString state,
                                                      qint64 updatedAt);

}  // namespace velodia
