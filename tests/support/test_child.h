#pragma once

// A test that must kill a process while it works starts its own test program
// again as a child that runs one registered body instead of the tests:
//   const bool registered = registerTestChild("engine", [](const QJsonObject& args) { ...; return 0; });
//   std::unique_ptr<QProcess> child = startTestChild("engine", args);
//   waitUntil([&] { return ...; });
//   child->kill();  // SIGKILL: no destructor, no flush, no rollback

#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velodia::testing {

using TestChildBody = std::function<int(const QJsonObject& args)>;

// How long a child and the test that waits on it give its work: a child starts
// this whole program again, which a loaded machine can make slow.
inline constexpr int kTestChildLimitMs = 120000;

// Call from a static initialiser; answers true so the call can initialise a constant.
bool registerTestChild(const QString& name, TestChildBody body);
// This program again, running the body of `name` with `args`; its output
// goes to the test's output unless `channels` says otherwise.
std::unique_ptr<QProcess> startTestChild(const QString& name, const QJsonObject& args,
                                         QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels);
// Runs the events until the child ends; its exit code, or none when it did
// not end in time or did not exit by itself.
std::optional<int> waitForTestChild(QProcess& child, int limitMs = kTestChildLimitMs);
// In a child, the exit code of its body; none in the test program itself.
std::optional<int> runTestChildIfAsked();

}  // namespace velodia::testing
