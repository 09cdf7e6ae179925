/*
 * Shows the main area of the library window for the current section. showState() reduces the
 * section and table states to a page kind and a signature, and then keeps the page, refreshes it
 * in place or builds a new one through buildPage(). One songs table is shared by the pages: it is
 * lent to the page that needs it and taken back before that page is deleted. Headers, search chips
 * and empty states are made anew with each page, and user actions leave through the callbacks in
 * the services struct. Selection and scroll of the browsing views live in state objects held here,
 * outside the page widgets.
 */
#include "app/ui/library/section_body.h"

#include "app/messages/localization_scope.h"
#include "app/ui/library/albums_grid.h"
#include "app/ui/library/artist_albums_strip.h"
#include "app/ui/library/artists_list.h"
#include "app/ui/library/artwork_image.h"
#include "app/ui/library/song_texts.h"
#include "app/ui/library/songs_table_view.h"
#include "app/ui/player/transport_bar.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_context_menu.h"
#include "kits/harbeck/hb_icon_button.h"
#include "kits/harbeck/hb_page_furniture.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_text_field.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_icon.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace velodia {

using quillon::QlIcons;

namespace {

// Walks all rows, so the cost grows with the table. The total is in milliseconds and is used both
// in a playlist's header and in its signature, which keeps the two in step.
qint64 songsTableRowsDuration(const SongsTableState& table) {
  qint64 total = 0;
  for (const SongPtr& s : table.rows) total += s->durationMs;
  return total;
}

// The text block paints from its own corner, so the margins come from around it.
QWidget* bodySectionTitle(const QString& text) {
  auto* t = new harbeck::HbTextBlock(text, quillon::sectionTitleStyle, 1);
  t->setHeading(true);
  auto* box = new QWidget;
  auto* margins = new QVBoxLayout(box);
  margins->setContentsMargins(16, 12, 16, 4);
  margins->addWidget(t);
  return box;
}

// One chip: icon and label, highlighted while hovered.
class SearchChipButton : public harbeck::HbInteractive {
 public:
  SearchChipButton(const SearchChip& chip, QWidget* parent) : HbInteractive(parent), chip_(chip) {
    setOnPressed(chip.open);
    if (chip.menu) {
      const auto menu = chip.menu;
      // The entries are built when the menu opens, not when the chip is made, so they reflect that
      // moment.
      setOnContextMenu([this, menu](QPoint global) { harbeck::showContextMenu(this, menu(), global); });
    }
    setSemanticsLabel(chip.label);
    setFixedHeight(SearchChipsRow::kChipHeight);
  }
  // The row's layout asks many times per pass: the label is measured once
  // per font.
  QSize sizeHint() const override {
    const QFont font = quillon::bodyTextStyle(this).font;
    if (!labelWidth_ || font != labelFont_) {
      labelFont_ = font;
      labelWidth_ = int(std::ceil(harbeck::textWidth(quillon::bodyTextStyle(this), chip_.label)));
    }
    // The sum is icon 16, gap 6 and 10 of padding on each side. A label 100 wide gives 142; one
    // 300 wide would give 342 and is held to 280, where painting cuts the text short.
    return {std::min(280, *labelWidth_ + 16 + 6 + 20), SearchChipsRow::kChipHeight};
  }

