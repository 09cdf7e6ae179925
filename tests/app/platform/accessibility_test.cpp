/*
 * Checks how accessibility options are read from a host's answer, from a text override and from
 * later host notices. The plain parsing and merging functions are tested first. The listening
 * tests then join a fake host to a notifier, which starts from the overrides and signals when its
 * value changes. Messages travel through the event loop, so events are drained before a result is
 * checked.
 */
#include "app/platform/native_bridges_accessibility.h"
#include "seam/method_channel.h"
#include "tests/support/await.h"
#include "tests/support/fake_host.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace seam = velodia::seam;
namespace vt = velodia::testing;
using seam::MethodReply;
using seam::Value;
using seam::ValueMap;
using velodia::AccessibilityNotifier;
using velodia::AccessibilityOptions;

namespace {

TEST(AccessibilityOptions, OnlyAnExactTrueTurnsAnOptionOn) {
  // The expected pair is contrast, then motion. The text "true" and the number 1 don't count as
  // true, an unknown key is ignored, and a value that isn't a map turns nothing on.
  const struct {
    Value value;
    AccessibilityOptions options;
  } cases[] = {
      {ValueMap{{"increaseContrast", true}, {"reduceMotion", "true"}}, {true, false}},
      {ValueMap{{"increaseContrast", 1}, {"reduceMotion", true}, {"differentiateWithoutColor", true}},
       {false, true}},
      {seam::ValueList{true, true}, {false, false}},
      {Value(), {false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(velodia::parseAccessibilityOptions(c.value), c.options);
}

TEST(AccessibilityOptions, OverridesComeFromACommaSeparatedList) {
  // Entries are trimmed and must match a whole name in lower case: " motion " counts, while
  // "contrasts" and "Motion" don't.
  const struct {
    QString option;
    AccessibilityOptions options;
  } cases[] = {
      {"", {false, false}},
      {"contrast", {true, false}},
      {" motion ,contrast", {true, true}},
      {"contrasts,Motion", {false, false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(velodia::accessibilityOverrides(c.option), c.options) << c.option.toStdString();
  EXPECT_EQ(velodia::accessibilityOverrides(), (AccessibilityOptions{}));
  // Merging is an "or" for each option, so an override can turn one on but not off.
  EXPECT_EQ(velodia::mergeAccessibilityOptions({true, false}, {false, true}),
            (AccessibilityOptions{true, true}));
}

TEST(ListenAccessibility, TakesTheHostsAnswerAndItsLaterNotices) {
  vt::FakeHost host;
  host.answer("velodia/appearance", "accessibility",
              MethodReply::success(ValueMap{{"increaseContrast", true}, {"reduceMotion", "yes"}}));
  // Motion starts on as an override. The host's "yes" isn't a true, so motion stays on because of
  // the override alone while contrast comes from the host.
  AccessibilityNotifier notifier({false, true});
  QSignalSpy changed(&notifier, &AccessibilityNotifier::changed);
  vt::await(velodia::listenAccessibility(host.appMessenger(), &notifier));
  EXPECT_EQ(notifier.value(), (AccessibilityOptions{true, true}));
  EXPECT_EQ(changed.count(), 1);

  // A notice from the host, merged with the overrides.
  host.sendToApp("velodia/appearance", "accessibilityChanged", ValueMap{{"increaseContrast", false}});
  // The notice doesn't mention motion, yet motion must stay on because the overrides are merged in
  // again.
  vt::drainEvents();
  EXPECT_EQ(notifier.value(), (AccessibilityOptions{false, true}));
  // Another method changes nothing and is still answered.
  std::optional<MethodReply> reply;
  // The payload would turn contrast on if the handler looked at the arguments without checking the
  // method name.
  seam::MethodChannel(host.hostMessenger(), "velodia/appearance")
      .invoke("somethingElse", ValueMap{{"increaseContrast", true}},
              [&](const MethodReply& r) { reply = r; });
  vt::drainEvents();
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->isSuccess());
  EXPECT_EQ(notifier.value(), (AccessibilityOptions{false, true}));
  // One change came from the first answer and one from the notice; the unrelated call adds none.
  EXPECT_EQ(changed.count(), 2);
}

TEST(ListenAccessibility, FailuresKeepTheValue) {
  // The three cases are no handler, an error reply, and a success whose value is a list instead of
  // a map.
  for (const std::optional<MethodReply>& answer :
       {std::optional<MethodReply>(), std::optional(MethodReply::error("x")),
        std::optional(MethodReply::success(seam::ValueList{}))}) {
    vt::FakeHost host;
    if (answer) host.answer("velodia/appearance", "accessibility", *answer);
    AccessibilityNotifier notifier({true, false});
    vt::await(velodia::listenAccessibility(host.appMessenger(), &notifier));
    EXPECT_EQ(notifier.value(), (AccessibilityOptions{true, false}));
  }
}

TEST(ListenAccessibility, ANotifierThatGoesAwayIsLeftAlone) {
  vt::FakeHost host;
  host.answer("velodia/appearance", "accessibility",
              MethodReply::success(ValueMap{{"increaseContrast", true}}));
  auto notifier = std::make_unique<AccessibilityNotifier>(AccessibilityOptions{});
  auto task = velodia::listenAccessibility(host.appMessenger(), notifier.get());
  // The notifier is destroyed while the task still waits for its answer, so neither the answer nor
  // the later notice may touch the raw pointer.
  notifier.reset();
  vt::drainEvents();
  host.sendToApp("velodia/appearance", "accessibilityChanged", ValueMap{{"increaseContrast", true}});
  vt::drainEvents();
  EXPECT_TRUE(task.isFailed());
}

}  // namespace
