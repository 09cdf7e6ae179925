#pragma once

namespace velodia {

// Wakes the sync engine so that journalled changes reach the account. Only
// schedules: it returns at once, and several calls in a row lead to one run.
class CatalogSyncScheduler {
 public:
  virtual ~CatalogSyncScheduler() = default;
  virtual void scheduleCatalogSync() = 0;
};

}  // namespace velodia
