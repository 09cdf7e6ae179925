/*
 * Brackets a stretch of work with a begin and an end call to the host, tied together by an integer
 * token. The caller has to keep the token from the first call and pass it to the second, since
 * nothing here remembers it. A host without a handler is passed over silently, while an error it
 * reports is logged with its code.
 */
#include "app/platform/native_bridges_keep_awake.h"

#include "app/core/log.h"
#include "app/platform/native_bridges_channel.h"

namespace velodia {

namespace {

const QString kKeepAwakeChannel = QStringLiteral("velodia/activity");
const QString kBegin = QStringLiteral("begin");
const QString kEnd = QStringLiteral("end");

// Kept out of the coroutines' handlers, where GCC cannot place string literals.
void logBeginFailed(const PlatformException& e) {
  logLine(QStringLiteral("sistema"), QStringLiteral("o pedido para não dormir falhou: ") + e.code());
}
seam::Value argument(const char* key, seam::Value value) {
  return seam::ValueMap{{QString::fromLatin1(key), std::move(value)}};
}
void logEndFailed(const PlatformException& e) {
  logLine(QStringLiteral("sistema"), QStringLiteral("o fim do pedido para não dormir falhou: ") + e.code());
}

Task<std::optional<qint64>> begin(seam::Messenger* messenger, QString reason) {
  try {
    const seam::Value token =
        co_await invokeNativeMethod(messenger, kKeepAwakeChannel, kBegin, argument("reason", reason));
    // A reply that is no integer counts as no token, so the later end call sends nothing.
    if (token.isInt()) co_return token.toInt();
  } catch (const MissingPluginException&) {
  } catch (const PlatformException& e) {
    logBeginFailed(e);
  }
  co_return std::nullopt;
}

Task<void> end(seam::Messenger* messenger, qint64 token) {
  try {
    co_await invokeNativeMethod(messenger, kKeepAwakeChannel, kEnd, argument("token", token));
  } catch (const MissingPluginException&) {
  } catch (const PlatformException& e) {
    logEndFailed(e);
  }
}

}  // namespace

Task<std::optional<qint64>> KeepAwakeBridge::beginKeepAwake(QString reason) const {
  return begin(messenger_, std::move(reason));
}

Task<void> KeepAwakeBridge::endKeepAwake(std::optional<qint64> token) const {
  // Without a token there is no activity to name to the host. Callers can therefore pass on
  // whatever beginKeepAwake() gave without checking it.
  if (!token) return readyTask();
  return end(messenger_, *token);
}

}  // namespace velodia
