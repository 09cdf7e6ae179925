#pragma once

#include "app/core/task.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace velodia::seam {
class Messenger;
}

namespace velodia {

// The host made no bookmark: "empty", "no_channel" or the host's own code.
class FolderBookmarkException : public std::runtime_error {
 public:
  explicit FolderBookmarkException(QString code)
      : std::runtime_error("bookmark failed"), code_(std::move(code)) {}
  const QString& code() const { return code_; }
  // "FolderBookmarkException(<code>)"
  QString toString() const { return QStringLiteral("FolderBookmarkException(") + code_ + u')'; }

 private:
  QString code_;
};

struct ResolvedBookmark {
  QString path;  // never empty
  bool stale = false;

  bool operator==(const ResolvedBookmark&) const = default;
};

// The calling side of "velodia/bookmarks".
class FolderBookmarkClient {
 public:
  explicit FolderBookmarkClient(seam::Messenger* messenger) : messenger_(messenger) {}

  // Non-empty bookmark bytes; throws FolderBookmarkException.
  Task<QByteArray> createBookmark(QString path) const;
  // None when the host could not follow the bookmark or has no channel.
  Task<std::optional<ResolvedBookmark>> resolveBookmark(QByteArray bytes) const;
  Task<bool> startBookmarkAccess(QString path) const;
  Task<void> stopBookmarkAccess(QString path) const;

 private:
  seam::Messenger* messenger_;
};

}  // namespace velodia
