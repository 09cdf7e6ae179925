#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <typeindex>

namespace velodia {

class ServiceLocatorException : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The process's services by type and, optionally, instance name. Nothing is
// built at registration: a lazy singleton is built at its first lookup and kept
// for the life of the process; a factory builds anew at every lookup.
class ServiceLocator {
 public:
  ServiceLocator() = default;
  // Services go in the reverse order they were built, so none outlives what
  // it was built from.
  ~ServiceLocator();
  ServiceLocator(const ServiceLocator&) = delete;
  ServiceLocator& operator=(const ServiceLocator&) = delete;

  // The one locator of the process. Never destroyed by the exit handlers:
  // its services end in shutDown, while the program still runs.
  static ServiceLocator& instance();

  // Ends every service built so far, newest first, and forgets every
  // registration; a lookup afterwards fails.
  void shutDown();

  template <typename T>
  void registerLazySingleton(std::function<std::shared_ptr<T>()> build, const QString& name = {}) {
    add(typeid(T), name, Lifetime::lazy, [build] { return std::static_pointer_cast<void>(build()); });
  }
  template <typename T>
  void registerFactory(std::function<std::shared_ptr<T>()> build, const QString& name = {}) {
    add(typeid(T), name, Lifetime::factory, [build] { return std::static_pointer_cast<void>(build()); });
  }
  template <typename T>
  void registerSingleton(std::shared_ptr<T> ready, const QString& name = {}) {
    add(typeid(T), name, Lifetime::lazy, {}, std::static_pointer_cast<void>(std::move(ready)));
  }

  // A lookup without a name finds only the unnamed registration.
  template <typename T>
  std::shared_ptr<T> get(const QString& name = {}) {
    return std::static_pointer_cast<T>(resolve(typeid(T), name));
  }
  template <typename T>
  bool isRegistered(const QString& name = {}) const {
    return registrations_.contains(Key{typeid(T), name});
  }

  // True when every lookup builds anew.
  template <typename T>
  bool buildsPerLookup(const QString& name = {}) const {
    const std::shared_ptr<Registration> r = registrations_.value(Key{typeid(T), name});
    return r && r->lifetime == Lifetime::factory;
  }

  // While on, a second registration of a type replaces the first.
  void setAllowReassignment(bool allow) { allowReassignment_ = allow; }

 private:
  enum class Lifetime { lazy, factory };
  struct Key {
    std::type_index type;
    QString name;
    bool operator==(const Key& o) const { return type == o.type && name == o.name; }
  };
  friend size_t qHash(const Key& key, size_t seed) {
    return qHashMulti(seed, key.type.hash_code(), key.name);
  }
  struct Registration {
    Lifetime lifetime;
    std::function<std::shared_ptr<void>()> build;
    std::shared_ptr<void> instance;
    bool building = false;
  };

  void add(std::type_index type, const QString& name, Lifetime lifetime,
           std::function<std::shared_ptr<void>()> build, std::shared_ptr<void> ready = {});
  std::shared_ptr<void> resolve(std::type_index type, const QString& name);

  QHash<Key, std::shared_ptr<Registration>> registrations_;
  std::vector<std::shared_ptr<void>> built_;  // singletons in the order they were built
  bool allowReassignment_ = false;
};

}  // namespace velodia
