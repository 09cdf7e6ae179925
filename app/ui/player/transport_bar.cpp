/*
 * Lays out the player strip in three parts, what plays, the transport controls and the volume, and
 * keeps them in step with a TransportPlayer. The bar holds a copy of the player's snapshot:
 * onSnapshot() replaces it and refresh() writes it into the widgets, with volume and now-playing
 * parts that other signals can also run alone. User input goes straight to the player, whose
 * signals bring the result back. Nothing is filled in until a LocalizationScope can be found, so
 * entering a window triggers another refresh.
 */
#include "app/ui/player/transport_bar.h"

#include "app/messages/localization_scope.h"
#include "app/ui/library/artwork_image.h"
#include "app/ui/library/cloud_indicator.h"
#include "app/ui/library/song_texts.h"
#include "app/ui/shell/window_menus.h"
#include "kits/harbeck/hb_icon_button.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/harbeck/hb_slider.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/quillon/ql_color_scheme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace velodia {

using harbeck::HbIconButton;
using quillon::QlIcons;

// Only a volume of zero or less reads as mute. 0.37 gives "37 %", while 0.004 rounds down to "0 %"
// and keeps the number.
QString volumeValueText(double volume, const AppLocalizations& app) {
  if (volume <= 0) return app.mute();
  return QString::number(std::lround(volume * 100)) + QStringLiteral(" %");
}

QString repeatLabel(RepeatMode mode, const AppLocalizations& app) {
  switch (mode) {
    case RepeatMode::all: return app.repeatAll();
    case RepeatMode::one: return app.repeatOne();
    case RepeatMode::off: break;
  }
  // Reached for off, and for a value outside the enum, so every path returns a label.
  return app.repeatOff();
}

QString nowPlayingEmptyText(std::optional<bool> engineAvailable, const AppLocalizations& app) {
  // An optional without a value does not equal false, so an engine whose state is still unknown
  // shows the ordinary empty text; only a definite false shows the failure.
  if (engineAvailable == false) {
#if defined(Q_OS_LINUX)
    return app.installLibmpvHint();
#else
    return app.playerCouldNotStart();
#endif
  }
  return app.nothingPlaying();
}

DetailLink::DetailLink(const QString& text, std::function<void()> action, StyleOf style,
                       const QString& suffix, QWidget* parent)
    : HbInteractive(parent), style_(std::move(style)) {
  setOnPressed(std::move(action));
  setText(text, suffix);
  setCursorShape(Qt::PointingHandCursor);
}

quillon::QlAccessibleInfo DetailLink::accessibleInfo() const {
  quillon::QlAccessibleInfo info = HbInteractive::accessibleInfo();
  // Without an action it is plain text to a screen reader, so it keeps the base role.
  if (isActionEnabled()) info.role = QAccessible::Link;
  return info;
}

void DetailLink::setText(const QString& text, const QString& suffix) {
  // The tooltip doubles as the stored suffix. Setting it from elsewhere would make this comparison
  // miss a change, or see one that is not there.
  if (text == text_ && suffix == toolTip()) return;
  text_ = text;
  // A title of "Blue" with the suffix "Go to album" is read as "Blue, Go to album".
  setSemanticsLabel(suffix.isEmpty() ? text : text + QStringLiteral(", ") + suffix);
  setToolTip(suffix);
  // The size hint depends on the text, so the layout has to ask for it again.
  updateGeometry();
  update();
}

QSize DetailLink::sizeHint() const {
  const quillon::QlTextStyle style = style_(this);
  // Rounded up with one pixel to spare, so that a fractional width does not elide text that has
  // room: 57.3 becomes 59.
  return {int(std::ceil(harbeck::textWidth(style, text_))) + 1, QFontMetrics(style.font).height() + 2};
}

QSize DetailLink::minimumSizeHint() const {
  // Zero width lets the layout squeeze a long name, which paintSurface() then elides.
  return {0, sizeHint().height()};
}

