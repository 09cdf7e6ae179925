#include "host/channels/hash_channel.h"

#include "host/platform/file_digest.h"
#include "host/platform/native_path.h"

#include <QThread>

namespace velodia::host {

using seam::ArgMap;
using seam::ValueMap;

HashChannel::HashChannel(QObject* parent) : QObject(parent) {
  pool_.setThreadPriority(QThread::LowPriority);
  pool_.setObjectName(QStringLiteral("velodia-hash"));
}

HashChannel::~HashChannel() {
  canceled_->store(true);
  pool_.waitForDone();
}

void HashChannel::handle(const seam::MethodCall& call, const seam::MethodResult& result) {
  if (call.method != QLatin1String("digests")) {
    result.notImplemented();
    return;
  }
  const ArgMap args(call.argument);
  const auto path = args.text(QStringLiteral("path"));
  // A call without a path is a fault of the caller, not a missing channel:
  // "not implemented" here would make the App stop asking for the whole run.
  if (!path) {
    result.error(QStringLiteral("args"));
    return;
  }
  const bool sha1 = args.boolean(QStringLiteral("sha1")).value_or(true);
  const bool sha256 = args.boolean(QStringLiteral("sha256")).value_or(true);
  const auto native = nativePath(*path);
  if (!native) {
    result.error(QStringLiteral("not_found"));
    return;
  }

  // The destructor waits for the pool, so `this` outlives every job.
  pool_.start([this, result, file = *native, sha1, sha256, canceled = canceled_]() mutable {
    FileDigests digests = digestFile(file, sha1, sha256, canceled.get());
    // The answer and the last copy of `result` go to the main thread, also for
    // a canceled job: a result dropped there still answers.
    QMetaObject::invokeMethod(
        this,
        [result = std::move(result), digests = std::move(digests)] {
          if (digests.failure == FileDigests::Failure::Canceled) return;
          if (digests.failure == FileDigests::Failure::NotFound) {
            result.error(QStringLiteral("not_found"));
          } else if (digests.failure) {
            result.error(QStringLiteral("io"));
          } else {
            ValueMap answer;
            if (digests.sha1) answer.insert(QStringLiteral("sha1"), *digests.sha1);
            if (digests.sha256) answer.insert(QStringLiteral("sha256"), *digests.sha256);
            result.success(answer);
          }
        },
        Qt::QueuedConnection);
  });
}

}  // namespace velodia::host
