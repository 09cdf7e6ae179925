/*
 * Checks how a window layout is turned into stored text and back, and how it survives bad or
 * unreadable preferences. Parsing falls back to defaults value by value, while a read that throws
 * gives the whole default layout. HbWindowPrefs carries the same rules over asynchronous reads and
 * writes, logging failures instead of passing them on. The on-screen test decides whether saved
 * bounds still fit the displays.
 */
#include "kits/harbeck/hb_window_layout.h"

#include "app/core/log.h"

#include <gtest/gtest.h>
#include <map>
#include "tests/support/await.h"

using namespace harbeck;

namespace {

using Stored = std::map<QString, QString>;

// A missing key gives nullopt, which is different from a stored empty text.
HbWindowLayout loadFrom(const Stored& stored) {
  return windowLayoutFromStored([&stored](const QString& key) -> std::optional<QString> {
    auto it = stored.find(key);
    if (it == stored.end()) return std::nullopt;
    return it->second;
  });
}

}  // namespace

TEST(HbWindowLayout, BoundsJsonRoundTripsAndRejectsBadShapes) {
  const HbWindowBounds b{{10, 20, 810, 620}, true};
  EXPECT_EQ(windowBoundsFromJson(windowBoundsToJson(b)), b);
  // HbRect holds left, top, right and bottom, while the JSON holds a position and a size: 810 - 10
  // = 800.
  EXPECT_EQ(windowBoundsToJson(b).value("width").toDouble(), 800);
  struct Case {
    const char* text;
    // Position and size must all be numbers, and a negative size is rejected, but a width of zero
    // passes. The maximized flag is lenient: when it is missing or is the text "true", it counts
    // as false and the bounds are kept.
    std::optional<HbWindowBounds> bounds;
  } cases[] = {
      {R"({"x":1,"y":2,"width":3,"height":4,"maximized":true})", HbWindowBounds{{1, 2, 4, 6}, true}},
      {R"({"x":1,"y":2,"width":3,"height":4,"maximized":"true"})", HbWindowBounds{{1, 2, 4, 6}, false}},
      {R"({"x":1,"y":2,"width":3,"height":4})", HbWindowBounds{{1, 2, 4, 6}, false}},
      {R"({"x":1,"y":2,"width":0,"height":4})", HbWindowBounds{{1, 2, 1, 6}, false}},
      {R"({"x":1,"y":2,"width":-3,"height":4})", std::nullopt},
      {R"({"x":"1","y":2,"width":3,"height":4})", std::nullopt},
      {R"({"x":1,"y":2,"width":3})", std::nullopt},
      {R"([1,2,3,4])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(windowBoundsFromJsonText(c.text), c.bounds);
  }
}

TEST(HbWindowLayout, LoadingClampsWidthsAndReadsVisibilities) {
  EXPECT_EQ(loadFrom({}), HbWindowLayout{});
  const auto layout = loadFrom({{"desktop_sidebar_width", "900"},
                                {"desktop_inspector_width", "100"},
                                {"desktop_sidebar_visible", "FALSE"},
                                {"desktop_inspector_visible", "false"},
                                {"desktop_window_bounds", R"({"x":0,"y":0,"width":900,"height":600})"}});
  // Numbers outside the range move to the nearer limit: 900 becomes 480, and 100 becomes 280 for
  // the inspector.
  EXPECT_EQ(layout.sidebarWidth, 480);
  EXPECT_EQ(layout.inspectorWidth, 280);
  // The match is exact: "FALSE" in capitals does not hide the pane, but "false" does.
  EXPECT_TRUE(layout.sidebarVisible);
  EXPECT_FALSE(layout.inspectorVisible);
  EXPECT_EQ(layout.bounds, (HbWindowBounds{{0, 0, 900, 600}, false}));

  // Unusable text gives the default 260, not a limit. "nan" and "inf" can parse as doubles, so
  // parsing alone does not rule them out, and clamping "inf" would have given 480.
  for (const char* text : {"abc", "", "nan", "inf"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(loadFrom({{"desktop_sidebar_width", text}}).sidebarWidth, 260);
  }
  EXPECT_EQ(loadFrom({{"desktop_sidebar_width", "300.5"}}).sidebarWidth, 300.5);
  // Broken bounds leave the field empty and cost nothing else.
  EXPECT_FALSE(loadFrom({{"desktop_window_bounds", "{"}}).bounds);
}

TEST(HbWindowLayout, AFailingReadGivesTheDefaultsAndOneLogLine) {
  QStringList lines;
  // The sink refers to the local list, so it has to be removed before the test ends.
  velodia::setLogSink([&lines](const QString& line) { lines << line; });
  const auto layout = windowLayoutFromStored(
      [](const QString&) -> std::optional<QString> { throw std::runtime_error("/home/someone/secret"); });
  velodia::setLogSink({});
  EXPECT_EQ(layout, HbWindowLayout{});
  // One line covers the whole load, although several keys are read.
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].startsWith("janela: falha nas preferências do leiaute: ")) << lines[0].toStdString();
  // The exception's own text stays out of the log, since it can hold a path.
  EXPECT_FALSE(lines[0].contains("secret"));
}

