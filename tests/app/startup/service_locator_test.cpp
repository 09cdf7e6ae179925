/*
 * Checks a registry of services keyed by type and optional name, from registration through lookup
 * and replacement to shutdown. The builders count their calls and the services record their own
 * ending, which makes the moment of building and the order of destruction visible.
 */
#include "app/startup/service_locator.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace velodia;

namespace {
struct Clockish {
  int n;
};
struct Store {
  std::shared_ptr<Clockish> clock;
};
struct Provider {
  virtual ~Provider() = default;
  virtual QString id() const = 0;
};
struct Named : Provider {
  QString name;
  explicit Named(QString n) : name(std::move(n)) {}
  QString id() const override { return name; }
};
struct Loop {};
}  // namespace

TEST(ServiceLocatorTest, LifetimesNamesAndReplacement) {
  ServiceLocator locator;
  int clockBuilds = 0;
  locator.registerLazySingleton<Clockish>(
      [&] { return std::make_shared<Clockish>(Clockish{++clockBuilds}); });
  // The factory looks up its dependency each time it runs, so the first get<Store>() is what
  // builds the Clockish.
  locator.registerFactory<Store>([&] { return std::make_shared<Store>(Store{locator.get<Clockish>()}); });
  EXPECT_EQ(clockBuilds, 0);  // nothing is built at registration

  auto a = locator.get<Store>();
  auto b = locator.get<Store>();
  EXPECT_NE(a, b);                // factories build anew
  EXPECT_EQ(a->clock, b->clock);  // their singleton dependency is shared
  EXPECT_EQ(clockBuilds, 1);

  locator.registerLazySingleton<Provider>([] { return std::make_shared<Named>("google"); }, "google");
  locator.registerLazySingleton<Provider>([] { return std::make_shared<Named>("apple"); }, "apple");
  EXPECT_EQ(locator.get<Provider>("apple")->id(), "apple");
  // The name is part of the key: with only "google" and "apple" registered, a lookup without a
  // name finds nothing.
  EXPECT_THROW(locator.get<Provider>(), ServiceLocatorException);

  // A second registration of the same type and name is refused until reassignment is allowed.
  EXPECT_THROW(locator.registerLazySingleton<Clockish>([] { return std::make_shared<Clockish>(); }),
               ServiceLocatorException);
  locator.setAllowReassignment(true);
  locator.registerSingleton<Clockish>(std::make_shared<Clockish>(Clockish{99}));
  locator.setAllowReassignment(false);
  EXPECT_EQ(locator.get<Clockish>()->n, 99);

  // The builder asks for the type it is building. The lookup has to notice this and throw, or it
  // would recurse without end.
  locator.registerLazySingleton<Loop>([&] {
    locator.get<Loop>();
    return std::make_shared<Loop>();
  });
  EXPECT_THROW(locator.get<Loop>(), ServiceLocatorException);
}

// Services end newest first, before the locator itself goes, and a lookup
// after the end fails instead of building a service anew.
TEST(ServiceLocatorTest, ShutDownEndsServicesNewestFirstAndForgetsThem) {
  struct Ends {
    Ends(QStringList* e, QString n) : ended(e), name(std::move(n)) {}
    ~Ends() { ended->append(name); }
    QStringList* ended;
    QString name;
  };
  // Each derived type gives its own key in the locator, while the recording destructor is shared.
  struct First : Ends {
    using Ends::Ends;
  };
  struct Second : Ends {
    using Ends::Ends;
  };
  struct Third : Ends {
    using Ends::Ends;
  };
  // Declared before the locator so that it outlives it, because the services append to it as they
  // are destroyed.
  QStringList ended;
  ServiceLocator locator;
  locator.registerLazySingleton<First>([&] { return std::make_shared<First>(&ended, "first"); });
  locator.registerLazySingleton<Second>([&] {
    locator.get<First>();
    return std::make_shared<Second>(&ended, "second");
  });
  locator.registerSingleton<Third>(std::make_shared<Third>(&ended, "ready"));
  // One lookup builds both: the builder of Second asks for First, which is therefore finished
  // earlier.
  locator.get<Second>();

  locator.shutDown();
  // "ready" existed at registration, before the lazy services were built. By age the order is
  // ready, first, second, and the shutdown runs it backwards.
  EXPECT_EQ(ended, (QStringList{"second", "first", "ready"}));
  EXPECT_THROW(locator.get<First>(), ServiceLocatorException);
  EXPECT_FALSE(locator.isRegistered<Second>());
}
