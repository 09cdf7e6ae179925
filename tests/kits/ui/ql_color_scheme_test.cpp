#include "kits/quillon/ql_app_theme.h"
#include "kits/quillon/ql_color_scheme.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>

using namespace quillon;

namespace {

std::shared_ptr<const QlColorScheme> schemeWithAccent(QlColor accent) {
  auto scheme = std::make_shared<QlColorScheme>(standardLightScheme());
  scheme->accent = accent;
  return scheme;
}

}  // namespace

// A scheme set on a widget reaches the widgets inside it, the nearest one
// wins, and it goes with its widget: a widget made later, even at the same
// address, has the application's scheme again.
TEST(QlColorSchemeOf, TheNearestSetSchemeAppliesAndGoesWithItsWidget) {
  const QlColor appAccent = kitThemeOf(nullptr).accent;
  const QlColor outerAccent = QlColor::fromArgb(0xff102030);
  const QlColor innerAccent = QlColor::fromArgb(0xff405060);
  ASSERT_NE(appAccent, outerAccent);

  auto* outer = new QWidget;
  auto* middle = new QWidget(outer);
  auto* inner = new QWidget(middle);
  auto* leaf = new QWidget(inner);
  setSchemeOf(outer, schemeWithAccent(outerAccent));
  EXPECT_EQ(kitThemeOf(leaf).accent, outerAccent);
  setSchemeOf(inner, schemeWithAccent(innerAccent));
  EXPECT_EQ(kitThemeOf(leaf).accent, innerAccent);
  EXPECT_EQ(kitThemeOf(middle).accent, outerAccent);
  setSchemeOf(inner, nullptr);
  EXPECT_EQ(kitThemeOf(leaf).accent, outerAccent);

  delete outer;
  for (int i = 0; i < 64; ++i) {
    auto later = std::make_unique<QWidget>();
    EXPECT_EQ(kitThemeOf(later.get()).accent, appAccent);
  }
}
