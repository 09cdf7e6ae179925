#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include "app/core/task.h"
#include "tests/support/await.h"
