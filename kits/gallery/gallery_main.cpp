// The kit gallery: every control of the two kits on one page.
//
//   velodia_kit_gallery [--scheme light|dark|contrast] [--rtl] [--screenshot out.png] [--accessibility]
//                       [--page controls|lists|shortcuts|forms|dialog|confirm|about|settings]
//
// The "forms" page and the dialog pages show the text fields, selects, tabs
// and status bar; "dialog", "confirm", "about" and "settings" open that
// dialog over them.
//
// With --screenshot it paints the page once (a few controls held in their
// hover, focus and tooltip states) and writes it as a PNG instead of opening
// an interactive window. With --accessibility it prints the accessibility
// tree that screen readers get (through Qt's AT-SPI bridge) and quits.

#include "kits/gallery/gallery_lists.h"
#include "kits/gallery/gallery_pages.h"
#include "kits/harbeck/hb_action_tile.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_count_badge.h"
#include "kits/harbeck/hb_focus_highlight.h"
#include "kits/harbeck/hb_header_bar.h"
#include "kits/harbeck/hb_icon_button.h"
#include "kits/harbeck/hb_shimmer.h"
#include "kits/harbeck/hb_shortcut_label.h"
#include "kits/harbeck/hb_slider.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_toaster.h"
#include "kits/harbeck/hb_toggle_rows.h"
#include "kits/harbeck/hb_tooltip.h"
#include "kits/quillon/ql_app_theme.h"
#include "kits/quillon/ql_checkbox.h"
#include "kits/quillon/ql_made_in_badge.h"
#include "kits/quillon/ql_switch.h"
#include "kits/quillon/ql_typography.h"

#include "app/core/clock.h"

#include <QAccessible>
#include <QApplication>
#include <QCommandLineParser>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMetaEnum>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

using namespace harbeck;
using namespace quillon;

namespace {

// Runs the gallery program: it reads the options, applies a colour scheme, then builds one page
// and shows, prints or photographs it. The lists and shortcuts pages are handed over to
// runListsGallery, which gets the tree printer as a callback. For the rest, main builds the
// controls page itself, and hides it behind the forms page when another name is given. The theme
// is applied before the first widget is made, and the hover and focus states are set only after
// the window is shown and laid out. The example controls keep no separate model: their handlers
// write the reported value back into the control.
QWidget* caption(const QString& text) {
  return new HbTextBlock(text, captionTextStyle, 1);
}

// Adds a caption and an empty horizontal layout below it. The page layout owns the result, so
// callers only fill it and must not delete it. They finish with addStretch(), which keeps the
// controls together at the leading edge.
QHBoxLayout* row(QVBoxLayout* page, const QString& title) {
  page->addSpacing(10);
  page->addWidget(caption(title));
  auto* r = new QHBoxLayout;
  r->setSpacing(10);
  page->addLayout(r);
  return r;
}

// Holds a control in its hovered look for the screenshot.
void hoverFor(QWidget* w) {
  // The centre is given in widget, window and screen coordinates, so the widget must already have
  // its final size and place. A slider 96 pixels wide is entered at x = 48.
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QEnterEvent event(at, w->mapTo(w->window(), at), w->mapToGlobal(at));
  QApplication::sendEvent(w, &event);
}

// Joins the set flags in a fixed order, which keeps printed trees easy to compare. "checked" or
// "unchecked" appears only for something that can be checked: a focusable, ticked box gives
// "focusable checked". With no flag set the text is empty and the tree shows [].
QString stateText(const QAccessible::State& s) {
  QStringList parts;
  if (s.disabled) parts << "disabled";
  if (s.focusable) parts << "focusable";
  if (s.checkable) parts << (s.checked ? "checked" : "unchecked");
  if (s.selected) parts << "selected";
  if (s.invisible) parts << "invisible";
  return parts.join(' ');
}

// Prints a node before its children, one line each, with two spaces for each level: depth 3 starts
// with six. A null node ends that branch quietly, which also covers a window without an accessible
// interface.
void printTree(QAccessibleInterface* node, int depth) {
  if (!node) return;
  const QString value = node->text(QAccessible::Value);
  QStringList actions;
  // The action interface is optional; without it the list stays empty and the "actions:" part is
  // left off the line.
  if (auto* a = node->actionInterface()) actions = a->actionNames();
  // The converted strings are temporaries that last until this whole statement ends, so printf can
  // use their pointers. Moving one into a pointer variable before the call would leave it
  // dangling. A node named Volume with the value 60% prints as: role, "Volume" = 60%, then its
  // state in brackets.
  std::printf(
      "%s%s \"%s\"%s [%s]%s\n", QByteArray(depth * 2, ' ').constData(),
      QAccessible::staticMetaObject.enumerator(QAccessible::staticMetaObject.indexOfEnumerator("Role"))
          .valueToKey(node->role()),
      qUtf8Printable(node->text(QAccessible::Name)), value.isEmpty() ? "" : qUtf8Printable(" = " + value),
      qUtf8Printable(stateText(node->state())),
      actions.isEmpty() ? "" : qUtf8Printable(" actions: " + actions.join(", ")));
  for (int i = 0; i < node->childCount(); ++i) printTree(node->child(i), depth + 1);
}

// Gives the header bar a window object to talk to; dragging or double clicking the bar has no
// effect in the gallery.
struct GalleryWindow : HbTitleBarWindow {
  bool hasNativeWindow() const override { return false; }
  void performTitleBarDoubleClick() override {}
  void startWindowDrag() override {}
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  const QCommandLineOption schemeOption("scheme", "light, dark or contrast", "scheme", "light");
  const QCommandLineOption rtlOption("rtl", "lay the page out right to left");
  const QCommandLineOption shotOption("screenshot", "write the page to a PNG and quit", "file");
  const QCommandLineOption treeOption("accessibility", "print the accessibility tree and quit");
  const QCommandLineOption pageOption(
      "page", "controls, lists, shortcuts, forms, dialog, confirm, about or settings", "page", "controls");
  parser.addOptions({schemeOption, rtlOption, shotOption, treeOption, pageOption});
  // Handles --help and unknown options itself by ending the program, so the code below sees only
  // options that were parsed.
  parser.process(app);

