/*
 * Runs a named function in a separate process by starting the test's own executable again. The
 * name and JSON arguments travel in environment variables, and the child looks the name up in a
 * registry that it fills by running the same program. The program's start-up has to call the last
 * function; an empty result there means an ordinary run, otherwise it is the exit code.
 */
#include "tests/support/test_child.h"

#include "tests/support/await.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonDocument>
#include <QProcessEnvironment>

#include <cstdio>

namespace velodia::testing {

namespace {

constexpr char kTestChildName[] = "VELODIA_TEST_CHILD";
constexpr char kTestChildArgs[] = "VELODIA_TEST_CHILD_ARGS";

// Built on first use, so registrations made during static initialisation find it ready whatever
// order the source files run in.
QHash<QString, TestChildBody>& testChildBodies() {
  static QHash<QString, TestChildBody> bodies;
  return bodies;
}

}  // namespace

bool registerTestChild(const QString& name, TestChildBody body) {
  testChildBodies().insert(name, std::move(body));
  return true;
}

std::unique_ptr<QProcess> startTestChild(const QString& name, const QJsonObject& args,
                                         QProcess::ProcessChannelMode channels) {
  auto child = std::make_unique<QProcess>();
  // The variables go into a copy of the parent's environment, so the parent does not look like a
  // child itself.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kTestChildName), name);
  environment.insert(QString::fromLatin1(kTestChildArgs),
                     QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact)));
  child->setProcessEnvironment(environment);
  child->setProcessChannelMode(channels);
  child->start(QCoreApplication::applicationFilePath(), {});
  return child;
}

std::optional<int> waitForTestChild(QProcess& child, int limitMs) {
  // Empty stands for a time-out as well as a crash. A child that ran out of time is left running,
  // and stopping it is up to the caller.
  if (!waitUntilQuietly([&] { return child.state() == QProcess::NotRunning; }, limitMs)) return std::nullopt;
  if (child.exitStatus() != QProcess::NormalExit) return std::nullopt;
  return child.exitCode();
}

std::optional<int> runTestChildIfAsked() {
  const QString name = qEnvironmentVariable(kTestChildName);
  if (name.isEmpty()) return std::nullopt;
  const auto body = testChildBodies().constFind(name);
  if (body == testChildBodies().constEnd()) {
    std::fprintf(stderr, "no test child named %s\n", qPrintable(name));
    return 2;
  }
  const QJsonObject args = QJsonDocument::fromJson(qgetenv(kTestChildArgs)).object();
  // An exception becomes a message and exit code 3, which sets it apart from a crash; 2 above
  // means an unknown name.
  try {
    return (*body)(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "test child %s failed: %s\n", qPrintable(name), e.what());
    return 3;
  }
}

}  // namespace velodia::testing
