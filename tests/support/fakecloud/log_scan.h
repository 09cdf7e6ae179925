#pragma once

#include <gtest/gtest.h>

#include <QStringList>

namespace velodia::testing {

// Collects every line of the program's own log and every Qt message while a
// cloud test program runs, and fails the run when one holds a token, an
// address with a query, a reply body or a file path. Each cloud test program
// registers it once:
//   const auto* logScan = ::testing::AddGlobalTestEnvironment(new CloudLogScan);
class CloudLogScan : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

  static QStringList collected();
  // The reason a line must not be logged, or empty when it may be.
  static QString secretIn(const QString& line);
};

}  // namespace velodia::testing
