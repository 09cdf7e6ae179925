#include "tests/support/fakecloud/log_scan.h"
#include "app/core/log.h"

// Every line this program logs, ours and Qt's, is checked for secrets at its end.
namespace {
const auto* const kCloudLogScan = ::testing::AddGlobalTestEnvironment(new velodia::testing::CloudLogScan);
}  // namespace

TEST(CloudLogScan, RecognisesWhatMustNotBeLogged) {
  using velodia::testing::CloudLogScan;
  EXPECT_TRUE(CloudLogScan::secretIn(QString::fromUtf8("conta: a rede não foi lida: SecureStoreException"))
                  .isEmpty());
  for (const char* line : {"x: refresh-ada-3", "x: Bearer abc", "qt.network: https://h/p?code=1",
                           "x: {\"access_token\":1}", "x: <html><body>", "x: /tmp/velodia/photo"}) {
    EXPECT_FALSE(CloudLogScan::secretIn(QString::fromUtf8(line)).isEmpty()) << line;
  }
}

TEST(CloudLogScan, CollectsOurLinesAndQtMessages) {
  velodia::logLine(QStringLiteral("nuvem"), QStringLiteral("linha de prova"));
  qWarning("a Qt warning of the scan test");
  const QStringList lines = velodia::testing::CloudLogScan::collected();
  EXPECT_TRUE(lines.contains(QStringLiteral("nuvem: linha de prova")));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
    return l.endsWith(QStringLiteral("a Qt warning of the scan test"));
  }));
}
