/*
 * Builds the details of a selected song and the list of places where its file lies. The panel
 * rebuilds its content when the song or the selected count changes, but keeps a single
 * SongLocations widget and moves it into each new page. That widget first lists places derived
 * from the import state, then replaces them when the asynchronous lookup answers. Both find their
 * texts through the localization scope above them, so they build nothing until they sit under one.
 */
#include "app/ui/library/song_details.h"

#include "app/messages/date_format.h"
#include "app/messages/localization_scope.h"
#include "app/messages/number_format.h"
#include "app/ui/library/artwork_image.h"
#include "app/ui/library/song_texts.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_page_furniture.h"
#include "kits/harbeck/hb_scroll_view.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_icon.h"

#include <QDir>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velodia {

using quillon::QlIcons;

QString showInFileManagerLabel(const AppLocalizations& app) {
#if defined(Q_OS_MACOS) || defined(Q_OS_IOS)
  return app.showInFinder();
#elif defined(Q_OS_WIN)
  return app.showInExplorer();
#else
  return app.showInFolder();
#endif
}

// Follows the order of the state's roots. The relative path stays empty because only the root is
// known yet, so locationFullPath() gives the root's own path for these entries.
QList<RootFile> provisionalLocations(const Song& song, const ImportState& state) {
  const QSet<QString> ids = state.rootIdsByFileKey.value(song.fileName);
  QList<RootFile> out;
  for (const LibraryRoot& root : state.roots)
    if (ids.contains(root.id)) out.append({false, QString(), root});
  return out;
}

QString locationFullPath(const RootFile& location) {
  // Cleaning first also catches forms such as "./". With root "/music", "./" gives "/music" and
  // "a/b.mp3" gives "/music/a/b.mp3".
  if (location.relativePath.isEmpty() || QDir::cleanPath(location.relativePath) == QLatin1String("."))
    return location.root.path;
  return location.root.path + QLatin1Char('/') + location.relativePath;
}

bool revealEnabled(const Song& song, const ImportState& state, const QList<RootFile>& locations) {
  if (!song.hasFile || !state.availableFileKeys.contains(song.fileName)) return false;
  // False for an empty list. One usable location is enough, even if others are missing or on
  // unavailable roots.
  return std::any_of(locations.begin(), locations.end(),
                     [](const RootFile& l) { return l.root.available && !l.missing; });
}

SongLocations::SongLocations(RootFilesLookup lookup, std::function<void(const Song&)> reveal, QWidget* parent)
    : QWidget(parent), lookup_(std::move(lookup)), reveal_(std::move(reveal)) {
  new QVBoxLayout(this);
  layout()->setContentsMargins(0, 0, 0, 0);
  layout()->setSpacing(4);
}

void SongLocations::setSong(const Song& song, const ImportState& state) {
  // Compared before song_ is overwritten. A change in other fields or in the import state only
  // redraws, without a new lookup.
  const bool again = !song_ || song_->id != song.id || song_->fileName != song.fileName;
  song_ = song;
  state_ = state;
  if (again && lookup_) {
    // Each lookup carries its own number, and an answer counts only while that number is the
    // latest. If song A asks as 1 and song B as 2, a late answer for A finds 2 and is dropped, so
    // it cannot replace B's places.
    const quint64 generation = ++generation_;
    ++lookups_;
    QPointer<SongLocations> self(this);
    lookup_(song.fileName)
        .then(
            this,
            [self, generation](QList<RootFile> found) {
              if (!self || generation != self->generation_) return;
              self->found_ = std::move(found);
              self->rebuild();
            },
            [self, generation](std::exception_ptr) {
              if (!self || generation != self->generation_) return;
              // Resetting differs from storing an empty list: no value falls back to the
              // provisional locations, while an empty list means the lookup found nothing.
              self->found_.reset();
              self->rebuild();
            });
  }
  rebuild();
}

