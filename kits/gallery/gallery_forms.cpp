// The gallery's pages of text entry, choices, tabs, status bar and dialogs.

#include "kits/gallery/gallery_pages.h"

#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_focus_highlight.h"
#include "kits/harbeck/hb_select.h"
#include "kits/harbeck/hb_settings_layout.h"
#include "kits/harbeck/hb_status_bar.h"
#include "kits/harbeck/hb_tabs.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_text_field.h"
#include "kits/harbeck/hb_toggle_rows.h"
#include "kits/quillon/ql_icon.h"
#include "kits/quillon/ql_typography.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace harbeck;
using namespace quillon;

namespace {

QWidget* galleryCaption(const QString& text) {
  return new HbTextBlock(text, captionTextStyle, 1);
}

// Adds a captioned row to the page and returns its layout for the caller to fill. The page's
// layout owns the row, so callers must not delete it.
QHBoxLayout* galleryRow(QVBoxLayout* page, const QString& title) {
  page->addSpacing(10);
  page->addWidget(galleryCaption(title));
  auto* r = new QHBoxLayout;
  r->setSpacing(12);
  page->addLayout(r);
  return r;
}

HbTextField* galleryField(const QString& placeholder, const QString& text = {}) {
  auto* f = new HbTextField;
  f->setPlaceholder(placeholder);
  // The placeholder doubles as the accessible label, so the field keeps a name once text hides the
  // placeholder.
  f->setSemanticsLabel(placeholder);
  f->setText(text);
  // A default width for the row; the digits field sets its own 100 afterwards.
  f->setFixedWidth(200);
  return f;
}

// The numbers are the values that the selects pass as their choice, so 1 means "Dark" and 2 means
// "System". Renumbering them changes what each sample shows.
std::vector<HbSelectOption> themeOptions() {
  return {{0, "Light"}, {1, "Dark"}, {2, "System"}, {3, "Scheduled"}};
}

// Takes the colour halfway between background and text at 30 percent opacity, so it follows the
// theme: white with black text gives a translucent mid grey.
QlColor galleryBarrier(const QWidget* w) {
  const auto& s = kitThemeOf(w);
  return lerp(s.background, s.text, 0.5).withAlpha(0.3);
}

// The widgets that holdGalleryFormsStates() puts into a live state. The pointers own nothing and
// are null until the page or dialog in question is built, so the widgets must still exist when
// that function runs.
struct FormsState {
  HbInlineEditable* editing = nullptr;
  QWidget* dialogField = nullptr;
  HbSelect* dialogSelect = nullptr;
};

// One state for the whole process, made on first use. The page builder and openGalleryDialog()
// write to it and holdGalleryFormsStates() reads it.
FormsState& formsState() {
  static FormsState state;
  return state;
}

}  // namespace

