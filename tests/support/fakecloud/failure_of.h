#pragma once

#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velodia::testing {

// The failure of a task that must fail with E; any other outcome fails the test.
template <typename E, typename T>
E failureOf(const Task<T>& task) {
  try {
    await(task);
  } catch (const E& e) {
    return e;
  } catch (const std::exception& other) {
    ADD_FAILURE() << "failed with " << other.what();
    throw;
  }
  ADD_FAILURE() << "did not fail";
  throw std::runtime_error("no failure");
}

}  // namespace velodia::testing
