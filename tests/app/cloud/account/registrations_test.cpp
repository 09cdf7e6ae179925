#include "app/cloud/account/account_session.h"
#include "app/startup/app_services.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace velodia;
using velodia::testing::await;

// The program's own wiring: a build without cloud settings has sign-in not
// configured and asks no browser and no server.
TEST(CloudRegistrations, AnUnconfiguredBuildCannotSignIn) {
  QTemporaryDir data;
  ServiceLocator locator;
  StartValues values;
  values.dataFolder = data.path();
  values.computerName = QStringLiteral("Studio");
  configureDependencies(locator, values);

  auto session = locator.get<AccountSession>();
  EXPECT_FALSE(locator.get<SignInProvider>(QStringLiteral("google"))->isConfigured());
  EXPECT_FALSE(locator.get<SignInProvider>(QStringLiteral("apple"))->isConfigured());
  EXPECT_EQ(locator.get<DeviceIdentity>()->name, "Studio");
  EXPECT_EQ(await(session->signInWithGoogle()).status, SignInStatus::notConfigured);
  EXPECT_EQ(await(session->signInWith(locator.get<SignInProvider>(QStringLiteral("apple")).get())).status,
            SignInStatus::notConfigured);
}
