#pragma once

#include "app/cloud/media/cloud_media_api.h"
#include "app/cloud/media/object_store_reader.h"
#include "app/cloud/media/transfer_http_client.h"
#include "tests/support/fakecloud/account_rig.h"
#include "tests/support/fakecloud/fake_media.h"
#include "tests/support/fakecloud/fake_object_store.h"

#include <memory>

namespace velodia::testing {

// A signed-in account over the fake cloud with its media routes, a fake
// object store, and the media client, transfer client and store reader over
// them.
class MediaRig {
 public:
  MediaRig();
  ~MediaRig();

  AccountRig account;
  FakeObjectStore store{account.clock};
  FakeMedia media{account.cloud, store};
  std::unique_ptr<CloudMediaApi> api;
  std::unique_ptr<TransferHttpClient> transfer;
  std::unique_ptr<ObjectStoreReader> reader;

  ManualClock& clock() { return account.clock; }
  FakeHttpServer& cloudServer() { return account.cloud.server(); }
  // Requests the cloud's server saw under the media routes.
  int mediaRequests() const;
};

}  // namespace velodia::testing
