#include "tests/support/test_child.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

// Every test program has a widget application on the offscreen platform and
// keeps the user's own folders out of reach.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QStandardPaths::setTestModeEnabled(true);
  QApplication::setApplicationName(QStringLiteral("velodia-tests"));
  QApplication app(argc, argv);
  // Started again by a test that kills it mid-work: run just that body.
  if (const std::optional<int> child = velodia::testing::runTestChildIfAsked()) return *child;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