// Builds one row per kind of control, each in several fixed states. The callbacks do nothing,
// since the page only shows how the controls look. The returned widget has no parent yet, so the
// caller takes it over.
QWidget* buildGalleryFormsPage() {
  auto* body = new QWidget;
  auto* page = new QVBoxLayout(body);
  page->setContentsMargins(24, 8, 24, 24);
  page->setSpacing(6);
  FormsState& state = formsState();

  auto* fields = galleryRow(
      page, "Text fields: placeholder, text, error, disabled, digits only (4); focused in the dialog page");
  fields->addWidget(galleryField("Playlist name"));
  fields->addWidget(galleryField("Playlist name", "Road trip"));
  auto* error = galleryField("Port", "99999");
  // The error is set by hand; nothing here checks the number. 99999 is chosen to fit the message,
  // being above 65535.
  error->setErrorText(QString("Enter a port between 1 and 65535."));
  fields->addWidget(error, 0, Qt::AlignTop);
  auto* disabled = galleryField("Disabled", "Can't touch this");
  disabled->setEnabled(false);
  fields->addWidget(disabled);
  auto* digits = galleryField("Code");
  digits->setInputFilters({true, 4});
  digits->setFixedWidth(100);
  fields->addWidget(digits);
  fields->addStretch();

  auto* searches =
      galleryRow(page,
                 "Search fields: empty with its shortcut, with text and the clear button; inline "
                 "editing: text, empty, editing");
  auto* emptySearch = new HbSearchField;
  emptySearch->setPlaceholder("Search songs");
  emptySearch->setShortcut(PrimaryShortcut::of(Qt::Key_F));
  emptySearch->setFixedWidth(220);
  searches->addWidget(emptySearch);
  auto* fullSearch = new HbSearchField;
  fullSearch->setPlaceholder("Search songs");
  fullSearch->setShortcut(PrimaryShortcut::of(Qt::Key_F));
  fullSearch->setText("blue in green");
  fullSearch->setFixedWidth(220);
  searches->addWidget(fullSearch);
  searches->addSpacing(24);
  // The second, null string gives the sample of an inline editor without text.
  for (const QString& v : {QString("Late night mix"), QString()}) {
    auto* inline_ = new HbInlineEditable(
        v, [](const QString&) {}, headingTextStyle);
    inline_->setSemanticsLabel("Playlist name");
    inline_->setFixedWidth(180);
    searches->addWidget(inline_);
  }
  auto* renaming = new HbInlineEditable(
      "Sunday morning", [](const QString&) {}, headingTextStyle);
  renaming->setSemanticsLabel("Playlist name");
  renaming->setFixedWidth(180);
  // Only remembered here; editing begins in holdGalleryFormsStates(), so the page has to be built
  // before that call.
  state.editing = renaming;
  searches->addWidget(renaming);
  searches->addStretch();

  auto* selects = galleryRow(page, "Selects: chosen, nothing chosen, disabled; open in the settings page");
  auto* open = new HbSelect(
      1, themeOptions(), [](const QVariant&) {}, "Theme");
  // Gives this one select a name by which it can be looked up in the widget tree.
  open->setObjectName("gallery-select");
  open->setFixedWidth(180);
  selects->addWidget(open, 0, Qt::AlignTop);
  // 9 matches no option in themeOptions(), which is what produces the sample with nothing chosen.
  auto* none = new HbSelect(
      9, themeOptions(), [](const QVariant&) {}, "Theme");
  none->setFixedWidth(180);
  selects->addWidget(none, 0, Qt::AlignTop);
  // The empty callback is what sets the disabled sample apart; the other selects pass a lambda
  // that does nothing.
  auto* off = new HbSelect(0, themeOptions(), {}, "Theme");
  off->setFixedWidth(180);
  selects->addWidget(off, 0, Qt::AlignTop);
  selects->addStretch();

  auto* tabsRow = galleryRow(page, "Tabs: full labels; compact (labels do not fit); a tabbed panel");
  const std::vector<HbTabSegment> segments{
      {"Details", QlIcons::info}, {"Lyrics", QlIcons::notes}, {"Up Next", QlIcons::queue}};
  // The same three segments are used at 300 and 170 pixels: the first width has room for the
  // labels, the second forces the compact form. Longer labels would need new widths to keep that
  // contrast.
  auto* wide = new HbSegmentedTabs(segments, 0, [](int) {});
  wide->setFixedSize(300, 32);
  tabsRow->addWidget(wide, 0, Qt::AlignBottom);
  auto* narrow = new HbSegmentedTabs(segments, 1, [](int) {});
  narrow->setFixedSize(170, 32);
  tabsRow->addWidget(narrow, 0, Qt::AlignBottom);
  auto* panelBody = new HbTextBlock("The panel's content goes here.", bodyTextStyle, 0);
  panelBody->setContentsMargins(12, 12, 12, 12);
  auto* panel = new HbTabbedPanel(
      segments, 2, [](int) {}, [] {}, panelBody);
  panel->setFixedSize(320, 110);
  tabsRow->addWidget(panel);
  tabsRow->addStretch();

  // Takes up the spare height, so the status bar stays at the bottom of the page.
  page->addStretch(1);
  page->addWidget(
      galleryCaption("Status bar: entries with icons and dots, a live trailing entry, progress 0.4"));
  // The first list holds the leading entries, the second the trailing ones. The flag is true only
  // for the backup entry, the live one, and 0.4 is a fixed sample rather than the progress of a
  // real job.
  auto* bar = new HbStatusBar(
      {{"1,204 songs", QlIcons::musicNote, false},
       {"3 days, 4 hours", std::nullopt, false},
       {"8.2 GB", std::nullopt, false}},
      {{"Backing up 12 songs", QlIcons::cloudStorageUpload, true}, {"Synced", std::nullopt, false}}, 0.4);
  page->addWidget(bar);
  return body;
}

