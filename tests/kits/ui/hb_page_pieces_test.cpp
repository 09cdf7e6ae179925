/*
 * Tests the drop zone, three-pane layout, scrollbar, form row, empty state, skeleton list and text
 * block as live widgets in the rig's window. A test builds a widget, sets its geometry, shows the
 * window, then sends events or sets values and reads back geometry, opacity or recorded callbacks.
 * Time passes through advance(), so an animation can be checked part way through. The animation
 * switch is shared by the tests and is put back after each one. The layout tests also play the
 * owner, whose replies to callbacks decide what the layout shows next.
 */
#include "kits/harbeck/hb_drop_zone.h"
#include "kits/harbeck/hb_page_furniture.h"
#include "kits/harbeck/hb_scrollbar.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_three_pane_layout.h"
#include "kits/quillon/ql_motion.h"
#include "kits/quillon/ql_typography.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QApplication>
#include <QDir>
#include <QMimeData>
#include <QTemporaryDir>

using namespace harbeck;
using velodia::testing::KitUiRig;
namespace ui = velodia::testing;

namespace {

class HbPagePiecesTest : public KitUiRig {
 protected:
  // Tests that need reduced motion only switch animations off. Turning them on again here, not at
  // the end of the test body, also covers a test that an ASSERT ends early.
  void TearDown() override {
    quillon::setAnimationsOff(false);
    KitUiRig::TearDown();
  }
};

// The mime data lives on the stack, which works because sendEvent delivers before it returns. A
// type other than DragEnter or Drop is sent as a leave, and a leave carries no urls.
void hbSendDrag(QWidget* zone, QEvent::Type type, const QList<QUrl>& urls, QPoint at = {20, 20}) {
  QMimeData data;
  data.setUrls(urls);
  if (type == QEvent::DragEnter) {
    QDragEnterEvent e(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &e);
  } else if (type == QEvent::Drop) {
    QDropEvent e(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &e);
  } else {
    QDragLeaveEvent e;
    QApplication::sendEvent(zone, &e);
  }
}

TEST_F(HbPagePiecesTest, DropZoneTakesLocalFilesAndFolders) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath("song.flac");
  // The temporary QFile creates an empty file and closes it at the end of the statement. The file
  // and the folder exist on disk because the drop is expected to tell one from the other.
  QFile(file).open(QIODevice::WriteOnly);
  QDir(dir.path()).mkdir("Album");
  std::vector<std::vector<HbDroppedFile>> drops;
  auto* zone = new HbDropZone([&](const std::vector<HbDroppedFile>& f, QPoint) { drops.push_back(f); },
                              new QWidget, "Drop to add", window());
  zone->setGeometry(window()->rect());
  showWindow();

  // The folder url ends in a slash on purpose: the expected path has none and the expected name is
  // "Album", not an empty last segment. The http url must be left out of the report without
  // spoiling the two local ones.
  const QList<QUrl> urls = {QUrl::fromLocalFile(file), QUrl::fromLocalFile(dir.filePath("Album") + "/"),
                            QUrl("http://example.com/song.mp3")};
  hbSendDrag(zone, QEvent::DragEnter, urls);
  EXPECT_TRUE(zone->isDragging());
  EXPECT_TRUE(zone->overlay()->isVisible());
  hbSendDrag(zone, QEvent::DragLeave, {});
  EXPECT_FALSE(zone->overlay()->isVisible());
  EXPECT_TRUE(drops.empty()) << "dragging over and away reports nothing";

  hbSendDrag(zone, QEvent::DragEnter, urls);
  hbSendDrag(zone, QEvent::Drop, urls);
  EXPECT_FALSE(zone->isDragging());
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0],
            (std::vector<HbDroppedFile>{{file, "song.flac", false}, {dir.filePath("Album"), "Album", true}}));
  // This drop comes without an enter before it, and its only url is remote, so the count stays at
  // the one earlier drop.
  hbSendDrag(zone, QEvent::Drop, {QUrl("https://example.com/a.mp3")});
  EXPECT_EQ(drops.size(), 1u) << "a drop with nothing local reports nothing";
  EXPECT_EQ(ui::accessibleOf(zone)->text(QAccessible::Name), "Area to drop files");
  // The text form holds the path alone, without the name or the folder flag.
  EXPECT_EQ(drops[0][0].toString(), "HbDroppedFile(" + file + ")");
}

