/*
 * Turns folder paths into bookmark bytes and back, and records which resolved paths are in use. A
 * path must come out of resolve before startAccess accepts it; stopAccess ends the use. Both
 * records live in this object's memory, so bookmarks have to be resolved again in each run.
 */
#include "host/channels/bookmarks_channel.h"

#include "host/platform/path_bookmark.h"

namespace velodia::host {

using seam::ArgMap;
using seam::Value;
using seam::ValueMap;

void BookmarksChannel::handle(const seam::MethodCall& call, const seam::MethodResult& result) {
  if (call.method == QLatin1String("create")) {
    create(call.argument, result);
  } else if (call.method == QLatin1String("resolve")) {
    resolve(call.argument, result);
  } else if (call.method == QLatin1String("startAccess")) {
    result.success(startAccess(call.argument));
  } else if (call.method == QLatin1String("stopAccess")) {
    stopAccess(call.argument);
    result.success();
  } else {
    result.notImplemented();
  }
}

void BookmarksChannel::create(const Value& argument, const seam::MethodResult& result) {
  const auto path = ArgMap(argument).text(QStringLiteral("path"));
  if (!path || path->isEmpty()) {
    result.error(QStringLiteral("args"));
    return;
  }
  auto made = pathBookmark::create(*path);
  if (auto* bytes = std::get_if<QByteArray>(&made)) {
    result.success(*bytes);
    return;
  }
  // The result holds either the bytes or an error, so this get cannot throw once the bytes are
  // ruled out.
  const auto& error = std::get<BookmarkError>(made);
  // The detail joins domain and code with a space: domain "posix" with code 2 reads "posix 2".
  result.error(QStringLiteral("create"), error.domain + u' ' + QString::number(error.code));
}

void BookmarksChannel::resolve(const Value& argument, const seam::MethodResult& result) {
  const auto bytes = ArgMap(argument).bytes(QStringLiteral("bytes"));
  if (!bytes) {
    result.error(QStringLiteral("args"));
    return;
  }
  auto found = pathBookmark::resolve(*bytes);
  if (auto* error = std::get_if<BookmarkError>(&found)) {
    // A bookmark that does not resolve is still a successful call; the caller tells it apart by
    // the "error" key. Channel errors are kept for bad arguments.
    result.success(ValueMap{{QStringLiteral("error"), error->domain}, {QStringLiteral("code"), error->code}});
    return;
  }
  const auto& bookmark = std::get<ResolvedBookmark>(found);
  // Recorded before the reply, so a startAccess sent in answer to it is accepted. Stale bookmarks
  // are recorded too.
  resolved_.insert(bookmark.path);
  result.success(
      ValueMap{{QStringLiteral("path"), bookmark.path}, {QStringLiteral("stale"), bookmark.stale}});
}

bool BookmarksChannel::startAccess(const Value& argument) {
  const auto path = ArgMap(argument).text(QStringLiteral("path"));
  // The comparison is by exact string, so the caller must pass the path just as resolve returned
  // it.
  if (!path || !resolved_.contains(*path)) return false;
  // Nothing to open on this system: a resolved folder is reachable as it is.
  accessing_.insert(*path);
  return true;
}

void BookmarksChannel::stopAccess(const Value& argument) {
  const auto path = ArgMap(argument).text(QStringLiteral("path"));
  // This is a set, not a count: one stop ends any number of starts. The path stays in resolved_,
  // so access can start again without another resolve.
  if (path) accessing_.remove(*path);
}

}  // namespace velodia::host
