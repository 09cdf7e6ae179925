#pragma once

#include <QByteArray>
#include <QString>

#include <variant>

namespace velodia::host {

// Why a bookmark could not be made or followed: an error domain and its code.
struct BookmarkError {
  QString domain;
  qint64 code = 0;
};

struct ResolvedBookmark {
  QString path;
  bool stale = false;
};

// A bookmark of a folder holds its absolute path with the device and inode it
// had when the bookmark was made; following it later tells whether the item at
// that path is still the same one.
namespace pathBookmark {

// The domain of system errors (codes are errno values) and of bytes that are
// not a bookmark of ours.
inline constexpr char kPosixDomain[] = "posix";
inline constexpr char kDataDomain[] = "bookmark";

std::variant<QByteArray, BookmarkError> create(const QString& path);
std::variant<ResolvedBookmark, BookmarkError> resolve(const QByteArray& bytes);

}  // namespace pathBookmark
}  // namespace velodia::host