void SongLocations::rebuild() {
  if (!song_) return;
  // Set before the scope check, so shown() is current even when no texts can be built yet.
  shown_ = found_ ? *found_ : provisionalLocations(*song_, state_);
  const LocalizationScope* scope = LocalizationScope::find(this);
  if (!scope) return;
  const AppLocalizations& app = scope->app();
  QLayoutItem* item;
  // takeAt() hands over the item but does not delete its widget, so both are deleted here.
  while ((item = layout()->takeAt(0))) {
    delete item->widget();
    delete item;
  }
  auto* v = static_cast<QVBoxLayout*>(layout());
  if (!song_->hasFile) {
    auto* cloud = new harbeck::HbTextBlock(scope->core().onlyInTheCloud(), quillon::bodyTextStyle, 2);
    cloud->setObjectName(QStringLiteral("details-cloud"));
    v->addWidget(cloud);
    return;
  }
  if (shown_.isEmpty()) {
    v->addWidget(new harbeck::HbTextBlock(app.notOnThisComputer(), quillon::captionTextStyle, 2));
    return;
  }
  const quillon::QlColorScheme& scheme = quillon::kitThemeOf(this);
  if (song_->fromAccount) {
    auto* cloud = new harbeck::HbTextBlock(app.includedInBackup(), quillon::bodyTextStyle, 2);
    cloud->setObjectName(QStringLiteral("details-cloud"));
    v->addWidget(cloud);
  }
  for (const RootFile& location : shown_) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    // Unavailability comes first, so an unavailable root shows the warning whatever its kind.
    const QlIcons icon = !location.root.available                         ? QlIcons::warning
                         : location.root.kind == LibraryRootKind::velodia ? QlIcons::musicNote
                                                                          : QlIcons::folder;
    auto* glyph = new quillon::QlIcon(
        icon, 16, location.root.available ? std::optional<quillon::QlColor>() : scheme.textSecondary);
    glyph->setObjectName(QStringLiteral("details-location-icon"));
    h->addWidget(glyph, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(new harbeck::HbTextBlock(
        location.root.displayName, [](const QWidget* w) { return quillon::kitTextStyle(w, 14); }, 1));
    // The leading left-to-right mark keeps the path's direction in right-to-left text.
    texts->addWidget(new harbeck::HbTextBlock(
        QChar(0x200E) + locationFullPath(location),
        [](const QWidget* w) { return quillon::kitTextStyle(w, 12); }, 3));
    if (!location.root.available)
      texts->addWidget(new harbeck::HbTextBlock(
          app.songFolderUnavailable(),
          [](const QWidget* w) { return quillon::kitTextStyle(w, 12, quillon::kitThemeOf(w).textSecondary); },
          2));
    h->addLayout(texts, 1);
    v->addWidget(row);
  }
  std::function<void()> reveal;
  // The button is added either way; it gets an empty function when revealing is not possible. The
  // lambda holds copies of the song and callback, so it does not depend on this widget's members.
  if (revealEnabled(*song_, state_, shown_) && reveal_) {
    const Song song = *song_;
    const auto f = reveal_;
    reveal = [f, song] { f(song); };
  }
  auto* button = new harbeck::HbButton(showInFileManagerLabel(app), reveal, harbeck::HbButtonKind::secondary);
  button->setObjectName(QStringLiteral("details-show-in-file-manager"));
  v->addWidget(button, 0, Qt::AlignLeading);
}

// Shows the direct children explicitly, so rows that rebuild() added while the section was hidden
// appear with it.
void SongLocations::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) child->show();
}

namespace {

QWidget* detailsRow(const QString& label, const QString& value) {
  auto* row = new QWidget;
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 2, 0, 2);
  h->setSpacing(0);
  auto* l = new harbeck::HbTextBlock(label, quillon::captionTextStyle, 1);
  // A fixed width lines the values up in one column across rows.
  l->setFixedWidth(110);
  h->addWidget(l, 0, Qt::AlignTop);
  h->addWidget(new harbeck::HbTextBlock(value, quillon::bodyTextStyle, 3), 1);
  return row;
}

}  // namespace