void DetailLink::paintSurface(QPainter& painter, harbeck::HbStates states) {
  quillon::QlTextStyle style = style_(this);
  // Focus underlines as hover does, so keyboard users see which link is active. The change is made
  // on a local copy, leaving the shared style alone.
  style.font.setUnderline(states.testFlag(harbeck::HbState::hovered) ||
                          states.testFlag(harbeck::HbState::focused));
  harbeck::drawElidedLine(painter, QRectF(rect()), style, text_);
}

namespace {

// Caption text whose digits keep their width: fixed boxes stop the row moving.
harbeck::HbTextBlock* transportTimeText(Qt::Alignment align) {
  auto* t = new harbeck::HbTextBlock(QStringLiteral("0:00"), quillon::captionTextStyle, 1);
  t->setFixedWidth(44);
  t->setAlignment(align | Qt::AlignVCenter);
  return t;
}

class TransportArtworkButton : public harbeck::HbInteractive {
 public:
  using HbInteractive::HbInteractive;
  // The picture covers the button, so it draws the button's focus ring.
  void setPicture(ArtworkImage* picture) { picture_ = picture; }

 protected:
  void statesUpdated(harbeck::HbStates states) override {
    // State updates may come before setPicture() is called, so the pointer can still be null.
    if (picture_) picture_->setFocusRing(states.testFlag(harbeck::HbState::focused));
  }

 public:
  // Without an album to open it is a plain picture, hidden like every artwork.
  quillon::QlAccessibleInfo accessibleInfo() const override {
    quillon::QlAccessibleInfo info = HbInteractive::accessibleInfo();
    info.hidden = !isActionEnabled();
    return info;
  }

 private:
  ArtworkImage* picture_ = nullptr;
};

}  // namespace

