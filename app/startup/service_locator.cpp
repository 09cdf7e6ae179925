/*
 * Keeps the registrations and builds services on demand. A lookup goes through resolve, which
 * returns the kept instance, runs a factory, or builds a lazy singleton and notes it in built_.
 * That list records build order, and shutDown walks it backwards.
 */
#include "app/startup/service_locator.h"

namespace velodia {

ServiceLocator::~ServiceLocator() {
  shutDown();
}

ServiceLocator& ServiceLocator::instance() {
  static ServiceLocator* const locator = new ServiceLocator;
  return *locator;
}

void ServiceLocator::shutDown() {
  // The table goes first so a service's destructor cannot build anything anew.
  const QHash<Key, std::shared_ptr<Registration>> registrations = std::move(registrations_);
  registrations_.clear();
  // Drops the table's references first, while built_ still holds each singleton. Otherwise hash
  // order would decide when they die, not the loop below.
  for (const auto& r : registrations) r->instance.reset();
  while (!built_.empty()) built_.pop_back();
}

void ServiceLocator::add(std::type_index type, const QString& name, Lifetime lifetime,
                         std::function<std::shared_ptr<void>()> build, std::shared_ptr<void> ready) {
  const Key key{type, name};
  if (registrations_.contains(key) && !allowReassignment_)
    throw ServiceLocatorException(std::string("already registered: ") + type.name());
  auto r = std::make_shared<Registration>();
  r->lifetime = lifetime;
  r->build = std::move(build);
  r->instance = std::move(ready);
  if (r->instance) built_.push_back(r->instance);
  registrations_.insert(key, r);
}

std::shared_ptr<void> ServiceLocator::resolve(std::type_index type, const QString& name) {
  // Held by value: a build may register more services and move the table.
  const std::shared_ptr<Registration> r = registrations_.value(Key{type, name});
  if (!r) throw ServiceLocatorException(std::string("not registered: ") + type.name());
  if (r->lifetime == Lifetime::factory) return r->build();
  if (r->instance) return r->instance;
  // If A's build looks up B and B's looks up A, the second lookup of A stops here instead of
  // recursing without end.
  if (r->building) throw ServiceLocatorException(std::string("depends on itself: ") + type.name());
  r->building = true;
  try {
    std::shared_ptr<void> built = r->build();
    r->building = false;
    r->instance = built;
    // Dependencies built during the call are already in the list, so they come before this service
    // and are released after it.
    built_.push_back(built);
    return built;
  } catch (...) {
    r->building = false;
    throw;
  }
}

}  // namespace velodia
