#pragma once

#include "app/cloud/account/session_store.h"

#include <QHash>
#include <QStringList>

namespace velodia::testing {

// The secure store in memory, with the store's failures on demand.
class MemorySecretStore : public SecretStore {
 public:
  Task<std::optional<QString>> read(QString key) override;
  Task<void> write(QString key, QString value) override;
  Task<void> remove(QString key) override;
  Task<bool> available() override { return readyTask(!unavailable); }

  QHash<QString, QString> values;
  QStringList operations;    // "read key", "write key", "remove key"
  int failWrites = 0;        // the next this many writes fail
  bool unavailable = false;  // as without a keyring: every operation fails
};

}  // namespace velodia::testing