SongDetailsPanel::SongDetailsPanel(RootFilesLookup lookup, std::function<void(const Song&)> reveal,
                                   QWidget* parent)
    : QWidget(parent), lookup_(std::move(lookup)), reveal_(std::move(reveal)) {
  setObjectName(QStringLiteral("song-details"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  // Built from the members, since the parameters have already been moved from. It stays out of the
  // layout and hidden until a song's page takes it in.
  locations_ = new SongLocations(lookup_, reveal_, this);
  locations_->hide();
}

void SongDetailsPanel::showSong(const std::optional<Song>& song, int selectedCount,
                                const ImportState& state) {
  const LocalizationScope* scope = LocalizationScope::find(this);
  if (!scope) return;
  // An unchanged selection still passes the new import state on, since folder availability may
  // have changed, but keeps the page itself. On the first call content_ is null, so a page is
  // built.
  if (song == shownSong_ && selectedCount == shownCount_ && content_) {
    if (song) locations_->setSong(*song, state);
    return;
  }
  shownSong_ = song;
  shownCount_ = selectedCount;
  const AppLocalizations& app = scope->app();
  const VelodiaCoreLocalizations& core = scope->core();
  // The old page owns the locations widget through its parent chain, so it must be taken back
  // before the delete or it would be destroyed too. Surviving also lets it keep its last lookup
  // for when the same song returns.
  locations_->setParent(this);
  locations_->hide();
  delete content_;
  if (!song) {
    // A count of 0 or 1 without a song reads as nothing selected; 3 gives the text for three
    // songs.
    content_ = new harbeck::HbEmptyState(
        selectedCount < 2 ? app.nothingSelected() : app.selectedSongCount(selectedCount), std::nullopt,
        QlIcons::info);
    layout()->addWidget(content_);
    content_->show();
    return;
  }
  auto* scroll = harbeck::makeKitScrollArea();
  auto* body = new QWidget;
  auto* v = new QVBoxLayout(body);
  v->setContentsMargins(16, 16, 16, 16);
  v->setSpacing(0);
  v->addWidget(new ArtworkImage(song->artworkKey, 160, true, false, QlIcons::musicNote), 0, Qt::AlignHCenter);
  v->addSpacing(12);
  auto* title = new harbeck::HbTextBlock(song->title, quillon::sectionTitleStyle, 3);
  title->setHeading(true);
  title->setObjectName(QStringLiteral("details-title"));
  v->addWidget(title);
  // The album artist stands in only when the song has no artist set.
  const QString artist = artistOrUnknown(song->artist ? song->artist : song->albumArtist, core);
  v->addWidget(new harbeck::HbTextBlock(artist, quillon::captionTextStyle, 2));
  if (song->tagsEdited) {
    v->addSpacing(4);
    auto* edited = new QHBoxLayout;
    edited->setSpacing(4);
    edited->addWidget(new quillon::QlIcon(QlIcons::editPen, 16));
    edited->addWidget(new harbeck::HbTextBlock(app.infoEditedInVelodia(), quillon::captionTextStyle, 1), 1);
    v->addLayout(edited);
  }
  v->addSpacing(12);
  const QString locale = app.localeName();
  const auto date = [&locale](const QDateTime& at) {
    return formatDateSkeleton(at.toLocalTime(), QStringLiteral("yMMMd"), locale);
  };
  QString plays;
  // A locale the formatter rejects falls back to plain digits instead of losing the panel.
  try {
    plays = formatDecimalInteger(song->playCount, locale);
  } catch (const InvalidLocaleError&) {
    plays = QString::number(song->playCount);
  }
  v->addWidget(detailsRow(scope->harbeck().fileMenu(), song->sourceName));
  v->addWidget(detailsRow(app.formatLabel(), song->format.toUpper()));
  v->addWidget(detailsRow(app.sizeLabel(), formatSongSize(song->sizeBytes, core)));
  // Zero or negative durations show as unknown.
  v->addWidget(detailsRow(app.durationLabel(),
                          song->durationMs < 1 ? app.unknownValue() : formatDurationMs(song->durationMs)));
  v->addWidget(detailsRow(app.added(), song->addedAt.isValid() ? date(song->addedAt) : QString()));
  v->addWidget(detailsRow(app.plays(), plays));
  v->addWidget(detailsRow(app.lastPlayed(), song->lastPlayedAt ? date(*song->lastPlayedAt) : app.never()));
  v->addSpacing(12);
  auto* where = new harbeck::HbTextBlock(app.whereItIs(), quillon::labelTextStyle, 1);
  where->setHeading(true);
  v->addWidget(where);
  v->addSpacing(4);
  // Adding it to the body's layout reparents it into the new page; it was hidden explicitly, so it
  // needs its own show().
  v->addWidget(locations_);
  locations_->show();
  v->addStretch(1);
  scroll->setWidget(body);
  scroll->setWidgetResizable(true);
  content_ = scroll;
  layout()->addWidget(content_);
  content_->show();
  // Now under the window's catalogues.
  locations_->setSong(*song, state);
}

}  // namespace velodia
