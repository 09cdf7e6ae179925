/*
 * Answers secret reads, writes and removals from a hash, and logs each request before deciding its
 * outcome, so a refused call still shows in the log. Failures come back as tasks that hold an
 * exception.
 */
#include "tests/support/fakecloud/memory_secret_store.h"

namespace velodia::testing {

Task<std::optional<QString>> MemorySecretStore::read(QString key) {
  operations.append(QStringLiteral("read ") + key);
  if (unavailable) return Task<std::optional<QString>>::fromException(SecureStoreException("no_keyring"));
  const auto it = values.find(key);
  return readyTask(it == values.end() ? std::nullopt : std::optional<QString>(*it));
}

Task<void> MemorySecretStore::write(QString key, QString value) {
  operations.append(QStringLiteral("write ") + key);
  if (unavailable) return Task<void>::fromException(SecureStoreException("no_keyring"));
  // Checked after the outage test, so writes refused by `unavailable` do not use up the count.
  if (failWrites > 0) {
    --failWrites;
    return Task<void>::fromException(SecureStoreException("failed"));
  }
  values.insert(key, value);
  return readyTask();
}

Task<void> MemorySecretStore::remove(QString key) {
  operations.append(QStringLiteral("remove ") + key);
  if (unavailable) return Task<void>::fromException(SecureStoreException("no_keyring"));
  values.remove(key);
  return readyTask();
}

}  // namespace velodia::testing
