/*
 * Checks that reading the computer's name gives either nothing or a name that isn't blank.
 */
#include "app/platform/computer_name.h"

#include "tests/support/await.h"

#include <gtest/gtest.h>

using namespace velodia;

TEST(ComputerNameTest, GivesANameOrNoneWithoutFailing) {
  const auto name = velodia::testing::await(readComputerName());
  if (name) {
    EXPECT_FALSE(name->trimmed().isEmpty());
  }
}