class HbThreePaneTest : public HbPagePiecesTest {
 protected:
  // Stands in for the owner of the layout. A visibility change is recorded and sent back through
  // setParams, which is what makes a collapse take hold. Width changes are only recorded, so after
  // a drag the params still hold the old width.
  HbThreePaneLayout* makeLayout(double width, HbThreePaneLayout::Params params = {}) {
    auto* layout = new HbThreePaneLayout(new QWidget, new QWidget, new QWidget, params, window());
    layout->setOnSidebarVisibleChanged([this, layout](bool v) {
      sidebarVisible.push_back(v);
      auto p = layout->params();
      p.sidebarVisible = v;
      layout->setParams(p);
    });
    layout->setOnSidebarWidthChanged([this](double w) { sidebarWidths.push_back(w); });
    layout->setOnInspectorWidthChanged([this](double w) { inspectorWidths.push_back(w); });
    window()->resize(int(width), 600);
    layout->setGeometry(0, 0, int(width), 600);
    showWindow();
    return layout;
  }
  // Drags a handle by `dx`, in steps, in the layout's coordinates.
  void dragHandle(HbThreePaneLayout* layout, bool sidebar, double dx) {
    // The ASSERT below leaves only this helper, not the calling test, so a missing handle shows up
    // as a failure here and then in the caller's own checks.
    QWidget* handle = sidebar ? layout->sidebarHandle() : layout->inspectorHandle();
    ASSERT_TRUE(handle);
    // Taken before the press, in layout coordinates, because the handle travels with its pane.
    // Each step is mapped back into the handle's coordinates at that moment; fixed handle
    // coordinates would count the handle's own movement twice.
    const QPoint start = handle->mapTo(layout, QPoint(4, 100));
    ui::press(handle, QPoint(4, 100));
    for (int i = 1; i <= 4; ++i) {
      // The int cast drops the fraction: a dx of -109 moves to -27, -54, -81 and then -109. The
      // last step and the release land on the same point.
      const QPoint at = start + QPoint(int(dx * i / 4), 0);
      ui::moveHeld(handle, handle->mapFrom(layout, at));
    }
    ui::release(handle, handle->mapFrom(layout, start + QPoint(int(dx), 0)));
  }
  std::vector<bool> sidebarVisible;
  std::vector<double> sidebarWidths, inspectorWidths;
};

// With default params the inspector is fully shown at 1100 px and leaves at 1099, so the threshold
// itself counts as wide. The move takes 180 ms; at 90 ms the reveal must lie strictly between 0
// and 1, and the handle is back once it reaches 1.
TEST_F(HbThreePaneTest, InspectorFollowsTheWideThreshold) {
  auto* layout = makeLayout(1100);
  EXPECT_EQ(layout->inspectorReveal(), 1);
  layout->resize(1099, 600);
  QApplication::processEvents();
  EXPECT_TRUE(layout->isAnimating());
  EXPECT_FALSE(layout->inspectorHandle()) << "no handle while the pane moves";
  advance(180);
  EXPECT_EQ(layout->inspectorReveal(), 0);
  EXPECT_FALSE(layout->inspectorPane()->isVisible());
  layout->resize(1100, 600);
  QApplication::processEvents();
  advance(90);
  EXPECT_GT(layout->inspectorReveal(), 0);
  EXPECT_LT(layout->inspectorReveal(), 1);
  advance(90);
  EXPECT_EQ(layout->inspectorReveal(), 1);
  EXPECT_TRUE(layout->inspectorHandle());
}

TEST_F(HbThreePaneTest, BothWideAt1100GiveWayInspectorFirst) {
  // Both panes ask for 480 px. The inspector ends 200 px below that at 280 and the sidebar 142 px
  // below at 338, which leaves 482 px of the 1100 for the rest, just above the 480 in the params.
  auto* layout = makeLayout(1100, {480, 480, true, true, 480, 1100});
  EXPECT_EQ(layout->sidebarPane()->width(), 338);
  EXPECT_EQ(layout->inspectorPane()->width(), 280);
  EXPECT_TRUE(sidebarWidths.empty()) << "narrowed widths are only shown";
}

