#pragma once

#include "app/storage/row_macros.h"

namespace velodia {

// The kind of a library root, stored by name: "folder" (a folder the user
// marked) or "velodia" (the app's own folder). Any other stored text reads as
// folder.
enum class LibraryRootKind { folder, velodia };
QString libraryRootKindName(LibraryRootKind kind);
LibraryRootKind libraryRootKindFromName(const QString& name);

// library_root_model: the marked folders and the app's own folder.
#define VELODIA_LIBRARY_ROOT_MODEL_FIELDS(X) \
  X(QString, id)                             \
  X(LibraryRootKind, kind)                   \
  X(QString, path)                           \
  X(std::optional<QByteArray>, bookmark)     \
  X(QString, displayName)                    \
  X(bool, available)                         \
  X(QDateTime, addedAt)                      \
  X(std::optional<QDateTime>, lastFullScanAt)

struct LibraryRootRow {
  VELODIA_LIBRARY_ROOT_MODEL_FIELDS(VELODIA_ROW_FIELD)
  VELODIA_ROW_MEMBERS(LibraryRootRow)
};
VELODIA_DECLARE_ROW_HASH(LibraryRootRow)

struct LibraryRootModelCompanion {
  VELODIA_LIBRARY_ROOT_MODEL_FIELDS(VELODIA_COMPANION_FIELD)
  Value<qint64> rowid;
  VELODIA_COMPANION_MEMBERS(LibraryRootModelCompanion)
};
using LibraryRootModelTable = TypedTable<LibraryRootRow, LibraryRootModelCompanion>;
const TableDef& libraryRootModelTableDef();

// library_file_model: one row per audio file found under a root; unique per
// (root_id, relative_path). Times are plain milliseconds since the epoch.
#define VELODIA_LIBRARY_FILE_MODEL_FIELDS(X) \
  X(qint64, id)                              \
  X(QString, rootId)                         \
  X(QString, relativePath)                   \
  X(qint64, size)                            \
  X(qint64, modifiedAt)                      \
  X(QString, sha1)                           \
  X(QString, fileKey)                        \
  X(QString, origin)                         \
  X(std::optional<qint64>, missingSinceScan) \
  X(qint64, seenAt)

struct LibraryFileRow {
  VELODIA_LIBRARY_FILE_MODEL_FIELDS(VELODIA_ROW_FIELD)
  VELODIA_ROW_MEMBERS(LibraryFileRow)
};
VELODIA_DECLARE_ROW_HASH(LibraryFileRow)

struct LibraryFileModelCompanion {
  VELODIA_LIBRARY_FILE_MODEL_FIELDS(VELODIA_COMPANION_FIELD)
  VELODIA_COMPANION_MEMBERS(LibraryFileModelCompanion)
};
using LibraryFileModelTable = TypedTable<LibraryFileRow, LibraryFileModelCompanion>;
const TableDef& libraryFileModelTableDef();

// library_trash_receipt_model: a receipt for each file moved to the Trash.
#define VELODIA_LIBRARY_TRASH_RECEIPT_MODEL_FIELDS(X) \
  X(qint64, id)                                       \
  X(QString, fileKey)                                 \
  X(std::optional<QString>, rootId)                   \
  X(std::optional<QString>, relativePath)             \
  X(QString, originalPath)                            \
  X(QString, trashPath)                               \
  X(QString, reason)                                  \
  X(std::optional<QString>, orderId)                  \
  X(QString, state)                                   \
  X(QDateTime, at)

struct LibraryTrashReceiptRow {
  VELODIA_LIBRARY_TRASH_RECEIPT_MODEL_FIELDS(VELODIA_ROW_FIELD)
  VELODIA_ROW_MEMBERS(LibraryTrashReceiptRow)
};
VELODIA_DECLARE_ROW_HASH(LibraryTrashReceiptRow)

struct LibraryTrashReceiptModelCompanion {
  VELODIA_LIBRARY_TRASH_RECEIPT_MODEL_FIELDS(VELODIA_COMPANION_FIELD)
  VELODIA_COMPANION_MEMBERS(LibraryTrashReceiptModelCompanion)
};
using LibraryTrashReceiptModelTable = TypedTable<LibraryTrashReceiptRow, LibraryTrashReceiptModelCompanion>;
const TableDef& libraryTrashReceiptModelTableDef();

// library_replaced_model: a record for each file whose content changed under
// a song, one per (file_key, new_content_id).
#define VELODIA_LIBRARY_REPLACED_MODEL_FIELDS(X) \
  X(QString, fileKey)                            \
  X(QString, oldContentId)                       \
  X(QString, newContentId)                       \
  X(QDateTime, at)                               \
  X(bool, answered)

struct LibraryReplacedRow {
  VELODIA_LIBRARY_REPLACED_MODEL_FIELDS(VELODIA_ROW_FIELD)
  VELODIA_ROW_MEMBERS(LibraryReplacedRow)
};
VELODIA_DECLARE_ROW_HASH(LibraryReplacedRow)

struct LibraryReplacedModelCompanion {
  VELODIA_LIBRARY_REPLACED_MODEL_FIELDS(VELODIA_COMPANION_FIELD)
  Value<qint64> rowid;
  VELODIA_COMPANION_MEMBERS(LibraryReplacedModelCompanion)
};
using LibraryReplacedModelTable = TypedTable<LibraryReplacedRow, LibraryReplacedModelCompanion>;
const TableDef& libraryReplacedModelTableDef();

}  // namespace velodia
