#pragma once

#include <QString>

#include <optional>

namespace velodia::host::trash {

// Moves one file (or symbolic link) to the freedesktop Trash. Answers its path
// inside the Trash (empty when the system names none), or nothing when it was
// not moved. Folders are refused: the callers trash song files only, and a
// folder path reaching here is a fault upstream that must not empty a library.
std::optional<QString> moveToTrash(const QString& path);

// Moves an item from the Trash back to `to`, creating the folders that hold
// it, and drops its .trashinfo. Never replaces anything at `to`, not even an
// item that appears there while the move runs.
bool restore(const QString& from, const QString& to);

// Renames `from` to `to` unless something exists at `to`, in one step: an item
// created there after any earlier check is still never replaced.
bool renameWithoutReplacing(const QByteArray& from, const QByteArray& to);

}  // namespace velodia::host::trash
