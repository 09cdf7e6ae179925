/*
 * Builds the program's real services on a temporary data folder and checks that their transfer
 * client refuses a plain http address.
 */
#include "app/cloud/media/object_store_reader.h"
#include "app/cloud/media/transfer_http_client.h"
#include "app/startup/app_services.h"
#include "tests/support/built_services.h"
#include "tests/support/fakecloud/failure_of.h"

#include <gtest/gtest.h>

#include "tests/support/await.h"

#include <QTemporaryDir>

using namespace velodia;

// The program's transfer client keeps the API's rule: no plain http, even to
// this computer.
TEST(MediaRegistrations, TheProgramsTransfersAreHttpsOnly) {
  QTemporaryDir data;
  // Declared between the folder and the services, so it is destroyed after the services but while
  // the data folder still exists.
  velodia::testing::PoolDrainedAtEnd drained;
  StartValues values;
  values.dataFolder = data.path();
  velodia::testing::BuiltServices services(values);
  ASSERT_TRUE(services->account.objectStore);
  auto transfer = services->account.transfers;
  EXPECT_EQ(velodia::testing::failureOf<TransferNetworkException>(
                transfer->getBytes(QUrl(QStringLiteral("http://127.0.0.1:9/o")), {}))
                .code,
            QStringLiteral("client"));
}