TransportBar::TransportBar(TransportPlayer& player, QWidget* parent)
    : QWidget(parent), player_(&player), snapshot_(player.snapshot()) {
  setObjectName(QStringLiteral("transport-bar"));
  setFixedHeight(kHeight);
  auto* row = new QHBoxLayout(this);
  // The top pixel is left free for the divider that paintEvent() draws.
  row->setContentsMargins(12, 1, 12, 0);
  row->setSpacing(0);

  // Left: what plays.
  nowPlaying_ = new QWidget;
  announcer_ = new quillon::QlAnnouncer(nowPlaying_);
  auto* info = new QHBoxLayout(nowPlaying_);
  info->setContentsMargins(0, 0, 0, 0);
  info->setSpacing(0);
  artworkButton_ = new TransportArtworkButton;
  artworkButton_->setFixedSize(40, 40);
  artwork_ = new ArtworkImage(std::nullopt, 40, false, false, QlIcons::musicNote, artworkButton_);
  // The picture fills its parent button, so without this it would take the clicks meant for the
  // button.
  artwork_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The member is used through a more general type, and setPicture() exists only on this class.
  static_cast<TransportArtworkButton*>(artworkButton_)->setPicture(artwork_);
  info->addWidget(artworkButton_);
  info->addSpacing(8);
  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(0);
  texts->addStretch(1);
  // The title and the empty text share this place; refreshNowPlaying() shows one and hides the
  // other.
  title_ = new harbeck::HbTextBlock(QString(), quillon::strongTextStyle, 1);
  emptyText_ = new harbeck::HbTextBlock(QString(), quillon::captionTextStyle, 2);
  texts->addWidget(title_);
  texts->addWidget(emptyText_);
  auto* second = new QHBoxLayout;
  second->setContentsMargins(0, 0, 0, 0);
  second->setSpacing(0);
  // The handlers of both links read snapshot_ when pressed, so they need no replacing when the
  // song changes.
  artistLink_ = new DetailLink(
      QString(),
      [this] {
        if (snapshot_.song && inputs_.openArtist) inputs_.openArtist(snapshot_.song->id);
      },
      quillon::captionTextStyle, QString());
  artistLink_->setObjectName(QStringLiteral("transport-artist"));
  separator_ = new harbeck::HbTextBlock(QStringLiteral(" · "), quillon::captionTextStyle, 1);
  // The dot is decoration and would only be noise when read aloud.
  separator_->setAccessibleHidden(true);
  albumLink_ = new DetailLink(
      QString(),
      [this] {
        if (snapshot_.song && inputs_.openAlbum) inputs_.openAlbum(snapshot_.song->id);
      },
      quillon::captionTextStyle, QString());
  downloading_ = new harbeck::HbTextBlock(QString(), quillon::captionTextStyle, 1);
  downloading_->setObjectName(QStringLiteral("transport-downloading"));
  second->addWidget(artistLink_, 0);
  second->addWidget(separator_);
  second->addWidget(albumLink_, 0);
  second->addWidget(downloading_, 0);
  second->addStretch(1);
  texts->addLayout(second);
  texts->addStretch(1);
  info->addLayout(texts, 1);
  info->addSpacing(4);
  favorite_ = new HbIconButton(QlIcons::heart, QString(), [this] {
    if (player_) player_->toggleFavoriteOfCurrent();
  });
  favorite_->setObjectName(QStringLiteral("transport-favorite"));
  favorite_->setToggle(true);
  info->addWidget(favorite_);
  // The side parts get equal stretch, 3 against 5 for the centre, which keeps the buttons in the
  // middle as long as no part needs more. With 1100 pixels to share that is 300, 500 and 300.
  row->addWidget(nowPlaying_, 3);

  // Centre: the buttons over the position.
  auto* centre = new QWidget;
  auto* column = new QVBoxLayout(centre);
  column->setContentsMargins(16, 6, 16, 4);
  column->setSpacing(2);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  // These five start without labels or handlers; refresh() supplies both once texts are available.
  shuffle_ = new HbIconButton(QlIcons::shuffle, QString(), {});
  previous_ = new HbIconButton(QlIcons::skipPrevious, QString(), {});
  play_ = new HbIconButton(QlIcons::playerPlay, QString(), {});
  play_->setObjectName(QStringLiteral("transport-play"));
  next_ = new HbIconButton(QlIcons::skipNext, QString(), {});
  repeat_ = new HbIconButton(QlIcons::repeat, QString(), {});
  shuffle_->setObjectName(QStringLiteral("transport-shuffle"));
  // The modes and the pane are toggles: screen readers hear them on or off.
  shuffle_->setToggle(true);
  repeat_->setToggle(true);
  previous_->setObjectName(QStringLiteral("transport-previous"));
  next_->setObjectName(QStringLiteral("transport-next"));
  repeat_->setObjectName(QStringLiteral("transport-repeat"));
  // Each tooltip names the window's own chord for the same command.
  shuffle_->setShortcut(windowkeys::shuffle());
  previous_->setShortcut(windowkeys::previous());
  play_->setShortcut(windowkeys::playPause());
  next_->setShortcut(windowkeys::next());
  repeat_->setShortcut(windowkeys::cycleRepeat());
  for (HbIconButton* b : {shuffle_, previous_, play_, next_, repeat_}) buttons->addWidget(b);
  buttons->addStretch(1);
  column->addLayout(buttons);
  auto* positionRow = new QHBoxLayout;
  positionRow->setSpacing(8);
  positionText_ = transportTimeText(Qt::AlignTrailing);
  position_ = new harbeck::HbMediaSlider;
  position_->setObjectName(QStringLiteral("transport-position"));
  durationText_ = transportTimeText(Qt::AlignLeading);
  positionRow->addWidget(positionText_);
  positionRow->addWidget(position_, 1);
  positionRow->addWidget(durationText_);
  column->addLayout(positionRow);
  row->addWidget(centre, 5);

  position_->setOnSeek([this](harbeck::HbMicros at) {
    if (player_) player_->seekTo(at);
  });
  // During a drag the display follows drag_ instead of the player, so incoming snapshots cannot
  // pull the thumb back. The player is not asked to seek until the drag ends.
  position_->setOnDragStart([this](harbeck::HbMicros at) {
    drag_ = at;
    refresh();
  });
  position_->setOnDragUpdate([this](harbeck::HbMicros at) {
    drag_ = at;
    refresh();
  });
  position_->setOnDragEnd([this](harbeck::HbMicros at) {
    // Cleared before the refresh below; a value left here would freeze the shown position.
    drag_.reset();
    if (player_) player_->seekTo(at);
    refresh();
  });

  // Right: volume and the up-next toggle.
  auto* right = new QWidget;
  auto* volumeRow = new QHBoxLayout(right);
  volumeRow->setContentsMargins(0, 0, 0, 0);
  volumeRow->setSpacing(0);
  volumeRow->addStretch(1);
  mute_ = new HbIconButton(QlIcons::volume, QString(), {});
  mute_->setObjectName(QStringLiteral("transport-mute"));
  mute_->setShortcut(windowkeys::mute());
  volume_ = new harbeck::HbSlider;
  volume_->setObjectName(QStringLiteral("transport-volume"));
  volume_->setFixedWidth(96);
  volume_->setRange(0, 1);
  volume_->setSteps(kVolumeStep, kVolumePage);
  // The slider works from 0 to 1, and this scale gives assistive tools 0 to 100.
  volume_->setAccessibleScale(100);
  upNext_ = new HbIconButton(QlIcons::queue, QString(), [this] {
    if (inputs_.toggleUpNext) inputs_.toggleUpNext();
  });
  upNext_->setObjectName(QStringLiteral("transport-up-next"));
  upNext_->setToggle(true);
  upNext_->setShortcut(windowkeys::toggleInspector());
  volumeRow->addWidget(mute_);
  volumeRow->addWidget(volume_);
  volumeRow->addSpacing(4);
  volumeRow->addWidget(upNext_);
  row->addWidget(right, 3);

  // Each signal refreshes no more than it affects: a snapshot updates the whole bar, a volume
  // change only the volume part, and engine or download news only the now-playing part.
  connect(&player, &TransportPlayer::snapshotChanged, this, &TransportBar::onSnapshot);
  connect(&player, &TransportPlayer::volumeChanged, this, &TransportBar::refreshVolume);
  connect(&player, &TransportPlayer::engineChanged, this, &TransportBar::refreshNowPlaying);
  connect(&MediaDownloadStatusNotifier::instance(), &MediaDownloadStatusNotifier::changed, this,
          &TransportBar::refreshNowPlaying);
  // Does nothing if the bar has no catalogue above it yet; changeEvent() and showEvent() try
  // again.
  refresh();
}

