#pragma once

#include "app/storage/library_index_tables.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace velodia {

// A folder the library reads: one the user marked, or the app's own folder.
struct LibraryRoot {
  QString id;
  QString path;  // absolute, normalised
  QString displayName;
  std::optional<QByteArray> bookmark;
  QDateTime addedAt;  // UTC
  LibraryRootKind kind = LibraryRootKind::folder;
  bool available = false;
  std::optional<QDateTime> lastFullScanAt;  // UTC

  bool operator==(const LibraryRoot&) const = default;
};

LibraryRoot libraryRootOf(const LibraryRootRow& row);
LibraryRootRow libraryRootRowOf(const LibraryRoot& root);

// What adding a folder came to.
struct AddRootResult {
  enum class Outcome { added, alreadyAdded, insideOther, containsOther, bookmarkFailed };
  Outcome outcome = Outcome::bookmarkFailed;
  // The new root, or the existing one the outcome names; none for
  // bookmarkFailed.
  std::optional<LibraryRoot> root;

  bool operator==(const AddRootResult&) const = default;
};

// `path` made absolute and normalised ("a/./b/" -> "/cwd/a/b").
QString normalizedRootPath(const QString& path);
// True when `path` lies strictly below `parent`.
bool pathStrictlyInside(const QString& path, const QString& parent);
// The last component of the path, or the path itself when that is empty.
QString rootDisplayName(const QString& path);

}  // namespace velodia