TEST_F(HbThreePaneTest, DraggingTheSidebarTo151CollapsesIt) {
  auto* layout = makeLayout(1400, {260, 320, true, true, 480, 1100});
  // The drag is 151 - 260 = -109 px, which takes the 260 px sidebar down to 151. One false must be
  // reported, and the owner's answer through setParams must not cause a second report.
  dragHandle(layout, true, 151 - 260);
  EXPECT_EQ(sidebarVisible, std::vector<bool>{false});
  EXPECT_TRUE(sidebarWidths.empty()) << "a collapsing drag reports no width";
  // The pane stays visible while it slides away, so it is looked at only after the full 180 ms.
  advance(180);
  EXPECT_FALSE(layout->sidebarPane()->isVisible());
}

TEST_F(HbThreePaneTest, DraggingTheInspectorTowardTheCentreWidensIt) {
  auto* layout = makeLayout(1400, {260, 320, true, true, 480, 1100});
  // The inspector is on the right, so a negative dx, toward the centre, widens it: 320 + 40 = 360.
  // One report is expected for the whole drag, not one for each of its four steps.
  dragHandle(layout, false, -40);
  EXPECT_EQ(inspectorWidths, std::vector<double>{360});
  EXPECT_EQ(layout->inspectorPane()->width(), 360) << "the dragged width stays until the owner sends another";
}

// The clock is not advanced here. Reveal, handle and width must all be final as soon as setParams
// returns, where an animated change would still be at its start.
TEST_F(HbThreePaneTest, ReducedMotionShowsPanesAtOnceWithTheirHandles) {
  quillon::setAnimationsOff(true);
  auto* layout = makeLayout(1400, {260, 320, false, true, 480, 1100});
  EXPECT_FALSE(layout->sidebarPane()->isVisible());
  auto p = layout->params();
  p.sidebarVisible = true;
  layout->setParams(p);
  EXPECT_EQ(layout->sidebarReveal(), 1);
  EXPECT_TRUE(layout->sidebarHandle());
  EXPECT_EQ(layout->sidebarPane()->width(), 260);
}

TEST_F(HbPagePiecesTest, AHorizontalScrollbarRunsItsThumbAlongItsWidthFromTheReadingSide) {
  auto* bar = new HbScrollbar(Qt::Horizontal, window());
  // The content is the range plus one page, 600 + 200 = 800, so the thumb takes 200 / 800 of the
  // 200 px track.
  bar->setRange(0, 600);
  bar->setPageStep(200);
  bar->setGeometry(0, 0, 200, 12);
  showWindow();
  EXPECT_EQ(bar->height(), HbScrollbar::kThickness + 2 * HbScrollbar::kCrossMargin);
  // A quarter of the content is in view: a 50 px thumb that runs over the other 150.
  EXPECT_EQ(bar->thumbRect(), QRectF(0, HbScrollbar::kCrossMargin, 50, HbScrollbar::kThickness));
  bar->setValue(600);
  EXPECT_EQ(bar->thumbRect().left(), 150);
  // Right to left mirrors the track: the end of the range puts the thumb at 0 and the start puts
  // it at 150, the reverse of the two places above.
  bar->setLayoutDirection(Qt::RightToLeft);
  EXPECT_EQ(bar->thumbRect().left(), 0);
  bar->setValue(0);
  EXPECT_EQ(bar->thumbRect().left(), 150);
}

TEST_F(HbPagePiecesTest, ScrollbarFadesAfterScrollingAndNotAtAllWithReducedMotion) {
  auto* bar = new HbScrollbar(window());
  bar->setRange(0, 1000);
  bar->setPageStep(200);
  bar->setGeometry(0, 0, 12, 200);
  showWindow();
  // Setting the range and page step does not count as scrolling, so the thumb starts out hidden.
  EXPECT_EQ(bar->thumbOpacity(), 0);
  bar->setValue(100);
  advance(300);
  EXPECT_EQ(bar->thumbOpacity(), 1);
  // The proportional length would be 200 / 1200 of 200 px, about 33 px, and the thumb may not be
  // shorter than kMinThumb.
  EXPECT_GE(bar->thumbRect().height(), HbScrollbar::kMinThumb);
  advance(1700);  // 2 s after the scroll the fade starts
  EXPECT_EQ(bar->thumbOpacity(), 1);
  // Measured from the scroll: still opaque at 2000 ms, part way at 2150 and gone at 2300. With
  // animations off the thumb is opaque at once and gone at 2000 ms, with no fade in between.
  advance(150);
  EXPECT_GT(bar->thumbOpacity(), 0);
  EXPECT_LT(bar->thumbOpacity(), 1);
  advance(150);
  EXPECT_EQ(bar->thumbOpacity(), 0);
  quillon::setAnimationsOff(true);
  bar->setValue(200);
  EXPECT_EQ(bar->thumbOpacity(), 1);
  advance(2000);
  EXPECT_EQ(bar->thumbOpacity(), 0);
}