const AppLocalizations* TransportBar::texts() const {
  const LocalizationScope* scope = LocalizationScope::find(this);
  // Null until a scope is found above the bar, so every caller has to test it.
  return scope ? &scope->app() : nullptr;
}

void TransportBar::setInputs(TransportBarInputs inputs) {
  inputs_ = std::move(inputs);
  refresh();
}

void TransportBar::onSnapshot() {
  if (!player_) return;
  // Taken as one copy, so all parts of a refresh read the same moment of playback.
  snapshot_ = player_->snapshot();
  refresh();
}

void TransportBar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ParentChange) refresh();
}

void TransportBar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Qt sends ParentChange only to the widget that was moved. When an ancestor is put into the
  // window instead, showing the bar is the chance to pick up the texts.
  refresh();
}

void TransportBar::refresh() {
  const AppLocalizations* app = texts();
  if (!app) return;
  const bool hasSongs = !snapshot_.songIds.isEmpty();
  // With an empty queue the buttons get an empty handler, as there is nothing to act on. The
  // handlers are set again at each refresh, so they return with the first song.
  const auto when = [hasSongs](std::function<void()> f) { return hasSongs ? f : std::function<void()>(); };
  TransportPlayer* p = player_;
  shuffle_->setLabel(app->shuffleLabel());
  shuffle_->setSelected(snapshot_.shuffle);
  shuffle_->setOnPressed(when([p] { p->toggleShuffle(); }));
  previous_->setLabel(app->previous());
  previous_->setOnPressed(when([p] { p->skipToPrevious(); }));
  play_->setIcon(snapshot_.playing ? QlIcons::playerPause : QlIcons::playerPlay);
  play_->setLabel(snapshot_.playing ? app->pauseLabel() : app->playLabel());
  play_->setOnPressed(when([p] { p->togglePlayPause(); }));
  next_->setLabel(app->nextLabel());
  next_->setOnPressed(when([p] { p->skipToNext(); }));
  repeat_->setIcon(snapshot_.repeat == RepeatMode::one ? QlIcons::repeatOne : QlIcons::repeat);
  repeat_->setLabel(repeatLabel(snapshot_.repeat, *app));
  // Both repeat modes count as on; the icon and label tell them apart.
  repeat_->setSelected(snapshot_.repeat != RepeatMode::off);
  repeat_->setOnPressed(when([p] { p->cycleRepeat(); }));

  const Micros duration = hasSongs ? snapshot_.duration : Micros(0);
  // A drag in progress wins over the player's position, for the text and the slider alike.
  const Micros shown = drag_.value_or(snapshot_.position);
  positionText_->setText(formatDuration(shown));
  durationText_->setText(formatDuration(duration));
  position_->setLabel(app->songPosition());
  position_->setDuration(duration);
  position_->setPosition(shown);
  const QString durationLabel = formatDuration(duration);
  // The duration text is copied in, so the spoken total matches the one on screen. The catalogue
  // is held by pointer and has to outlive this function or be replaced by another refresh.
  position_->setPositionText([app, durationLabel](harbeck::HbMicros at) {
    return app->doneOfTotal(formatDuration(at), durationLabel);
  });

  upNext_->setLabel(inputs_.upNextShown ? app->hideUpNext() : app->showUpNext());
  upNext_->setSelected(inputs_.upNextShown);
  // These two also run on their own from signals, so each repeats the checks on texts and player.
  refreshVolume();
  refreshNowPlaying();
}

