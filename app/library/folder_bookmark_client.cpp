/*
 * Sends each bookmark request to the host as a method call with one named argument and turns the
 * reply into a typed result. The class's methods only forward to free coroutines that take the
 * messenger pointer and the data by value, so a running call does not touch the client object.
 * When the host reports an error or has no channel, creating throws FolderBookmarkException, while
 * the other three calls end quietly with none, false or nothing.
 */
#include "app/library/folder_bookmark_client.h"

#include "app/platform/native_bridges_channel.h"

namespace velodia {

namespace {

const QString kBookmarksChannel = QStringLiteral("velodia/bookmarks");

seam::Value argument(const char* key, seam::Value value) {
  return seam::ValueMap{{QString::fromLatin1(key), std::move(value)}};
}

Task<seam::Value> call(seam::Messenger* messenger, const char* method, const char* key, seam::Value value) {
  return invokeNativeMethod(messenger, kBookmarksChannel, QString::fromLatin1(method),
                            argument(key, std::move(value)));
}

// Out of the coroutines' handlers, where GCC cannot place string literals.
[[noreturn]] void failBookmark(const QString& code) {
  throw FolderBookmarkException(code);
}
[[noreturn]] void failBookmark(const char* code) {
  throw FolderBookmarkException(QString::fromLatin1(code));
}

// A missing or empty path counts as not resolved, which keeps ResolvedBookmark::path non-empty. A
// missing "stale" reads as false.
std::optional<ResolvedBookmark> resolvedOf(const seam::Value& answer) {
  const seam::ArgMap map(answer);
  const std::optional<QString> path = map.text(QStringLiteral("path"));
  if (!path || path->isEmpty()) return std::nullopt;
  return ResolvedBookmark{*path, map.boolean(QStringLiteral("stale")).value_or(false)};
}

Task<QByteArray> create(seam::Messenger* messenger, QString path) {
  // Declared outside the try so that the check of its content comes after the handlers.
  seam::Value answer;
  try {
    Task<seam::Value> reply = call(messenger, "create", "path", path);
    answer = co_await reply;
  } catch (const PlatformException& e) {
    failBookmark(e.code());
  } catch (const MissingPluginException&) {
    failBookmark("no_channel");
  }
  // A reply that is not bytes fails with the same code as one of zero bytes, so the caller never
  // receives an empty bookmark.
  if (!answer.isBytes() || answer.toBytes().isEmpty()) failBookmark("empty");
  co_return answer.toBytes();
}

Task<std::optional<ResolvedBookmark>> resolve(seam::Messenger* messenger, QByteArray bytes) {
  seam::Value answer;
  try {
    Task<seam::Value> reply = call(messenger, "resolve", "bytes", bytes);
    answer = co_await reply;
  } catch (const PlatformException&) {
    // A host error and a missing channel give the same answer, so the caller cannot tell them
    // apart.
    co_return std::nullopt;
  } catch (const MissingPluginException&) {
    co_return std::nullopt;
  }
  co_return resolvedOf(answer);
}

Task<bool> startAccess(seam::Messenger* messenger, QString path) {
  try {
    Task<seam::Value> reply = call(messenger, "startAccess", "path", path);
    const seam::Value answer = co_await reply;
    // Both handlers below are empty and fall through to the final false.
    co_return answer.isTrue();
  } catch (const PlatformException&) {
  } catch (const MissingPluginException&) {
  }
  co_return false;
}

Task<void> stopAccess(seam::Messenger* messenger, QString path) {
  try {
    Task<seam::Value> reply = call(messenger, "stopAccess", "path", path);
    // The reply's value is dropped, but it is still awaited so that a failure arrives inside this
    // try.
    co_await reply;
  } catch (const PlatformException&) {
  } catch (const MissingPluginException&) {
  }
}

}  // namespace

Task<QByteArray> FolderBookmarkClient::createBookmark(QString path) const {
  return create(messenger_, std::move(path));
}

Task<std::optional<ResolvedBookmark>> FolderBookmarkClient::resolveBookmark(QByteArray bytes) const {
  return resolve(messenger_, std::move(bytes));
}

Task<bool> FolderBookmarkClient::startBookmarkAccess(QString path) const {
  return startAccess(messenger_, std::move(path));
}

Task<void> FolderBookmarkClient::stopBookmarkAccess(QString path) const {
  return stopAccess(messenger_, std::move(path));
}

}  // namespace velodia