  const QString scheme = parser.value(schemeOption);
  prepareFontFamily(QlFontFamily::notoSans);
  if (scheme == "contrast") {
    // The same scheme is given for both brightnesses, so the contrast look doesn't depend on light
    // or dark. It is set before the theme is made, because defaultThemeForFont is told only the
    // font.
    setDefaultSchemes(highContrastScheme(), highContrastScheme());
    applyApplicationTheme(defaultThemeForFont(QlFontFamily::notoSans));
  } else {
    // Only "dark" is tested for, so an unknown scheme name gives the light one without an error.
    const bool dark = scheme == "dark";
    applyApplicationTheme(themeForFont(dark ? QlBrightness::dark : QlBrightness::light,
                                       QlFontFamily::notoSans,
                                       dark ? standardDarkScheme() : standardLightScheme()));
  }

  // Leaves before a window is built here, as the lists page makes its own. printTree is local to
  // this file and is therefore passed in as a function. For "shortcuts" the same page opens with
  // the sheet over it.
  if (parser.value(pageOption) == "lists" || parser.value(pageOption) == "shortcuts")
    return runListsGallery(
        app, parser.isSet(rtlOption), parser.isSet(treeOption), parser.value(shotOption),
        [](QWidget* w) { printTree(QAccessible::queryAccessibleInterface(w), 0); },
        parser.value(pageOption) == "shortcuts");

  QWidget window;
  window.setWindowTitle("Velodia kit gallery");
  if (parser.isSet(rtlOption)) window.setLayoutDirection(Qt::RightToLeft);
  window.setAutoFillBackground(true);
  auto* outer = new QVBoxLayout(&window);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  GalleryWindow titleBarWindow;
  HbToaster toaster;
  // The toasts shown further down, and the one from the button, are all attached to this window.
  QWidget* toastContext = &window;

