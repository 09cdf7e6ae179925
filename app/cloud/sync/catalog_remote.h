#pragma once

#include <QtGlobal>

namespace velodia {

class CloudMediaApi;
class ObjectStoreReader;
class TransferHttpClient;

// The account's side of the catalogue: the media API, signed reads from the
// store and the transfer client that uploads slices. Not owned.
struct CatalogRemote {
  CloudMediaApi* media = nullptr;
  ObjectStoreReader* reader = nullptr;
  TransferHttpClient* transfer = nullptr;
  // A slice body longer than this, or inflating past `inflateLimit`, is a
  // damaged slice: one object must not exhaust memory.
  qint64 readLimit = qint64(64) * 1024 * 1024;
  qint64 inflateLimit = qint64(256) * 1024 * 1024;
};

}  // namespace velodia
