#include "tests/support/fakecloud/log_scan.h"

// Every line this program logs, ours and Qt's, is checked for secrets at its end.
namespace {
const auto* const kCloudLogScan = ::testing::AddGlobalTestEnvironment(new velodia::testing::CloudLogScan);
}  // namespace