TEST(HbWindowLayout, TextFormsAndCopies) {
  // Whole numbers keep one decimal, so 260 is written as "260.0".
  EXPECT_EQ(widthText(260), "260.0");
  EXPECT_EQ(widthText(300.5), "300.5");
  HbWindowLayout l;
  l = windowLayoutCopyWith(l, {.bounds = HbWindowBounds{{0, 0, 10, 10}, false}});
  // Only the named field is replaced, so the bounds from the previous copy must still be there.
  l = windowLayoutCopyWith(l, {.sidebarWidth = 300});
  EXPECT_TRUE(l.bounds);
  EXPECT_EQ(l.sidebarWidth, 300);
  EXPECT_EQ(
      l.toString(),
      "HbWindowLayout(HbWindowBounds(HbRect(0.0, 0.0, 10.0, 10.0), maximized: false), sidebar: 300.0/true, "
      "inspector: 320.0/true)");
}

TEST(HbWindowLayout, OnScreenTest) {
  const std::vector<HbRect> screens{{0, 0, 1920, 1080}};
  struct Case {
    const char* name;
    HbRect rect;
    std::vector<HbRect> areas;
    // Being partly visible is not enough. A window from 1020 to 1620 on a 1080 px screen shows
    // only 60 of its 600 px, and one starting at -40 has its title strip out of reach. Areas are
    // tried one by one, so the second display counts too.
    bool onScreen;
  } cases[] = {
      {"inside", {100, 100, 900, 700}, screens, true},
      {"90% below the bottom", {100, 1020, 900, 1620}, screens, false},
      {"title strip above the top", {100, -40, 900, 1000}, screens, false},
      {"empty", {100, 100, 100, 700}, screens, false},
      {"no work areas", {100, 100, 900, 700}, {}, false},
      {"on the second display", {2000, 100, 2800, 700}, {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}}, true},
      {"no display information", {-5e8, 5e8, -4e8, 6e8}, {{-1e9, -1e9, 1e9, 1e9}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isBoundsOnScreen(HbWindowBounds{c.rect, false}, c.areas), c.onScreen);
  }
  // There has to be at least one area, because an empty list makes any bounds count as off screen.
  EXPECT_FALSE(screenWorkAreas().empty());
}

namespace {

// The settings store as the layout sees it: texts in memory, reads and writes
// that can be made to fail.
struct MemoryPrefs {
  std::map<QString, QString> values;
  bool failReads = false;
  bool failWrites = false;

  // These lambdas are not coroutines, so a failure is thrown by the call itself, before a task
  // exists. The code under test has to catch it there and not only while awaiting. The store is
  // captured by pointer and has to outlive the prefs.
  HbPrefsAccess access() {
    return {[this](QString key) -> velodia::Task<std::optional<QString>> {
              if (failReads) throw std::runtime_error("unreadable");
              auto it = values.find(key);
              // An absent key is a normal result here, not a failure.
              return velodia::readyTask(it == values.end() ? std::nullopt : std::optional(it->second));
            },
            [this](QString key, QString text) -> velodia::Task<void> {
              if (failWrites) throw std::runtime_error("disk full");
              values[key] = text;
              return velodia::readyTask();
            }};
  }
};

}  // namespace

TEST(HbWindowPrefs, WritesUnderPrefixedKeysAndReadsBack) {
  MemoryPrefs store;
  const HbWindowPrefs prefs(store.access());
  velodia::testing::await(prefs.saveSidebarWidth(260));
  velodia::testing::await(prefs.saveInspectorVisible(false));
  velodia::testing::await(prefs.saveBounds(HbWindowBounds{{10, 20, 110, 220}, true}));
  EXPECT_EQ(store.values["desktop_sidebar_width"], "260.0");
  EXPECT_EQ(store.values["desktop_inspector_visible"], "false");
  // QJsonObject keeps its keys sorted, which makes this text stable enough to compare. The width
  // is 110 - 10 = 100.
  EXPECT_EQ(store.values["desktop_window_bounds"],
            R"({"height":200,"maximized":true,"width":100,"x":10,"y":20})");

  const HbWindowLayout layout = velodia::testing::await(prefs.load());
  EXPECT_EQ(layout.bounds, (HbWindowBounds{{10, 20, 110, 220}, true}));
  EXPECT_FALSE(layout.inspectorVisible);
  EXPECT_EQ(layout.sidebarWidth, 260);
}

TEST(HbWindowPrefs, FailuresAreLoggedAndSwallowed) {
  QStringList lines;
  velodia::setLogSink([&lines](const QString& line) { lines << line; });
  MemoryPrefs store;
  store.values["desktop_sidebar_width"] = "300";
  store.failWrites = true;
  const HbWindowPrefs prefs(store.access());
  // The write throws inside the store, yet awaiting the save completes normally.
  EXPECT_NO_THROW(velodia::testing::await(prefs.saveSidebarVisible(false)));
  EXPECT_FALSE(store.values.count("desktop_sidebar_visible"));
  store.failReads = true;
  // The stored 300 can't be read, so the result is the full default layout.
  EXPECT_EQ(velodia::testing::await(prefs.load()), HbWindowLayout{});
  velodia::setLogSink({});
  // One line comes from the failed save and one from the failed load.
  ASSERT_EQ(lines.size(), 2);
  for (const QString& line : lines) {
    EXPECT_TRUE(line.startsWith("janela: falha nas preferências do leiaute: ")) << line.toStdString();
    EXPECT_FALSE(line.contains("disk full") || line.contains("unreadable"));
  }
}