void TransportBar::refreshVolume() {
  const AppLocalizations* app = texts();
  if (!app || !player_) return;
  const bool hasSongs = !snapshot_.songIds.isEmpty();
  // Muting shows as zero without losing the stored level: at 0.6 and muted, the slider stands at 0
  // and the icon is off, and unmuting brings back 0.6.
  const double effective = player_->muted() ? 0 : player_->volume();
  TransportPlayer* p = player_;
  mute_->setIcon(effective <= 0 ? QlIcons::volumeOff : QlIcons::volume);
  // The label follows the mute flag, not the effective level, so a volume of 0 without mute still
  // offers to mute.
  mute_->setLabel(player_->muted() ? app->unmute() : app->mute());
  mute_->setOnPressed(hasSongs ? std::function<void()>([p] { p->toggleMuted(); }) : std::function<void()>());
  volume_->setLabel(app->volume());
  volume_->setValueText([app](double v) { return volumeValueText(v, *app); });
  if (hasSongs) {
    // Movement goes to setVolumeLive() and the end of the change to setVolume(), so the player can
    // tell passing values from the final one.
    volume_->setOnChanged([p](double v) { p->setVolumeLive(v); });
    volume_->setOnChangeEnd([p](double v) { p->setVolume(v); });
  } else {
    volume_->setOnChanged({});
    volume_->setOnChangeEnd({});
  }
  // A volumeChanged signal may arrive in the middle of a drag; writing the value then would fight
  // the user's hand.
  if (!volume_->isDragging()) volume_->setValue(effective);
}