  auto* badge = new HbCountBadge(42);
  auto* settings = new HbIconButton(QlIcons::settings2, "Settings", [] {});
  settings->setShortcut(PrimaryShortcut::of(Qt::Key_Comma));
  auto* header = new HbHeaderBar(
      new HbTextBlock("Kit gallery — a header bar title long enough to be cut short at the end, because the "
                      "bar gives it only the width that its neighbours leave it on the right",
                      headingTextStyle, 1),
      {new HbIconButton(QlIcons::panelLeft, "Show sidebar", [] {})}, {badge, settings}, &titleBarWindow);
  header->setObjectName("gallery-header");
  outer->addWidget(header);

  auto* body = new QWidget;
  auto* page = new QVBoxLayout(body);
  page->setContentsMargins(24, 8, 24, 24);
  page->setSpacing(6);
  outer->addWidget(body, 1);

  // Buttons
  auto* buttons =
      row(page, "Buttons: primary, secondary, text, default, disabled, hovered, focused, cut short");
  buttons->addWidget(new HbButton(
      "Save", [] {}, HbButtonKind::primary));
  buttons->addWidget(new HbButton(
      "Cancel", [] {}, HbButtonKind::secondary));
  buttons->addWidget(new HbButton(
      "Learn more", [] {}, HbButtonKind::text));
  auto* byDefault = HbButton::fromAction({"Delete", [] {}, HbButtonKind::secondary, true});
  buttons->addWidget(byDefault);
  // These three have an empty handler instead of one that does nothing, and that is what makes
  // them the disabled examples: there is no call to setEnabled. The Repeat button and the
  // "Disabled, checked" row below work the same way.
  buttons->addWidget(new HbButton("Disabled", {}, HbButtonKind::primary));
  buttons->addWidget(new HbButton("Disabled", {}, HbButtonKind::secondary));
  buttons->addWidget(new HbButton("Disabled", {}, HbButtonKind::text));
  auto* hovered = new HbButton(
      "Hovered", [] {}, HbButtonKind::secondary);
  buttons->addWidget(hovered);
  auto* focused = new HbButton(
      "Focused", [] {}, HbButtonKind::secondary);
  focused->setObjectName("gallery-focused");
  buttons->addWidget(focused);
  auto* cut = new HbButton(
      "Move the selected songs to the Trash", [] {}, HbButtonKind::secondary);
  // Narrower than the label needs, so that the text is cut short.
  cut->setMaximumWidth(150);
  buttons->addWidget(cut);
  auto* withIcon = new HbButton(
      "Add folder", [] {}, HbButtonKind::primary);
  withIcon->setLeadingIcon(QlIcons::folderPlus);
  buttons->addWidget(withIcon);
  buttons->addStretch();

  // Icon buttons and action tiles
  auto* icons = row(page, "Icon buttons (normal, selected, disabled, hovered with tooltip) and action tiles");
  auto* close = new HbIconButton(QlIcons::close, "Close", [] {});
  icons->addWidget(close);
  auto* selected = new HbIconButton(QlIcons::shuffle, "Shuffle", [] {});
  selected->setSelected(true);
  icons->addWidget(selected);
  icons->addWidget(new HbIconButton(QlIcons::repeat, "Repeat", {}));
  auto* tipped = new HbIconButton(QlIcons::search, "Search", [] {});
  tipped->setShortcut(PrimaryShortcut::of(Qt::Key_F));
  icons->addWidget(tipped);
  icons->addSpacing(24);
  auto* tile = new HbActionTile(QlIcons::folder, "Add a folder", std::nullopt, [] {});
  tile->setFixedWidth(220);
  icons->addWidget(tile);
  auto* tile2 = new HbActionTile(QlIcons::cloudStorageUpload, "Back up now",
                                 QString("Copies new songs to your account"), [] {});
  tile2->setFixedWidth(260);
  icons->addWidget(tile2);
  icons->addStretch();

