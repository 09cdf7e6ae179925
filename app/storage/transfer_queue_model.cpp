/*
 * Defines the transfer queue's table and converts its direction and state enums to and from the
 * names stored in it. The table definition feeds the row macro, and newTransferQueueCompanion()
 * starts an insert with the columns that have no default.
 */
#include "app/storage/transfer_queue_model.h"

#include "app/storage/row_support.h"

namespace velodia {

namespace {
// Indexed by enum value, so the order must match the enums in the header; adding or moving an
// enumerator means changing both.
const char* const kDirections[] = {"up", "down"};
const char* const kTransferStates[] = {"waiting", "sending",  "confirming", "failed",
                                       "quota",   "tooLarge", "held"};
}  // namespace

using rowsupport::indexOfName;

QString transferDirectionName(TransferDirection value) {
  return QLatin1String(kDirections[int(value)]);
}
// The position found becomes the enum value: "down" is at 1, which is TransferDirection::down. A
// negative index means the name is unknown and gives no value.
std::optional<TransferDirection> transferDirectionFromName(const QString& name) {
  const int i = indexOfName(kDirections, name);
  return i < 0 ? std::nullopt : std::optional(TransferDirection(i));
}
QString transferStateName(TransferState value) {
  return QLatin1String(kTransferStates[int(value)]);
}
std::optional<TransferState> transferStateFromName(const QString& name) {
  const int i = indexOfName(kTransferStates, name);
  return i < 0 ? std::nullopt : std::optional(TransferState(i));
}

const TableDef& transferQueueModelTableDef() {
  // One static instance serves all callers, which matters because Table's equality compares the
  // definition's address.
  static const TableDef def{
      "transfer_queue_model",
      {
          {"content_id", "contentId", ColumnKind::text},
          {"direction", "direction", ColumnKind::text},
          {"state", "state", ColumnKind::text},
          {"reason", "reason", ColumnKind::text, true},
          {"priority", "priority", ColumnKind::integer, false, SqlValue(0)},
          {"bytes", "bytes", ColumnKind::integer, false, SqlValue(0)},
          {"bytes_done", "bytesDone", ColumnKind::integer, false, SqlValue(0)},
          {"batch_id", "batchId", ColumnKind::text, true},
          {"upload_id", "uploadId", ColumnKind::text, true},
          {"part_size", "partSize", ColumnKind::integer, true},
          {"parts_json", "partsJson", ColumnKind::text, false, SqlValue("[]")},
          {"uploaded", "uploaded", ColumnKind::text, false, SqlValue("")},
          {"attempts", "attempts", ColumnKind::integer, false, SqlValue(0)},
          {"next_try_at", "nextTryAt", ColumnKind::integer, true},
          {"updated_at", "updatedAt", ColumnKind::integer},
          {"released_for", "releasedFor", ColumnKind::text, true},
      },
      {"content_id", "direction"},
      {},
      true,
  };
  return def;
}

VELODIA_DEFINE_ROW(TransferQueueModelData, TransferQueueModelCompanion, VELODIA_TRANSFER_QUEUE_MODEL_FIELDS,
                   transferQueueModelTableDef, VELODIA_VISIT_ROWID, VELODIA_EQ_ROWID)

TransferQueueModelCompanion newTransferQueueCompanion(QString contentId, QString direction, QString state,
                                                      qint64 updatedAt) {
  // These four are the columns that are neither nullable nor given a default, so checkIntegrity()
  // on insert would report any of them left out.
  TransferQueueModelCompanion c;
  c.contentId = std::move(contentId);
  c.direction = std::move(direction);
  c.state = std::move(state);
  c.updatedAt = updatedAt;
  return c;
}

}  // namespace velodia