TEST_F(HbPagePiecesTest, FormRowStacksBelow440AndEmptyStateStaysNarrow) {
  auto* control = new QWidget;
  control->setMinimumSize(120, 32);
  auto* row = new HbFormRow("Theme", QString("Light or dark"), control, 220, false, window());
  // The row gets the height it asks for at this width. Stacking makes it taller, so a fixed height
  // would not suit both arrangements.
  row->setGeometry(0, 0, 439, row->heightForWidth(439));
  showWindow();
  EXPECT_EQ(row->arrangement(), HbFormRowArrangement::stacked);
  EXPECT_GT(control->y(), row->labelColumn()->geometry().bottom());
  row->setGeometry(0, 0, 440, row->heightForWidth(440));
  EXPECT_EQ(row->arrangement(), HbFormRowArrangement::labelColumn);
  // The control starts after the 220 px label column and a gap of 16 px.
  EXPECT_EQ(control->x(), 220 + 16);

  auto* empty = new HbEmptyState("No songs yet", std::nullopt, quillon::QlIcons::musicNote, {}, window());
  empty->setGeometry(0, 0, 640, 400);
  empty->show();
  EXPECT_LE(empty->content()->width(), 400);

  auto* skeleton = new HbSkeletonList(8, window());
  // Of the 340 px, 40 go to the icon side, and 0.72 * 300 = 216. Eight rows of 28 px fill the
  // height, and the seventh row has the same width as the first.
  skeleton->setGeometry(0, 0, 300 + 40, 8 * 28);
  skeleton->show();
  const auto blocks = skeleton->textBlocks();
  ASSERT_EQ(blocks.size(), 8u);
  EXPECT_EQ(blocks[0]->width(), 216);  // 0.72 of the 300 px left beside the icon
  EXPECT_EQ(blocks[6]->width(), blocks[0]->width());
}

// A value that wraps (the storage figures of the library settings) makes its
// row as tall as its lines at the width the row gives it, in every arrangement.
TEST_F(HbPagePiecesTest, AFormRowIsAsTallAsItsWrappedValue) {
  struct Case {
    const char* name;
    int width;
    bool trailing;
    HbFormRowArrangement arrangement;
  };
  const Case cases[] = {
      {"stacked", 300, false, HbFormRowArrangement::stacked},
      {"beside the label", 520, false, HbFormRowArrangement::labelColumn},
      {"at the trailing edge", 520, true, HbFormRowArrangement::trailing},
  };
  showWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* value =
        new HbTextBlock("12.4 GB of songs, 310 MB of artwork and 2.1 GB of downloads kept for offline",
                        quillon::bodyTextStyle, 2);
    auto* row = new HbFormRow("Storage used", std::nullopt, value, 220, c.trailing, window());
    row->setGeometry(0, 0, c.width, row->heightForWidth(c.width));
    row->show();
    ASSERT_EQ(row->arrangement(), c.arrangement);
    // Exactly two lines are required first. If the text fitted on one line, the height check below
    // would pass without testing wrapping.
    ASSERT_EQ(value->linesAt(value->width()).size(), 2);
    EXPECT_EQ(value->height(), value->heightForWidth(value->width()));
    EXPECT_GE(value->y(), HbFormRow::kPadV);
    // QRect::bottom() is the last pixel inside the rectangle, so one is added to get the edge to
    // compare with the padding.
    EXPECT_LE(value->geometry().bottom() + 1, row->height() - HbFormRow::kPadV);
    delete row;
  }
}

// A text block's preferred size is one unwrapped line, so at its preferred
// width it asks for the height it says it prefers.
TEST_F(HbPagePiecesTest, ATextBlockAgreesWithItselfAtItsPreferredWidth) {
  showWindow();
  for (const char* text : {"", "Storage used", "12.4 GB of songs and 310 MB of artwork"}) {
    // The empty text and a line count of 0 are included because the hint and heightForWidth must
    // agree there too.
    for (int lines : {0, 2, 3}) {
      HbTextBlock block(text, quillon::bodyTextStyle, lines, window());
      const QSize hint = block.sizeHint();
      EXPECT_EQ(block.heightForWidth(hint.width()), hint.height()) << text << " " << lines;
    }
  }
}

}  // namespace
