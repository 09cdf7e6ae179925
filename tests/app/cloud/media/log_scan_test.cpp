#include "tests/support/fakecloud/log_scan.h"

// Every line this program logs, ours and Qt's, is checked for secrets at its end.
namespace {
const auto* const kMediaLogScan = ::testing::AddGlobalTestEnvironment(new velodia::testing::CloudLogScan);
}  // namespace

TEST(MediaLogScan, RecognisesStorageSecrets) {
  using velodia::testing::CloudLogScan;
  for (const char* line : {"x: https://s/b/k?X-Amz-Signature=ab", "x: X-Amz-Signature=ab",
                           "x: AWS4-HMAC-SHA256 Credential=K/1/r/s3/aws4_request", "x: storesecret-1",
                           "x: storetoken-1", "x: <Error><Code>BadDigest</Code>"})
    EXPECT_FALSE(CloudLogScan::secretIn(QString::fromUtf8(line)).isEmpty()) << line;
  EXPECT_TRUE(CloudLogScan::secretIn(QStringLiteral("envio: TransferNetworkException(111)")).isEmpty());
}