 protected:
  void paintSurface(QPainter& p, harbeck::HbStates states) override {
    const quillon::QlColorScheme& scheme = quillon::kitThemeOf(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    harbeck::fillRounded(p, box, 6,
                         states.testFlag(harbeck::HbState::hovered) ? quillon::hoverOverlayColor(scheme)
                                                                    : scheme.buttonSecondary);
    p.drawImage(QRectF(10, (height() - 16) / 2.0, 16, 16),
                quillon::renderIcon(chip_.icon, 16, scheme.icon, devicePixelRatioF()));
    // Text starts at 32, which is padding 10, icon 16 and gap 6. Taking 42 off the width leaves 10
    // free on the right, matching sizeHint().
    harbeck::drawElidedLine(p, QRectF(32, 0, width() - 42, height()), quillon::bodyTextStyle(this),
                            chip_.label);
  }

 private:
  SearchChip chip_;
  mutable QFont labelFont_;
  mutable std::optional<int> labelWidth_;
};

}  // namespace

// Builds only the parts the spec fills in, from left to right: artwork, a column of texts, a menu
// button. The context widget is used just to find the localized texts, and the header is returned
// without a parent, for the caller to place in a layout.
QWidget* buildDetailHeader(const DetailHeaderSpec& spec, QWidget* context) {
  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("detail-header"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(16, 16, 16, 12);
  row->setSpacing(0);
  if (spec.hasArtwork) {
    row->addWidget(new ArtworkImage(spec.artworkKey, 96, true, spec.circular, spec.placeholder), 0,
                   Qt::AlignVCenter);
    row->addSpacing(16);
  }
  auto* column = new QVBoxLayout;
  column->setSpacing(0);
  // This stretch and the equal one after the texts keep the column centred vertically beside the
  // artwork.
  column->addStretch(1);
  // A rename callback is what turns the title into an inline editor; without one it is a plain
  // heading.
  if (spec.renameSubmitted) {
    auto* editor = new harbeck::HbInlineEditable(spec.title, spec.renameSubmitted, quillon::titleTextStyle);
    editor->setObjectName(QStringLiteral("detail-header-title-editor"));
    // Named for what it is; the sidebar's item already bears the playlist's name.
    if (const LocalizationScope* scope = LocalizationScope::find(context))
      editor->setSemanticsLabel(scope->app().playlistName());
    column->addWidget(editor);
  } else {
    auto* title = new harbeck::HbTextBlock(spec.title, quillon::titleTextStyle, 2);
    title->setObjectName(QStringLiteral("detail-header-title"));
    title->setHeading(true);
    column->addWidget(title);
  }
  if (spec.link) {
    column->addSpacing(2);
    // Without an action the same text is shown as a plain line, so it does not look clickable when
    // there is nowhere to go.
    if (spec.linkAction)
      column->addWidget(new DetailLink(*spec.link, spec.linkAction, quillon::bodyTextStyle, spec.linkSuffix),
                        0, Qt::AlignLeading);
    else
      column->addWidget(new harbeck::HbTextBlock(*spec.link, quillon::bodyTextStyle, 1));
  }
  if (spec.firstInfo) {
    column->addSpacing(4);
    column->addWidget(new harbeck::HbTextBlock(*spec.firstInfo, quillon::captionTextStyle, 1));
  }
  if (spec.secondInfo) {
    column->addSpacing(4);
    column->addWidget(new harbeck::HbTextBlock(*spec.secondInfo, quillon::captionTextStyle, 2));
  }
  column->addStretch(1);
  row->addLayout(column, 1);
  if (spec.menu) {
    const LocalizationScope* scope = LocalizationScope::find(context);
    // The spec's own tooltip wins, then the kit's general one, then an empty string when the
    // context has no localization scope.
    const QString tooltip =
        !spec.menuTooltip.isEmpty() ? spec.menuTooltip : (scope ? scope->harbeck().moreActions() : QString());
    auto* button = new harbeck::HbIconButton(QlIcons::verticalEllipses, tooltip, {});
    button->setObjectName(QStringLiteral("detail-header-menu"));
    const auto menu = spec.menu;
    // The callback is stored in the button itself, so it holds a guarded pointer to it. The menu
    // opens at the button's lower left corner, in global coordinates.
    QPointer<harbeck::HbIconButton> b(button);
    button->setOnPressed([b, menu] {
      if (b) harbeck::showContextMenu(b, menu(), b->mapToGlobal(QPoint(0, b->height())));
    });
    row->addWidget(button, 0, Qt::AlignVCenter);
  }
  return header;
}

SearchChipsRow::SearchChipsRow(const std::vector<SearchChip>& chips, QWidget* parent) : QWidget(parent) {
  // Chips past kMaxChips are not created, so a longer list costs no more widgets.
  for (std::size_t i = 0; i < chips.size() && int(i) < kMaxChips; ++i)
    chips_.push_back(new SearchChipButton(chips[i], this));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Lays chips out from left to right with wrapping, and answers the height needed. With apply false
// it only measures, so the height queries and the real layout share the same arithmetic and cannot
// disagree.
int SearchChipsRow::arrange(int width, bool apply) const {
  int x = 16, y = 0;
  // The margins are 16 on each side. The floor of 32 leaves a chip at least 16 wide even when the
  // row is narrower than its margins.
  const int right = std::max(32, width - 16);
  for (QWidget* chip : chips_) {
    const int w = std::min(chip->sizeHint().width(), right - 16);
    // The first chip of a line never wraps, so a chip as wide as the row does not leave an empty
    // line above it. At width 400 the right edge is 384: a chip 200 wide sits at 16, and a second
    // would end past 416, so it moves down.
    if (x > 16 && x + w > right) {
      x = 16;
      y += kChipHeight + kGap;
    }
    if (apply) chip->setGeometry(x, y, w, kChipHeight);
    x += w + kGap;
  }
  // The last line adds its height without a gap below it. With no chips the row takes no height.
  return chips_.empty() ? 0 : y + kChipHeight;
}

int SearchChipsRow::heightForWidth(int width) const {
  return arrange(width, false);
}

QSize SearchChipsRow::sizeHint() const {
  // The 400 is just a nominal width for the hint; the real height follows from the width the row
  // is given.
  return {400, arrange(400, false)};
}

void SearchChipsRow::resizeEvent(QResizeEvent*) {
  arrange(width(), true);
  // The minimum height follows the wrapped height at the new width, so chips that wrap onto more
  // lines are not clipped by the parent layout.
  setMinimumHeight(arrange(width(), false));
}

SectionBodyView::SectionBodyView(SongsTableView* table, SectionBodyServices services, QWidget* parent)
    : QWidget(parent), table_(table), services_(std::move(services)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The table becomes a hidden child of this view, which is its resting place whenever no page
  // shows it.
  table_->setParent(this);
  table_->hide();
  // An empty page stands in until the first showState(), so there is a widget in the layout to
  // replace.
  page_ = new QWidget;
  layout->addWidget(page_);
}

SectionBodyView::~SectionBodyView() = default;

// Hands new albums or artists to a browsing view that is already the current page, sparing a
// rebuild. Answers false when the page is something else, and the caller must then build one.
// Without a library the view gets the empty index.
bool SectionBodyView::refreshBrowsing(SectionBodyKind kind, const SongsTableState& table) {
  const LibraryIndexPtr index = table.library ? table.library->index : emptyLibraryIndex();
  if (kind == SectionBodyKind::albumsGrid && albumsGrid_ && page_ == albumsGrid_.data()) {
    albumsGrid_->setAlbums(index->albums);
    return true;
  }
  if (kind == SectionBodyKind::artistsList && artistsList_ && page_ == artistsList_.data()) {
    artistsList_->setArtists(index->artists);
    return true;
  }
  return false;
}

QWidget* SectionBodyView::emptyState(const QString& title, std::optional<QString> message, QlIcons icon,
                                     std::vector<QWidget*> actions) {
  auto* state = new harbeck::HbEmptyState(title, std::move(message), icon, std::move(actions));
  state->setObjectName(QStringLiteral("library-empty-state"));
  return state;
}

// Stacks a header, optional widgets and then either the songs table or an empty state. Null
// widgets are skipped, so callers can pass a part they decided not to make. Showing the table
// moves it into the new page; when empty is true it stays hidden with this view.
QWidget* SectionBodyView::tablePage(QWidget* header, std::vector<QWidget*> between, const QString& emptyTitle,
                                    std::optional<QString> emptyMessage, QlIcons emptyIcon, bool empty) {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (header) column->addWidget(header);
  for (QWidget* w : between)
    if (w) column->addWidget(w);
  if (empty) {
    column->addWidget(emptyState(emptyTitle, std::move(emptyMessage), emptyIcon), 1);
  } else {
    column->addWidget(table_, 1);
    table_->show();
  }
  return page;
}

// Gathers what the built page depends on into one string; a different string means the page is out
// of date. Anything new that buildPage() reads from the states or services needs an entry here, or
// a change to it alone will not reach the screen.
QString SectionBodyView::signatureOf(const SectionState& sections, const SongsTableState& table,
                                     SectionBodyKind kind) const {
  QStringList parts{QString::number(int(kind)), sectionId(sections.current)};
  parts << QString::number(table.rows.isEmpty());
  // The snapshot's address stands for its content, so a new snapshot object changes the signature
  // even if the songs are the same.
  parts << QString::number(qintptr(table.library.get()));
  // The trimmed query is used, so a space typed after "jazz" does not by itself rebuild the page.
  if (kind == SectionBodyKind::searchNothing || kind == SectionBodyKind::searchResults)
    parts << table.query.trimmed() << QString::number(table.rows.size());
  if (kind == SectionBodyKind::playlist || kind == SectionBodyKind::folderSongs) {
    // Only whether there is a sort, and whether there are two rows to sort, matters to the page.
    // Going from 5 rows to 6 leaves these entries alone, while going from 1 to 2 changes them.
    parts << QString::number(table.sectionSort.has_value()) << QString::number(table.rows.size() >= 2);
    // Only the playlist's header shows the rows' total; a folder may list
    // the whole library.
    if (kind == SectionBodyKind::playlist) parts << QString::number(songsTableRowsDuration(table));
    for (const Playlist& p : sections.playlists)
      if (p.id == sections.current.playlistId) parts << p.name << QString::number(p.songIds.size());
    // Availability decides whether a folder's page carries the warning banner, so a drive coming
    // or going must change the signature.
    for (const LibraryRoot& r : sections.roots)
      if (r.id == sections.current.key) parts << QString::number(r.available);
  }
  if (kind == SectionBodyKind::welcome)
    parts << QString::number(bool(services_.signInAction && services_.signInAction()));
  // The separator is a control character, so neighbouring entries do not run together: "1" and
  // "23" stay distinct from "12" and "3".
  return parts.join(QChar(0x1f));
}

// Brings the page in line with the given states by the cheapest way that works: nothing when kind
// and signature match, new data for a browsing view, or else a new page. In a rebuild the order
// matters: save scroll and focus, take the table back, build, swap, then restore.
void SectionBodyView::showState(const SectionState& sections, const SongsTableState& table) {
  SectionBodyInputs in;
  in.sectionsReady = sections.ready;
  in.tableLoaded = table.loaded;
  in.section = sections.current;
  in.roots = sections.roots;
  in.playlists = sections.playlists;
  in.library = table.library;
  in.importState = table.importState;
  in.searchActive = table.searchActive();
  // Rows count as results as well, so a search that matches songs but has no albums, artists or
  // playlists to offer is not treated as empty.
  in.searchHasResults = !table.searchResults.isEmpty() || !table.rows.isEmpty();
  in.rowCount = int(table.rows.size());
  const SectionBodyKind kind = chooseSectionBody(in);
  const QString signature = signatureOf(sections, table, kind);
  if (kind == kind_ && signature == signature_ && page_) return;
  if (kind == kind_ && page_ && refreshBrowsing(kind, table)) {
    // Stored here too, so that the next call with the same states stops at the first test.
    signature_ = signature;
    return;
  }
  // Read while the old strip still exists, and only for the same artist; another artist's strip
  // starts from its beginning.
  std::optional<double> stripOffset;
  if (kind == SectionBodyKind::artist && artistStrip_ && artistStripKey_ == sections.current.key)
    stripOffset = artistStrip_->scrollOffset();
  // Leaving a browsing section forgets its selection, sort and scroll.
  if (kind != SectionBodyKind::albumsGrid) albumsState_.reset();
  if (kind != SectionBodyKind::artistsList) artistsState_.reset();
  kind_ = kind;
  signature_ = signature;
  // The table outlives every page, and keeps the focus it had across them.
  QPointer<QWidget> focusInTable =
      table_->isAncestorOf(QApplication::focusWidget()) ? QApplication::focusWidget() : nullptr;
  table_->hide();
  // Must come before the old page is deleted: a widget deletes its children, and the table would
  // go with the page that last showed it.
  table_->setParent(this);
  titleEditor_ = nullptr;
  QWidget* next = buildPage(sections, table, kind);
  if (page_) {
    // The new page takes the old one's place in the layout before the old one is deleted. The
    // deletion is immediate, so the old page must not be used after this.
    layout()->replaceWidget(page_, next);
    delete page_.data();
  } else {
    layout()->addWidget(next);
  }
  page_ = next;
  // A parent other than this view means that the new page took the table. Focus is restored only
  // then, and only while this view is on screen.
  if (focusInTable && isVisible() && table_->parentWidget() != this) {
    // A widget added to a visible parent is not shown at once, and the visibility test below would
    // fail without this.
    next->show();
    if (focusInTable->isVisible()) focusInTable->setFocus(Qt::OtherFocusReason);
  }
  // Both lookups answer null on pages without such a widget, so these pointers describe just the
  // current page.
  titleEditor_ = next->findChild<harbeck::HbInlineEditable*>();
  artistStrip_ = next->findChild<ArtistAlbumsStrip*>();
  artistStripKey_ = sections.current.key;
  if (artistStrip_ && stripOffset) artistStrip_->setScrollOffset(*stripOffset);
}

// Makes the widget for one kind of page and returns it without a parent; showState() puts it in
// the layout. Pages with songs borrow the shared table through tablePage() or, for search results,
// directly.
QWidget* SectionBodyView::buildPage(const SectionState& sections, const SongsTableState& table,
                                    SectionBodyKind kind) {
  const LocalizationScope* scope = LocalizationScope::find(this);
  // The texts come from the localization scope around this view. Without one an empty page is
  // returned, so the caller still has a widget to insert.
  if (!scope) return new QWidget;
  const AppLocalizations& app = scope->app();
  const VelodiaCoreLocalizations& core = scope->core();
  const LibraryIndexPtr index = table.library ? table.library->index : emptyLibraryIndex();
  const SectionTarget& section = sections.current;
  const bool empty = table.rows.isEmpty();
  // Copied, so the closures below do not depend on this view. The callback may be empty, which is
  // why each closure tests it before the call.
  const auto push = services_.pushSection;

  switch (kind) {
    case SectionBodyKind::blank: return new QWidget;
    case SectionBodyKind::welcome: {
      std::vector<QWidget*> actions;
      auto* add =
          new harbeck::HbButton(app.addFolderEllipsis(), services_.addFolder, harbeck::HbButtonKind::primary);
      add->setObjectName(QStringLiteral("empty-add-folder"));
      actions.push_back(add);
      // The service is asked for an action each time the page is built. No service, or an empty
      // answer, leaves the sign-in button out, and signatureOf() records the same condition.
      if (std::function<void()> signIn = services_.signInAction ? services_.signInAction() : nullptr) {
        auto* sign =
            new harbeck::HbButton(app.signInToCorvelleAccount(), signIn, harbeck::HbButtonKind::secondary);
        sign->setObjectName(QStringLiteral("empty-sign-in"));
        actions.push_back(sign);
      }
      return emptyState(app.yourMusicInVelodia(), app.chooseMusicFoldersIntro(), QlIcons::musicNote,
                        std::move(actions));
    }
    case SectionBodyKind::readingFolders:
      return emptyState(app.readingYourFolders(), std::nullopt, QlIcons::loading);
    case SectionBodyKind::noSongs: return emptyState(app.noSongsYet(), app.noSongsHint(), QlIcons::folder);
    // With empty passed as false the blank titles are never shown; a library without songs has its
    // own kind above.
    case SectionBodyKind::songs: return tablePage(nullptr, {}, {}, {}, QlIcons::folder, false);
    case SectionBodyKind::playlistGone:
      return emptyState(app.playlistNoLongerExists(), std::nullopt, QlIcons::playlistMusicSongSound);
    case SectionBodyKind::artistGone:
      return emptyState(app.artistNoLongerExists(), std::nullopt, QlIcons::person);
    case SectionBodyKind::albumGone:
      return emptyState(app.albumNoLongerExists(), std::nullopt, QlIcons::disc);
    case SectionBodyKind::noAlbumsYet:
      return emptyState(app.noAlbumsYet(), app.noAlbumsHint(), QlIcons::disc);
    case SectionBodyKind::folderUnavailable:
      return emptyState(app.thisFolderUnavailable(), app.folderUnavailableDriveDisconnected(),
                        QlIcons::warning);
    case SectionBodyKind::folderEmpty:
      return emptyState(app.noSongsInThisFolder(), app.noSongsHint(), QlIcons::folder);
    case SectionBodyKind::folderReading:
      return emptyState(app.readingYourFolders(), std::nullopt, QlIcons::loading);
    case SectionBodyKind::folderSongs: {
      QWidget* banner = nullptr;
      bool unavailable = false;
      // The root is matched by the section's key. With no match the folder counts as available and
      // gets no banner.
      for (const LibraryRoot& r : sections.roots)
        if (r.id == section.key) unavailable = !r.available;
      if (unavailable) {
        banner = new QWidget;
        banner->setObjectName(QStringLiteral("folder-unavailable-banner"));
        auto* row = new QHBoxLayout(banner);
        row->setContentsMargins(16, 8, 16, 8);
        row->setSpacing(8);
        row->addWidget(new quillon::QlIcon(QlIcons::warning, 16, quillon::kitThemeOf(this).textSecondary));
        row->addWidget(
            new harbeck::HbTextBlock(app.folderUnavailableDriveDisconnected(), quillon::captionTextStyle, 2),
            1);
      }
      // The songs are listed even when the folder is unavailable, with the banner above them. A
      // null banner is skipped by tablePage().
      return tablePage(nullptr, {banner}, {}, {}, QlIcons::folder, false);
    }
    case SectionBodyKind::collection: {
      DetailHeaderSpec spec;
      spec.title = collectionTitle(section.collection, app);
      // These defaults serve recently added, which sets only its description; the other
      // collections replace all three.
      QString emptyTitle = app.noSongsYet();
      std::optional<QString> emptyMessage = app.noSongsHint();
      QlIcons icon = QlIcons::importData;
      switch (section.collection) {
        case LibraryCollection::favorites:
          spec.secondInfo = app.favoritesDescription();
          emptyTitle = app.noFavoritesYet();
          emptyMessage = app.noFavoritesHint();
          icon = QlIcons::heart;
          break;
        case LibraryCollection::mostPlayed:
          spec.secondInfo = app.mostPlayedDescription();
          emptyTitle = app.nothingPlayedYet();
          emptyMessage = app.songsYouListenToAppearHere();
          icon = QlIcons::barChart;
          break;
        case LibraryCollection::recentlyPlayed:
          spec.secondInfo = app.recentlyPlayedDescription();
          emptyTitle = app.nothingPlayedYet();
          emptyMessage = app.songsYouListenToAppearHere();
          icon = QlIcons::clock;
          break;
        case LibraryCollection::recentlyAdded: spec.secondInfo = app.recentlyAddedDescription(); break;
      }
      return tablePage(buildDetailHeader(spec, this), {}, emptyTitle, emptyMessage, icon, empty);
    }
    case SectionBodyKind::playlist: {
      Playlist playlist;
      // The playlist is copied out of the state, so the rename and menu closures keep their own
      // copy after the state changes.
      for (const Playlist& p : sections.playlists)
        if (p.id == section.playlistId) playlist = p;
      DetailHeaderSpec spec;
      spec.hasArtwork = true;
      spec.artworkKey =
          playlist.artworkKeys.isEmpty() ? std::nullopt : std::optional<QString>(playlist.artworkKeys[0]);
      spec.placeholder = QlIcons::playlistMusicSongSound;
      spec.title = playlist.name;
      const auto rename = services_.renamePlaylist;
      // Set whether or not the service exists, so a playlist's title is built as the inline
      // editor.
      spec.renameSubmitted = [rename, playlist](const QString& text) {
        if (rename) rename(playlist, text);
      };
      // The count comes from the playlist's own list of ids, while the time is the sum over the
      // rows in the table.
      spec.firstInfo = songCountAndDuration(playlist.songIds.size(), songsTableRowsDuration(table), core);
      // The same two conditions as in signatureOf(), so the hint appears or goes as soon as either
      // of them changes.
      if (table.sectionSort && table.rows.size() >= 2) spec.secondInfo = app.sortedByColumnHint();
      const auto menu = services_.playlistMenu;
      if (menu) spec.menu = [menu, playlist] { return menu(playlist); };
      spec.menuTooltip = app.morePlaylistActions();
      return tablePage(buildDetailHeader(spec, this), {}, app.emptyPlaylist(), app.emptyPlaylistHint(),
                       QlIcons::playlistMusicSongSound, empty);
    }
    case SectionBodyKind::artist: {
      const ArtistPtr artist = index->artistByKey.value(section.key);
      DetailHeaderSpec spec;
      spec.hasArtwork = true;
      spec.circular = true;
      spec.artworkKey = artist->artworkKey;
      spec.placeholder = QlIcons::person;
      spec.title = artistOrUnknown(artist->name, core);
      spec.firstInfo =
          core.joinWithDot(core.albumCount(artist->albums.size()), core.songCount(artist->songs.size()));
      const auto menu = services_.artistMenu;
      if (menu) spec.menu = [menu, artist] { return menu(artist); };
      spec.menuTooltip = app.moreArtistActions();
      // Stays null for an artist without albums, and tablePage() then goes straight to the songs
      // title.
      QWidget* strip = nullptr;
      if (!artist->albums.isEmpty()) {
        auto* albums = new ArtistAlbumsStrip;
        albums->setObjectName(QStringLiteral("artist-albums"));
        albums->setSemanticsLabel(app.albums());
        albums->setOpenAction([push](const AlbumPtr& a) {
          if (push) push(albumSection(a->key));
        });
        if (services_.albumMenu) albums->setMenuBuilder(services_.albumMenu);
        albums->setAlbums(artist->albums);
        strip = albums;
      }
      return tablePage(buildDetailHeader(spec, this), {strip, bodySectionTitle(app.songs())}, {}, {},
                       QlIcons::person, false);
    }
    case SectionBodyKind::album: {
      const AlbumPtr album = index->albumByKey.value(section.key);
      DetailHeaderSpec spec;
      spec.hasArtwork = true;
      spec.artworkKey = album->artworkKey;
      spec.placeholder = QlIcons::disc;
      spec.title = album->title;
      spec.link = artistOrUnknown(album->albumArtist, core);
      spec.linkSuffix = app.goToArtist();
      if (!album->songs.isEmpty()) {
        // The link's target is found through the album's first song, not through the artist name
        // shown. When no artist is found the action stays empty and the header shows plain text.
        if (const ArtistPtr a = firstArtistHoldingSong(*index, *album->songs.first())) {
          const QString key = a->key;
          spec.linkAction = [push, key] {
            if (push) push(artistSection(key));
          };
        }
      }
      const QString counts = songCountAndDuration(album->songs.size(), album->totalDuration, core);
      // The year is put in front of the counts only when it is known.
      spec.firstInfo = album->year ? core.joinWithDot(QString::number(*album->year), counts) : counts;
      const auto menu = services_.albumMenu;
      if (menu) spec.menu = [menu, album] { return menu(album); };
      spec.menuTooltip = app.moreAlbumActions();
      return tablePage(buildDetailHeader(spec, this), {}, {}, {}, QlIcons::disc, false);
    }
    case SectionBodyKind::albumsGrid: {
      // The state is kept outside the grid, so a new grid can pick up where the last one was.
      // showState() drops it when another kind of page is shown.
      if (!albumsState_) albumsState_ = std::make_unique<AlbumsGridState>();
      auto* grid = new AlbumsGridView(*albumsState_);
      grid->setObjectName(QStringLiteral("albums-grid"));
      grid->setSemanticsLabel(app.albums());
      grid->setOpenAction([push](const AlbumPtr& a) {
        if (push) push(albumSection(a->key));
      });
      if (services_.albumMenu) grid->setMenuBuilder(services_.albumMenu);
      grid->setAlbums(index->albums);
      // Remembered so that refreshBrowsing() can recognise this page and give it new albums in
      // place.
      albumsGrid_ = grid;
      return grid;
    }
    case SectionBodyKind::artistsList: {
      // The same arrangement as for the albums grid: state held here, widget replaceable.
      if (!artistsState_) artistsState_ = std::make_unique<ArtistsListState>();
      auto* list = new ArtistsListView(*artistsState_);
      list->setOpenAction([push](const ArtistPtr& a) {
        if (push) push(artistSection(a->key));
      });
      if (services_.artistMenu) list->setMenuBuilder(services_.artistMenu);
      list->setArtists(index->artists);
      artistsList_ = list;
      return list;
    }
    case SectionBodyKind::searchNothing:
      return emptyState(scope->harbeck().nothingFound(), app.noSearchResults(table.query.trimmed()),
                        QlIcons::search);
    // Stacks albums, artists, playlists and then songs. A group without matches gets neither a
    // title nor a row, so the page has no empty headings.
    case SectionBodyKind::searchResults: {
      const SearchResults& results = table.searchResults;
      auto* column = new QWidget;
      auto* v = new QVBoxLayout(column);
      v->setContentsMargins(0, 0, 0, 0);
      v->setSpacing(0);
      if (!results.albums.isEmpty()) {
        v->addWidget(bodySectionTitle(app.albums()));
        std::vector<SearchChip> chips;
        const auto menu = services_.albumMenu;
        // Each chip captures its own album for both the click and the menu. A missing menu service
        // gives a null builder, and the chip then installs no context menu.
        for (const AlbumPtr& a : results.albums) {
          if (chips.size() == size_t(SearchChipsRow::kMaxChips)) break;
          chips.push_back(
              {QlIcons::disc, core.joinWithDot(a->title, artistOrUnknown(a->albumArtist, core)),
               [push, a] {
                 if (push) push(albumSection(a->key));
               },
               menu ? std::function<harbeck::HbMenuEntries()>([menu, a] { return menu(a); }) : nullptr});
        }
        // The row shows the first few; the rest are not made.
        v->addWidget(new SearchChipsRow(chips));
      }
      if (!results.artists.isEmpty()) {
        v->addWidget(bodySectionTitle(app.artists()));
        std::vector<SearchChip> chips;
        const auto menu = services_.artistMenu;
        for (const ArtistPtr& a : results.artists) {
          if (chips.size() == size_t(SearchChipsRow::kMaxChips)) break;
          chips.push_back(
              {QlIcons::person, artistOrUnknown(a->name, core),
               [push, a] {
                 if (push) push(artistSection(a->key));
               },
               menu ? std::function<harbeck::HbMenuEntries()>([menu, a] { return menu(a); }) : nullptr});
        }
        v->addWidget(new SearchChipsRow(chips));
      }
      if (!results.playlists.isEmpty()) {
        v->addWidget(bodySectionTitle(app.playlists()));
        std::vector<SearchChip> chips;
        const auto menu = services_.playlistMenu;
        // Opening needs just the id, while the menu closure keeps a copy of the whole playlist.
        for (const Playlist& p : results.playlists) {
          if (chips.size() == size_t(SearchChipsRow::kMaxChips)) break;
          chips.push_back(
              {QlIcons::playlistMusicSongSound, p.name,
               [push, id = p.id] {
                 if (push) push(playlistSection(id));
               },
               menu ? std::function<harbeck::HbMenuEntries()>([menu, p] { return menu(p); }) : nullptr});
        }
        v->addWidget(new SearchChipsRow(chips));
      }
      // Without matching songs the table stays hidden with this view, and the stretch keeps the
      // chip groups at the top instead of spreading them over the page.
      if (!table.rows.isEmpty()) {
        v->addWidget(bodySectionTitle(app.songs()));
        v->addWidget(table_, 1);
        table_->show();
      } else {
        v->addStretch(1);
      }
      return column;
    }
  }
  // Reached only for a kind the switch does not handle; the caller still gets a widget it can
  // insert.
  return new QWidget;
}

}  // namespace velodia
