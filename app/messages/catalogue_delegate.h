#pragma once

#include "app/core/task.h"
#include "app/messages/locale_resolution.h"

#include <memory>

namespace velodia {

// What the application root registers with the interface toolkit for one catalogue.
template <class Catalogue>
class CatalogueDelegate {
 public:
  using Lookup = std::unique_ptr<Catalogue> (*)(const Locale&);

  explicit CatalogueDelegate(Lookup lookup) : lookup_(lookup) {}

  bool isSupportedLocale(const Locale& locale) const { return velodia::isSupportedLocale(locale); }

  // Already complete when returned, so the first frame after a change of language has its texts.
  // A lookup failure is thrown to the caller unchanged.
  Task<std::shared_ptr<const Catalogue>> load(const Locale& locale) const {
    return readyTask(std::shared_ptr<const Catalogue>(lookup_(locale)));
  }

 private:
  Lookup lookup_;
};

}  // namespace velodia