void TransportBar::refreshNowPlaying() {
  const AppLocalizations* app = texts();
  const LocalizationScope* scope = LocalizationScope::find(this);
  if (!app || !scope || !player_) return;
  const std::optional<PlayableSong>& song = snapshot_.song;
  // A song alone is not enough: with an empty queue the bar shows its empty state.
  const bool current = song && !snapshot_.songIds.isEmpty();
  title_->setVisible(current);
  emptyText_->setVisible(!current);
  favorite_->setVisible(current);
  // Set once from what it should be now: a refresh with the same song leaves
  // the button, its focus and its name alone.
  const bool hasAlbum = current && song->album && !song->album->isEmpty();
  const QString artworkKey = hasAlbum ? QStringLiteral("transport-artwork") : QString();
  const QString artworkLabel = hasAlbum ? app->goToAlbum() : QString();
  if (artworkButton_->objectName() != artworkKey) artworkButton_->setObjectName(artworkKey);
  artworkButton_->setSemanticsLabel(artworkLabel);
  if (artworkButton_->toolTip() != artworkLabel) artworkButton_->setToolTip(artworkLabel);
  if (hasAlbum) {
    // Copied because `song` refers into snapshot_, which the next snapshot replaces before a press
    // may come.
    const qint64 id = song->id;
    artworkButton_->setOnPressed([this, id] {
      if (inputs_.openAlbum) inputs_.openAlbum(id);
    });
  } else {
    artworkButton_->setOnPressed({});
  }
  if (!current) {
    // Forgetting the song means that the same one is announced again if it starts after the bar
    // was empty.
    announcedSong_.reset();
    announcer_->clear();
    emptyText_->setText(nowPlayingEmptyText(player_->engineAvailable(), *app));
    artwork_->setKey(std::nullopt);
    // The second line is hidden piece by piece, since it is a layout and not a widget that could
    // be hidden as a whole.
    for (QWidget* w : std::initializer_list<QWidget*>{artistLink_, separator_, albumLink_, downloading_})
      w->hide();
    return;
  }
  title_->setText(song->title);
  artwork_->setKey(song->artworkKey);
  // Pause, Next and the rest change what plays: a new song is spoken.
  if (announcedSong_ != song->id) {
    // Remembered so that later refreshes stay silent: favourites, buffering and download progress
    // also lead here with the same id. After a reset the optional is empty and differs from any
    // id.
    announcedSong_ = song->id;
    // songArtistText() takes a Song, so the two artist fields are copied into a temporary one;
    // this keeps the spoken artist the same as the link's below.
    Song spoken;
    spoken.artist = song->artist;
    spoken.albumArtist = song->albumArtist;
    announcer_->announce(
        app->nowPlayingSuffix(song->title + QStringLiteral(", ") + songArtistText(spoken, scope->core())));
  }
  favorite_->setIcon(song->favorite ? QlIcons::heartFilled : QlIcons::heart);
  favorite_->setLabel(song->favorite ? app->unfavorite() : app->favoriteLabel());
  favorite_->setSelected(song->favorite);

  const MediaDownloadStatus& status = MediaDownloadStatusNotifier::instance().current();
  // Progress is shown only if playback depends on it. A song that has its file and is not
  // buffering keeps its artist and album line even while a download is listed for it.
  const bool downloading = (!song->hasFile || snapshot_.buffering) && status.progress.contains(song->id);
  downloading_->setVisible(downloading);
  artistLink_->setVisible(!downloading);
  separator_->setVisible(!downloading && hasAlbum);
  albumLink_->setVisible(!downloading && hasAlbum);
  if (downloading) {
    // The progress is a fraction, so 0.426 is shown as 43.
    downloading_->setText(
        scope->core().downloadingPercent(std::lround(status.progress.value(song->id) * 100)));
    // The hidden links keep their old texts; they are set again on the first refresh after the
    // download line goes away.
    return;
  }
  Song asSong;
  asSong.artist = song->artist;
  asSong.albumArtist = song->albumArtist;
  artistLink_->setText(songArtistText(asSong, scope->core()), app->goToArtist());
  // hasAlbum guarantees that the optional holds a non-empty name; otherwise the link is hidden and
  // its text does not matter.
  if (hasAlbum) albumLink_->setText(*song->album, app->goToAlbum());
}

quillon::QlAccessibleInfo TransportBar::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.role = QAccessible::Grouping;
  // Until a catalogue is found the group has a role but no name.
  if (const AppLocalizations* app = texts()) info.name = app->playerControls();
  return info;
}

void TransportBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const quillon::QlColorScheme& scheme = quillon::kitThemeOf(this);
  p.fillRect(rect(), scheme.background.toQColor());
  // A one-pixel line along the top edge, in the stronger colour when the scheme is high contrast.
  p.fillRect(QRect(0, 0, width(), 1),
             (scheme.highContrast ? scheme.dividerStrong : scheme.divider).toQColor());
}

}  // namespace velodia