  // Toggle rows
  auto* toggles = row(page, "Checkbox rows, switch rows, theming-kit checkbox and switch");
  // Writes the reported value back into the row, so a click is seen to flip it, and returns the
  // row so that the call fits inside addWidget. The handler holds a pointer to the row that stores
  // it, so the two go away together.
  const auto flipping = [](HbCheckboxRow* r) {
    r->setOnChanged([r](bool v) { r->setValue(v); });
    return r;
  };
  toggles->addWidget(flipping(new HbCheckboxRow(true, {}, QString("Show song counts"))));
  toggles->addWidget(flipping(new HbCheckboxRow(false, {}, QString("Play on mobile data"))));
  toggles->addWidget(new HbCheckboxRow(true, {}, QString("Disabled, checked")));
  auto* longRow = flipping(new HbCheckboxRow(
      false, {}, QString("A checkbox label that runs long enough to wrap onto a second line and then stop")));
  longRow->setFixedWidth(220);
  toggles->addWidget(longRow);
  auto* switchOn = new HbSwitchRow(true, {}, "Backup");
  // The same write-back as flipping, spelled out because that helper takes only checkbox rows.
  switchOn->setOnChanged([switchOn](bool v) { switchOn->setValue(v); });
  toggles->addWidget(switchOn);
  auto* switchOff = new HbSwitchRow(false, {}, "Downloads");
  switchOff->setOnChanged([switchOff](bool v) { switchOff->setValue(v); });
  toggles->addWidget(switchOff);
  auto* plainBox = new QlCheckbox;
  plainBox->setValue(true);
  toggles->addWidget(plainBox);
  auto* plainSwitch = new QlSwitch(QlSwitchSize::regular);
  plainSwitch->setValue(true);
  toggles->addWidget(plainSwitch);
  toggles->addStretch();

  // Sliders, with the value texts screen readers get from the transport.
  const auto percentText = [](double v) -> QString { return QString::number(qRound(v * 100)) + "%"; };
  // Formats whole seconds, dropping the fraction: 80 s gives "1:20" and 5 s gives "0:05", with the
  // seconds padded to two digits. There is no hours part, so 3600 s reads "60:00".
  const auto minutesText = [](HbMicros p) -> QString {
    const qint64 s = p.count() / 1'000'000;
    return QString::number(s / 60) + ":" + QString::number(s % 60).rightJustified(2, '0');
  };
  auto* sliders = row(page, "Volume slider, position slider, position without a song, hovered volume");
  auto* volume = new HbSlider;
  volume->setObjectName("transport-volume");
  volume->setFixedWidth(96);
  volume->setValue(0.6);
  volume->setLabel("Volume");
  // The text is rounded, not cut: 0.29 * 100 comes out just under 29 in floating point, and would
  // read 28% without qRound.
  volume->setValueText(percentText);
  volume->setOnChanged([volume](double v) { volume->setValue(v); });
  sliders->addWidget(volume);
  auto* position = new HbMediaSlider;
  position->setObjectName("transport-position");
  position->setLabel("Position");
  position->setPositionText(minutesText);
  position->setFixedWidth(320);
  // A song of 215 s at 80 s, so the handle stands about 37% along and the texts are "1:20" for the
  // position and "3:35" for the full length.
  position->setDuration(std::chrono::seconds(215));
  position->setPosition(std::chrono::seconds(80));
  position->setOnSeek([position](HbMicros p) { position->setPosition(p); });
  sliders->addWidget(position);
  // Gets no duration, position or seek handler, which is how the slider looks when no song is
  // loaded.
  auto* empty = new HbMediaSlider;
  empty->setLabel("Position, no song");
  empty->setPositionText(minutesText);
  empty->setFixedWidth(200);
  sliders->addWidget(empty);
  // Kept in a variable because the screenshot code sends it a hover event later.
  auto* hoveredVolume = new HbSlider;
  hoveredVolume->setFixedWidth(96);
  hoveredVolume->setValue(0.3);
  hoveredVolume->setLabel("Volume, hovered");
  hoveredVolume->setValueText(percentText);
  hoveredVolume->setOnChanged([hoveredVolume](double v) { hoveredVolume->setValue(v); });
  sliders->addWidget(hoveredVolume);
  sliders->addStretch();

