/*
 * Exercises the parts of the sidebar one by one: items with count and menu, collapsible groups,
 * the account button, the photo tile and the sidebar itself. Input goes in as simulated clicks,
 * and results are read from widget state, accessible text or rendered pixels. Two small fakes
 * stand in for the title bar window and the photo source, so a test can change what they answer
 * between constructions. Animations need the rig's clock to be advanced before their end state can
 * be checked.
 */
#include "kits/harbeck/hb_sidebar.h"
#include "kits/harbeck/hb_context_menu.h"
#include "kits/harbeck/hb_count_badge.h"
#include "kits/harbeck/hb_title_bar.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QPainter>

using namespace harbeck;
using velodia::testing::KitUiRig;
namespace ui = velodia::testing;

namespace {

class HbSidebarTest : public KitUiRig {
 protected:
  // A test may leave a context menu open. It is closed first, while the rig is still set up, and
  // the base class tears down after that.
  void TearDown() override {
    if (auto* menu = openContextMenu()) menu->closeAll();
    KitUiRig::TearDown();
  }
};

// The flag is the one answer a test can vary; the native window is reported as present and the
// window actions do nothing.
struct HbSidebarTestWindow : HbTitleBarWindow {
  bool custom = false;
  bool hasNativeWindow() const override { return true; }
  void performTitleBarDoubleClick() override {}
  void startWindowDrag() override {}
  bool usesCustomTitleBar() const override { return custom; }
};

// Address and image are set separately, so a test can pair an image with the wrong address or an
// address with no image.
class HbSidebarTestPhoto : public HbAccountPhotoState {
 public:
  std::optional<QString> resolved;
  QImage loaded;
  std::optional<QString> resolvedAddress() const override { return resolved; }
  QImage image() const override { return loaded; }
};

TEST_F(HbSidebarTest, ItemsCapTheirCountAndOpenMenusOnlyWithItems) {
  int pressed = 0;
  auto* songs = new HbSidebarItem(
      "Songs", quillon::QlIcons::musicNote, [&] { ++pressed; }, window());
  songs->setObjectName("sidebar-songs");
  songs->setCount(1234);
  songs->setGeometry(0, 0, 220, 33);
  auto* albums = new HbSidebarItem(
      "Albums", quillon::QlIcons::disc, [] {}, window());
  albums->setMenuItems({HbMenuItem{"Play all", [] {}}});
  albums->setGeometry(0, 40, 220, 33);
  showWindow();
  EXPECT_EQ(songs->badge()->text(), "999+");
  ui::click(ui::findByKey(window(), "sidebar-songs"));
  EXPECT_EQ(pressed, 1);
  // This item was given no menu entries, so the right click must open nothing. It has to run
  // before the click on the other item, which leaves a menu open.
  ui::click(songs, QPoint(20, 10), Qt::RightButton);
  EXPECT_FALSE(openContextMenu());
  ui::click(albums, QPoint(20, 10), Qt::RightButton);
  ASSERT_TRUE(openContextMenu());
  // The menu's position is in window coordinates while the click was local to the item. The item
  // sits at y = 40, so (20, 10) in it becomes (20, 50) in the window.
  EXPECT_EQ(openContextMenu()->pos(), window()->mapFromGlobal(albums->mapToGlobal(QPoint(20, 10))));
  EXPECT_EQ(ui::accessibleOf(songs)->text(QAccessible::Name), "Songs");
}

TEST_F(HbSidebarTest, CollapsingAGroupKeepsItsHeaderAndTrailing) {
  auto* item = new HbSidebarItem("Road trip", quillon::QlIcons::playlistMusicSongSound, [] {});
  auto* add = new QWidget;
  add->setFixedSize(24, 24);
  auto* group = new HbDisclosureGroup("Playlists", {item}, add, window());
  group->setGeometry(0, 0, 240, 120);
  showWindow();
  EXPECT_TRUE(item->isVisible());
  ui::click(group->header(), QPoint(40, 14));
  EXPECT_TRUE(group->collapsed());
  // The item is hidden before the clock moves; the chevron is what takes time to reach its end
  // position, hence the advance below.
  EXPECT_FALSE(item->isVisible());
  EXPECT_TRUE(add->isVisible());
  advance(120);
  EXPECT_EQ(group->header()->chevronTurn(), -0.25);
  EXPECT_EQ(ui::accessibleOf(group->header())->text(QAccessible::Description), "Expand");
  EXPECT_TRUE(ui::accessibleOf(group->header())->state().collapsed);

  // With an empty callback the header has nothing to toggle, so it also stays out of the focus
  // order.
  auto* plain = new HbDisclosureHeader("Shortcuts", false, {}, nullptr, window());
  EXPECT_EQ(plain->focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(plain->hasToggle());
}

TEST_F(HbSidebarTest, AvatarButtonOpensTheMenuBelowItself) {
  std::optional<QPoint> openedAt;
  auto* button = new HbAvatarButton(
      "Marina", std::nullopt, nullptr, [&](QPoint at) { openedAt = at; }, {}, window());
  button->setGeometry(10, 300, 200, 40);
  auto* withSubtitle = new HbAvatarButton("Marina", QString("marina@example.com"), nullptr, {}, {}, window());
  showWindow();
  ui::click(button);
  // The callback gets a global point. The button is 40 high, so local (0, 40) lies just under its
  // bottom left corner.
  EXPECT_EQ(openedAt, button->mapToGlobal(QPoint(0, 40)));
  EXPECT_EQ(ui::accessibleOf(button)->text(QAccessible::Name), "Marina");
  EXPECT_EQ(ui::accessibleOf(withSubtitle)->text(QAccessible::Name), "Marina, marina@example.com");
}

TEST_F(HbSidebarTest, PhotoTileFallsBackToTheInitials) {
  HbSidebarTestPhoto photo;
  int placeholders = 0;
  // Red marks the fallback and blue the photo, so one pixel tells which was drawn; the counter
  // shows whether the fallback ran at all.
  const auto initials = [&](QPainter& p, const QRectF& box, double) {
    ++placeholders;
    p.fillRect(box, Qt::red);
  };
  const HbAccountPhotoRef ref{"u1", QString("https://photos.example/u1"), false};
  // The photo shows when three things hold together: the resolved address equals the reference's,
  // the image is not null, and the user has not hidden it. The last three rows break one condition
  // each.
  struct Case {
    const char* name;
    std::optional<QString> resolved;
    bool loaded;
    bool hidden;
    bool shows;
  } cases[] = {
      {"loaded for this address", ref.photoAddress, true, false, true},
      {"load failed", ref.photoAddress, false, false, false},
      {"hidden by the user", ref.photoAddress, true, true, false},
      {"resolved for another address", QString("https://photos.example/old"), true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    photo.resolved = c.resolved;
    // A null image plays the failed load. A sized QImage starts with undefined pixels, so it is
    // filled before use.
    photo.loaded = c.loaded ? QImage(200, 200, QImage::Format_ARGB32) : QImage();
    if (c.loaded) photo.loaded.fill(Qt::blue);
    auto r = ref;
    r.photoHidden = c.hidden;
    AccountPhotoTile tile(28, r, &photo, initials);
    EXPECT_EQ(tile.showsPhoto(), c.shows);
    const QImage shot = ui::renderWidget(&tile);
    EXPECT_EQ(QColor(ui::pixelAt(shot, QPoint(14, 14))), c.shows ? QColor(Qt::blue) : QColor(Qt::red));
  }
  AccountPhotoTile tile(28, ref, &photo, initials);
  EXPECT_EQ(tile.cornerRadius(), 8);
  EXPECT_TRUE(ui::accessibleOf(&tile)->state().invisible || tile.accessibleInfo().hidden);
  AccountPhotoTile none(28, std::nullopt, &photo, initials);
  // The loop above has already run the fallback, so the count restarts before the tile without a
  // reference is drawn.
  placeholders = 0;
  ui::renderWidget(&none);
  EXPECT_EQ(placeholders, 0) << "no reference: an empty box";
}

TEST_F(HbSidebarTest, TitleStripOnlyWithACustomTitleBar) {
  HbSidebarTestWindow native;
  auto* plain = new HbSidebar({}, nullptr, &native, "Sidebar", window());
  EXPECT_FALSE(plain->titleStrip());
  // The first sidebar was built and checked with the flag off; the second is built after the
  // change and gets the strip.
  native.custom = true;
  auto* custom = new HbSidebar({}, nullptr, &native, "Sidebar", window());
  ASSERT_TRUE(custom->titleStrip());
  EXPECT_EQ(custom->titleStrip()->height(), 28);
  EXPECT_EQ(ui::accessibleOf(plain)->text(QAccessible::Name), "Sidebar");
}

}  // namespace
