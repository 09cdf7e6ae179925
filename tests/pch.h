#pragma once

// What nearly every test unit includes beyond the App's common headers; compiled once for all
// test programs (VELODIA_TEST_PCH). No gmock: few tests use it, and every test would pay for it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
