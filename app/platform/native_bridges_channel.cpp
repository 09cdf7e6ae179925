/*
 * Turns one callback-style call to the host into a task that ends with the reply's value or an
 * exception. A reply that is neither success nor error counts as a missing handler.
 */
#include "app/platform/native_bridges_channel.h"

#include "seam/method_channel.h"

namespace velodia {

Task<seam::Value> invokeNativeMethod(seam::Messenger* messenger, const QString& channel,
                                     const QString& method, const seam::Value& argument) {
  // The callback keeps its own copy, since this function may return before the reply comes.
  TaskSource<seam::Value> source;
  seam::MethodChannel(messenger, channel).invoke(method, argument, [source](const seam::MethodReply& reply) {
    if (reply.isSuccess())
      source.setValue(reply.value);
    else if (reply.isError())
      source.setException(PlatformException(reply.code, reply.message));
    else
      source.setException(MissingPluginException());
  });
  return source.task();
}

}  // namespace velodia
