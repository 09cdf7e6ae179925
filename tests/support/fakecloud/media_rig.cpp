/*
 * Builds the media clients on top of a signed-in fake account and takes them down again in a fixed
 * order.
 */
#include "tests/support/fakecloud/media_rig.h"

#include "tests/support/await.h"

namespace velodia::testing {

MediaRig::MediaRig() {
  account.signedIn(QStringLiteral("ada"));
  api = std::make_unique<CloudMediaApi>(*account.client, *account.session, account.clock);
  TransferHttpClientOptions options;
  options.urlPolicy.allowLoopbackHttp = true;
  transfer = std::make_unique<TransferHttpClient>(options, account.clock);
  reader = std::make_unique<ObjectStoreReader>(*api, *transfer, account.clock);
}

// The reader goes first because it was built on the other two. Events left over are drained while
// the account and the fakes still exist.
MediaRig::~MediaRig() {
  reader.reset();
  transfer.reset();
  api.reset();
  drainEvents();
}

int MediaRig::mediaRequests() const {
  int count = 0;
  for (const FakeRequest& r : account.cloud.server().requests())
    if (r.path.startsWith(QLatin1String("/v1/media/"))) ++count;
  return count;
}

}  // namespace velodia::testing