  // Badges, labels, skeleton
  auto* misc = row(page, "Count badges, shortcut labels, made-in badge, loading skeleton");
  // Covers zero, a single digit and both sides of the step from three digits to four.
  for (qint64 n : {0, 7, 999, 1000}) misc->addWidget(new HbCountBadge(n));
  misc->addSpacing(16);
  misc->addWidget(new HbShortcutLabel(PrimaryShortcut::of(Qt::Key_W, true)));
  misc->addWidget(new HbShortcutLabel(PrimaryShortcut{{Qt::Key_Delete}, {Qt::Key_Delete}}));
  misc->addSpacing(16);
  misc->addWidget(new QlMadeInBadge("Made with care in " + kBrazilFlagEmoji));
  misc->addSpacing(16);
  auto* shimmer = new HbShimmer("Loading songs");
  // Giving the layout the shimmer as its parent makes the two blocks children of the shimmer. They
  // are 180 and 120 pixels wide, so both fit in its fixed width of 200.
  auto* blocks = new QVBoxLayout(shimmer);
  blocks->setContentsMargins(0, 0, 0, 0);
  blocks->addWidget(new HbShimmerBlock(180, 12));
  blocks->addWidget(new HbShimmerBlock(120, 12));
  shimmer->setFixedWidth(200);
  misc->addWidget(shimmer);
  misc->addStretch();

  // Takes up the spare height, which pushes the toast row added after it to the bottom of the
  // page.
  page->addStretch(1);

  auto* toastRow = row(page, "Toasts (lower right)");
  // The handler refers to toaster and toastContext by reference; both are locals of main, which
  // stays on the stack while app.exec() runs.
  toastRow->addWidget(
      new HbButton("Show a toast", [&] { toaster.showToast(toastContext, "Playlist created"); }));
  toastRow->addStretch();

  const QString pageName = parser.value(pageOption);
  const bool controlsPage = pageName == "controls";
  // A name other than "controls" leads here, including an unknown one. The controls are hidden,
  // not deleted, so the pointers used for the screenshot stay valid. The header remains on top in
  // both cases.
  if (!controlsPage) {
    body->hide();
    outer->addWidget(buildGalleryFormsPage(), 1);
  }

  window.resize(1280, 860);
  window.show();
  // Runs after show(), so a dialog opens over a window that is already there. "forms" is passed on
  // too, although it names a page and not a dialog.
  if (!controlsPage) openGalleryDialog(pageName, &window);

  // Three toasts follow each other at once, to show them stacked: a success, one with a handler
  // attached, and an error long enough to need several lines.
  if (controlsPage) toaster.showToast(toastContext, "Added 12 songs to the library.", HbToastKind::success);
  if (controlsPage)
    toaster.showToast(toastContext, "3 songs moved to the Trash.", HbToastKind::info, std::nullopt, [] {});
  if (controlsPage)
    toaster.showToast(
        toastContext,
        "Couldn't read the folder “Music from the old laptop”: the drive was unplugged while the "
        "library was being read. Plug it in again and the next read picks it up.",
        HbToastKind::error);

  // Comes before the screenshot test, so with both options the tree is printed and no picture is
  // written. The pending events run first, so that the layout is done.
  if (parser.isSet(treeOption)) {
    QApplication::processEvents();
    printTree(QAccessible::queryAccessibleInterface(&window), 0);
    return 0;
  }
  if (!parser.isSet(shotOption)) return app.exec();

  // Held states for the picture: a hovered button and slider, a focused
  // button with its ring, and a tooltip.
  QApplication::processEvents();
  // Must come after the event processing above, since hoverFor reads sizes and positions that the
  // layout sets.
  hoverFor(hovered);
  hoverFor(hoveredVolume);
  // The window is made active before the focus is set, because a widget has the keyboard focus
  // only while its window is active.
  window.activateWindow();
  QApplication::setActiveWindow(&window);  // no window manager runs under Xvfb
  if (controlsPage) {
    focused->setFocus();
    // Starts the tooltip's wait, which then has to end within the 900 ms before the picture is
    // taken.
    hoverFor(tipped);
  } else {
    holdGalleryFormsStates(pageName);
  }
  // Makes the focus ring show although no key was pressed; the focus was set from code.
  HbFocusHighlight::instance().setVisible(true);
  const QString file = parser.value(shotOption);
  // Let the state changes and the tooltip's wait run out on the real clock.
  QTimer::singleShot(900, [&] {
    // Writes the window with its child widgets to the file. save() returns false when the file
    // can't be written, and the program then ends with code 1, so a script can tell.
    const bool ok = window.grab().save(file);
    app.exit(ok ? 0 : 1);
  });
  return app.exec();
}
