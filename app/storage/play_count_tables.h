#pragma once

#include "app/storage/row_macros.h"

namespace velodia {

// Stored by name in remote_delete_model.origin and .state.
enum class RemoteDeleteOrigin { own, remote };
enum class RemoteDeleteState { pending, brake, approved, done, ended };
QString remoteDeleteOriginName(RemoteDeleteOrigin value);
std::optional<RemoteDeleteOrigin> remoteDeleteOriginFromName(const QString& name);
QString remoteDeleteStateName(RemoteDeleteState value);
std::optional<RemoteDeleteState> remoteDeleteStateFromName(const QString& name);

// play_own_model: this computer's play count of each song of the account.
#define VELODIA_PLAY_OWN_MODEL_FIELDS(X) \
  X(QString, contentId)                  \
  X(qint64, epoch)                       \
  X(qint64, count)                       \
  X(std::optional<qint64>, lastAt)       \
  X(bool, dirty)

struct PlayOwnModelData {
  VELODIA_PLAY_OWN_MODEL_FIELDS(VELODIA_ROW_FIELD)
  VELODIA_ROW_MEMBERS(PlayOwnModelData)
};
VELODIA_DECLARE_ROW_HASH(PlayOwnModelData)

struct PlayOwnModelCompanion {
  VELODIA_PLAY_OWN_MODEL_FIELDS(VELODIA_COMPANION_FIELD)
  Value<qint64> rowid;
  VELODIA_COMPANION_MEMBERS(PlayOwnModelCompanion)
};
using PlayOwnModelTable = TypedTable<PlayOwnModelData, PlayOwnModelCompanion>;
const TableDef& playOwnModelTableDef();

// The insert form: only the content id present.
PlayOwnModelCompanion newPlayOwnCompanion(QString contentId);

// remote_delete_model: requests to delete a song's local copy after it went
// into the account's cloud Trash, one per content id and Trash time.
#define VELODIA_REMOTE_DELETE_MODEL_FIELDS(X) \
  X(QString, contentId)                       \
  X(qint64, trashedAt)                        \
  X(QString, origin)                          \
  X(std::optional<QString>, fromDevice)       \
  X(QString, state)                           \
  X(std::optional<QString>, reason)           \
  X(qint64, generation)                       \
  X(qint64, seenAt)                           \
  X(std::optional<qint64>, doneAt)

struct RemoteDeleteModelData {
  VELODIA_REMOTE_DELETE_MODEL_FIELDS(VELODIA_ROW_FIELD)
  VELODIA_ROW_MEMBERS(RemoteDeleteModelData)
};
VELODIA_DECLARE_ROW_HASH(RemoteDeleteModelData)

struct RemoteDeleteModelCompanion {
  VELODIA_REMOTE_DELETE_MODEL_FIELDS(VELODIA_COMPANION_FIELD)
  Value<qint64> rowid;
  VELODIA_COMPANION_MEMBERS(RemoteDeleteModelCompanion)
};
using RemoteDeleteModelTable = TypedTable<RemoteDeleteModelData, RemoteDeleteModelCompanion>;
const TableDef& remoteDeleteModelTableDef();

// Every column of a row present (rowid absent), for upserts of whole rows.
RemoteDeleteModelCompanion toCompanion(const RemoteDeleteModelData& row);

}  // namespace velodia
