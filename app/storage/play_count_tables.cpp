/*
 * Supplies two table definitions, the row and companion code generated from them, and the enum
 * names stored in remote_delete_model rows. Enum values and names convert through arrays indexed
 * by the enumerator, so array order is part of the contract. Columns pair with the header's field
 * lists by position in the same way.
 */
#include "app/storage/play_count_tables.h"

#include "app/storage/row_support.h"

namespace velodia {

namespace {
// Indexed by RemoteDeleteOrigin, so the order must follow the enum: remote is 1 and gives
// "remote". Renaming an entry would leave names already stored unrecognised.
const char* const kOrigins[] = {"own", "remote"};
const char* const kPlayCountStates[] = {"pending", "brake", "approved", "done", "ended"};
}  // namespace

using rowsupport::indexOfName;

QString remoteDeleteOriginName(RemoteDeleteOrigin value) {
  return QLatin1String(kOrigins[int(value)]);
}
std::optional<RemoteDeleteOrigin> remoteDeleteOriginFromName(const QString& name) {
  const int i = indexOfName(kOrigins, name);
  return i < 0 ? std::nullopt : std::optional(RemoteDeleteOrigin(i));
}
QString remoteDeleteStateName(RemoteDeleteState value) {
  return QLatin1String(kPlayCountStates[int(value)]);
}
// An unknown name gives nullopt instead of a default state; "brake" is found at 1 and becomes
// RemoteDeleteState::brake.
std::optional<RemoteDeleteState> remoteDeleteStateFromName(const QString& name) {
  const int i = indexOfName(kPlayCountStates, name);
  return i < 0 ? std::nullopt : std::optional(RemoteDeleteState(i));
}

const TableDef& playOwnModelTableDef() {
  static const TableDef def{
      "play_own_model",
      {
          {"content_id", "contentId", ColumnKind::text},
          {"epoch", "epoch", ColumnKind::integer, false, SqlValue(0)},
          {"count", "count", ColumnKind::integer, false, SqlValue(0)},
          {"last_at", "lastAt", ColumnKind::integer, true},
          {"dirty", "dirty", ColumnKind::boolean, false, SqlValue(0), "CHECK (\"dirty\" IN (0, 1))"},
      },
      {"content_id"},
      {},
      true,
  };
  return def;
}

const TableDef& remoteDeleteModelTableDef() {
  static const TableDef def{
      "remote_delete_model",
      {
          {"content_id", "contentId", ColumnKind::text},
          {"trashed_at", "trashedAt", ColumnKind::integer},
          {"origin", "origin", ColumnKind::text},
          {"from_device", "fromDevice", ColumnKind::text, true},
          {"state", "state", ColumnKind::text},
          {"reason", "reason", ColumnKind::text, true},
          {"generation", "generation", ColumnKind::integer},
          {"seen_at", "seenAt", ColumnKind::integer},
          {"done_at", "doneAt", ColumnKind::integer, true},
      },
      {"content_id", "trashed_at"},
      {},
      true,
  };
  return def;
}

VELODIA_DEFINE_ROW(PlayOwnModelData, PlayOwnModelCompanion, VELODIA_PLAY_OWN_MODEL_FIELDS,
                   playOwnModelTableDef, VELODIA_VISIT_ROWID, VELODIA_EQ_ROWID)
VELODIA_DEFINE_ROW(RemoteDeleteModelData, RemoteDeleteModelCompanion, VELODIA_REMOTE_DELETE_MODEL_FIELDS,
                   remoteDeleteModelTableDef, VELODIA_VISIT_ROWID, VELODIA_EQ_ROWID)

PlayOwnModelCompanion newPlayOwnCompanion(QString contentId) {
  // The other fields stay absent, so columnValues() yields content_id alone and an insert takes
  // the table's defaults: 0 for epoch, count and dirty, NULL for last_at.
  PlayOwnModelCompanion c;
  c.contentId = std::move(contentId);
  return c;
}

RemoteDeleteModelCompanion toCompanion(const RemoteDeleteModelData& row) {
  RemoteDeleteModelCompanion c;
// Assigning a field makes it present even when its optional is empty, so an upsert can overwrite
// an old reason or done_at with NULL. The row's own columnValues() would leave that column out.
#define VELODIA_COPY_FIELD(Type, name) c.name = row.name;
  VELODIA_REMOTE_DELETE_MODEL_FIELDS(VELODIA_COPY_FIELD)
#undef VELODIA_COPY_FIELD
  return c;
}

}  // namespace velodia