// Runs after the page is built and, for "dialog" and "settings", after openGalleryDialog() has
// stored the widget. A pointer that is still null is skipped, and other page names do nothing.
void holdGalleryFormsStates(const QString& page) {
  // Focus can be in one place only: the rename in progress, a dialog's field or an open menu.
  FormsState& state = formsState();
  if (page == "forms" && state.editing) state.editing->beginInlineEdit();
  if (page == "dialog" && state.dialogField) state.dialogField->setFocus();
  if (page == "settings" && state.dialogSelect) state.dialogSelect->toggle();
}

// Opens the sample dialog that goes with a page name; a name without one, such as "forms", opens
// nothing. For "dialog" and "settings" it also records the widget that holdGalleryFormsStates()
// acts on later.
void openGalleryDialog(const QString& page, QWidget* window) {
  const HbModalOptions options{galleryBarrier(window), true};
  if (page == "dialog") {
    auto* search = new HbSearchField;
    search->setPlaceholder("Filter shortcuts");
    search->setText("play");
    auto* column = new QWidget;
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    auto* name = new HbTextField;
    name->setPlaceholder("Device name");
    name->setText("Living-room laptop");
    // The order of adding decides the layout: the name field comes above the search field,
    // although the search field is made first.
    v->addWidget(name);
    // The inner line edit is stored, not the field around it, because that is the widget given the
    // keyboard focus later.
    formsState().dialogField = name->lineEdit();
    v->addWidget(search);
    HbDialogConfig config{"Unsent changes",
                          QString("1 change hasn’t been sent yet. Connect to the internet to send it before "
                                  "signing out."),
                          column,
                          {{"Cancel", [] {}, HbButtonKind::secondary, false},
                           {"Sign out anyway", [] {}, HbButtonKind::secondary, false},
                           {"Try sending now", [] {}, HbButtonKind::primary, true}},
                          HbDialogSize::medium,
                          true};
    // The configuration is moved into the dialog, so it must not be used after this line.
    showModal<int>(window, new HbDialog(std::move(config)), options);
  } else if (page == "confirm") {
    showUnsavedChangesDialog(window, options);
  } else if (page == "about") {
    auto* icon = new QlIcon(QlIcons::musicNote, 64);
    showModal<int>(window,
                   new HbAboutDialog({icon,
                                      "Velodia",
                                      "Version 1.4.2 (214)",
                                      "Your music, on every computer.",
                                      {"Linux x86_64", "Qt 6.4"},
                                      "© 2026 Velodia"}),
                   options);
  } else if (page == "settings") {
    // "Backup" is the one section with its flag off, and it carries the text that tells why. The
    // other four show the ordinary state.
    std::vector<HbSettingsSection> sections{
        {"account", "Account", QlIcons::person, true, std::nullopt},
        {"backup", "Backup", QlIcons::cloudStorageUpload, false, QString("Sign in to back up your songs")},
        {"folders", "Folders", QlIcons::folder, true, std::nullopt},
        {"appearance", "Appearance", QlIcons::colorDesignProfile, true, std::nullopt},
        {"about", "About", QlIcons::info, true, std::nullopt}};
    HbModalLayer* layer = nullptr;
    // "appearance" has to match the id of a section in the list above; the content built below
    // belongs to that section.
    auto* settings = new HbSettingsLayout({"Settings", sections, "appearance", {}, [] {}});
    auto* content = new QWidget;
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);
    // 2 selects "System" from themeOptions().
    auto* theme = new HbSelect(
        2, themeOptions(), [](const QVariant&) {}, "Theme");
    theme->setFixedWidth(200);
    form->addWidget(galleryCaption("Theme"));
    form->addWidget(theme);
    auto* counts = new HbCheckboxRow(
        true, [](bool) {}, QString("Show song counts in the sidebar"));
    form->addWidget(counts);
    form->addStretch();
    settings->setContent(content);
    auto* footer = new HbButton(
        "Reset to defaults", [] {}, HbButtonKind::secondary);
    settings->setFooter(footer);
    showModal<int>(window, new HbSettingsDialog("Settings", settings), options, &layer);
    // Kept so that holdGalleryFormsStates("settings") can open this menu inside the dialog.
    formsState().dialogSelect = theme;
  }
}
