/*
 * Publishes the player on D-Bus as an MPRIS media player. Control comes in through two adaptors,
 * which pass method calls and property writes to the MediaSessionHandler. State goes out the other
 * way: the handler's signals lead to announcePlayer, which gathers the present values, and
 * announce sends just those that differ from the last set. Property reads bypass that stored set
 * and ask the handler afresh. An instance comes from start, which must register both the object
 * and the bus name before it hands the service back.
 */
#include "app/playback/mpris_service.h"

#include <QDBusMessage>

#include <cmath>
#include <limits>

namespace velodia {

namespace {

// These must equal the "D-Bus Interface" strings of the two adaptors, since a client matches a
// PropertiesChanged signal to properties by interface name.
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Adds without wrapping. An overflow needs both numbers on the same side of zero, so the sign of b
// alone tells which limit was passed: 10,000,000 plus the largest qint64 gives the largest qint64,
// not a negative number.
qint64 saturatingAdd(qint64 a, qint64 b) {
  qint64 sum = 0;
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
  return sum;
}

}  // namespace

// The object is registered before the name, because clients look at a player as soon as its name
// appears and must find the object there. Each failed step undoes the earlier ones before it
// throws.
MprisService* MprisService::start(MediaSessionHandler& handler, QDBusConnection connection,
                                  MprisConfig config) {
  if (!connection.isConnected()) throw MediaSessionUnavailable("no session bus");
  auto* service = new MprisService(handler, connection, config);
  // ExportAdaptors puts just the adaptor children on the bus; the service's own methods stay
  // private to the process.
  if (!connection.registerObject(QString::fromLatin1(objectPath), service, QDBusConnection::ExportAdaptors)) {
    delete service;
    throw MediaSessionUnavailable("object path taken");
  }
  if (!connection.registerService(config.serviceName)) {
    connection.unregisterObject(QString::fromLatin1(objectPath));
    delete service;
    throw MediaSessionUnavailable("bus name taken");
  }
  return service;
}

MprisService::MprisService(MediaSessionHandler& handler, QDBusConnection connection, MprisConfig config)
    : QObject(&handler), handler_(&handler), connection_(connection), config_(std::move(config)) {
  // Both adaptors become children of the service, which is how Qt finds them for export and why
  // nothing here deletes them.
  new MprisRootAdaptor(this);
  new MprisPlayerAdaptor(this);
  connect(handler_, &MediaSessionHandler::itemChanged, this, &MprisService::announcePlayer);
  connect(handler_, &MediaSessionHandler::queueChanged, this, &MprisService::announcePlayer);
  connect(handler_, &MediaSessionHandler::playbackStateChanged, this, &MprisService::announcePlayer);
  // A jump has its own MPRIS signal. Position is left out of PropertiesChanged by the standard, so
  // clients count on by themselves and need Seeked, in microseconds, to correct their clock.
  connect(handler_, &MediaSessionHandler::seeked, this, [this](Micros position) {
    if (auto* player = findChild<MprisPlayerAdaptor*>()) Q_EMIT player->Seeked(position.count());
  });
  connect(handler_, &MediaSessionHandler::volumeChanged, this, &MprisService::announcePlayer);
  // Baselines, so the first change is announced against what a client read.
  announcePlayer();
  announceRoot();
}

// The name goes first, so no client finds a name without its object. When the handler deletes its
// children, its own class part is already destroyed, so this body must use the service's members
// and not handler_.
MprisService::~MprisService() {
  connection_.unregisterService(config_.serviceName);
  connection_.unregisterObject(QString::fromLatin1(objectPath));
}

QString MprisService::playbackStatus() const {
  const MediaPlaybackState& s = handler_->playbackState();
  if (s.playing) return QStringLiteral("Playing");
  // Stopped only where Play starts from the beginning: a place kept (a
  // restored queue, or after Stop) is a pause there, and desktops show a
  // stopped player at 0.
  if (s.processing == MediaProcessing::idle && s.position <= Micros(0)) return QStringLiteral("Stopped");
  return QStringLiteral("Paused");
}

QString MprisService::loopStatus() const {
  switch (handler_->playbackState().repeat) {
    case RepeatMode::one: return QStringLiteral("Track");
    case RepeatMode::all: return QStringLiteral("Playlist");
    case RepeatMode::off: break;
  }
  return QStringLiteral("None");
}

bool MprisService::shuffle() const {
  return handler_->playbackState().shuffle;
}

// Both metadata and SetPosition build the path here, so the id a client read compares equal when
// it sends it back for the same song.
QDBusObjectPath MprisService::trackPath(const QString& itemId) {
  return QDBusObjectPath(QStringLiteral("/org/velodia/track/") + itemId);
}

QVariantMap MprisService::metadata() const {
  QVariantMap map;
  const std::optional<MediaItem>& item = handler_->currentItem();
  if (!item) {
    // MPRIS reserves this path for "no track"; the id has to be an object path, so an empty string
    // would not do.
    map.insert(
        QStringLiteral("mpris:trackid"),
        QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"))));
    return map;
  }
  map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(trackPath(item->id)));
  // Length is in microseconds as a 64-bit integer, so a three-minute song gives 180000000. Like
  // the other optional fields, it is left out when unknown instead of being sent as 0.
  if (item->duration) map.insert(QStringLiteral("mpris:length"), qlonglong(item->duration->count()));
  map.insert(QStringLiteral("xesam:title"), item->title);
  // xesam:artist is a list of strings by definition, even for one artist.
  if (item->artist) map.insert(QStringLiteral("xesam:artist"), QStringList{*item->artist});
  if (item->album) map.insert(QStringLiteral("xesam:album"), *item->album);
  if (item->artUri) map.insert(QStringLiteral("mpris:artUrl"), *item->artUri);
  return map;
}

qlonglong MprisService::position() const {
  return handler_->currentPosition().count();
}

bool MprisService::hasCurrent() const {
  return handler_->currentItem().has_value();
}

// Next changes the song whenever there is another one: at the end it wraps
// round to the first.
bool MprisService::canGoNext() const {
  return hasCurrent() && handler_->queue().size() > 1;
}

// Previous moves back except on the first song, where only repeating the whole
// queue wraps round to the last.
bool MprisService::canGoPrevious() const {
  const MediaPlaybackState& s = handler_->playbackState();
  if (!hasCurrent() || !s.queueIndex) return false;
  // With five songs at index 0, this is false with repeat off and true with RepeatMode::all. A
  // queue of one song has no previous in either case.
  return *s.queueIndex > 0 || (s.repeat == RepeatMode::all && handler_->queue().size() > 1);
}

// Compares now with last key by key, then makes now the new baseline. If just PlaybackStatus went
// from Playing to Paused, the signal carries that one entry. A key absent from now is not
// reported, so callers pass the same set of keys each time.
void MprisService::announce(const QString& interface, const QVariantMap& now, QVariantMap& last) {
  QVariantMap changed;
  for (auto it = now.begin(); it != now.end(); ++it)
    if (last.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
  last = now;
  if (changed.isEmpty()) return;
  // Qt's adaptors answer property reads but do not send PropertiesChanged by themselves, so the
  // signal is built by hand.
  QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(objectPath),
                                                   QStringLiteral("org.freedesktop.DBus.Properties"),
                                                   QStringLiteral("PropertiesChanged"));
  // The closing empty list is for properties named without a value; here the changed values travel
  // with the signal.
  signal << interface << changed << QStringList();
  connection_.send(signal);
}

// The keys must match the Q_PROPERTY names of MprisPlayerAdaptor, and the values come from the
// same getters, so a signal and a later read agree. Metadata counts as one value: a new title
// sends the whole map again. Rate and CanControl are constants and need no entry.
void MprisService::announcePlayer() {
  const bool current = hasCurrent();
  QVariantMap now{
      {QStringLiteral("PlaybackStatus"), playbackStatus()},
      {QStringLiteral("LoopStatus"), loopStatus()},
      {QStringLiteral("Shuffle"), shuffle()},
      {QStringLiteral("Metadata"), metadata()},
      {QStringLiteral("Volume"), handler_->volume()},
      {QStringLiteral("CanGoNext"), canGoNext()},
      {QStringLiteral("CanGoPrevious"), canGoPrevious()},
      {QStringLiteral("CanPlay"), current},
      {QStringLiteral("CanPause"), current},
      {QStringLiteral("CanSeek"), current},
  };
  announce(kPlayerInterface, now, lastPlayer_);
}

void MprisService::announceRoot() {
  // CanRaise is the one root property read from the handler; the others come from the config or
  // are constants.
  announce(kRootInterface, {{QStringLiteral("CanRaise"), handler_->canRaise()}}, lastRoot_);
}

// ---- root

MprisRootAdaptor::MprisRootAdaptor(MprisService* service)
    : QDBusAbstractAdaptor(service), service_(service) {}

bool MprisRootAdaptor::canRaise() const {
  return service_->handler().canRaise();
}
QString MprisRootAdaptor::identity() const {
  return service_->config().identity;
}
QString MprisRootAdaptor::desktopEntry() const {
  return service_->config().desktopEntry;
}
void MprisRootAdaptor::Raise() {
  service_->handler().onRaise();
}

// ---- player

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service)
    : QDBusAbstractAdaptor(service), service_(service) {
  // Relaying would forward signals of the same name from the parent service. Seeked is emitted
  // directly on this adaptor instead.
  setAutoRelaySignals(false);
}

void MprisPlayerAdaptor::Next() {
  service_->handler().onSkipToNext();
}
void MprisPlayerAdaptor::Previous() {
  service_->handler().onSkipToPrevious();
}
void MprisPlayerAdaptor::Pause() {
  service_->handler().onPause();
}
void MprisPlayerAdaptor::PlayPause() {
  // The choice between playing and pausing is left to the handler; the adaptor does not look at
  // the state.
  service_->handler().onClick(1);
}
void MprisPlayerAdaptor::Stop() {
  service_->handler().onStop();
}
void MprisPlayerAdaptor::Play() {
  service_->handler().onPlay();
}

// The offset is relative and in microseconds. At 195 s of a 200 s song, +10 s gives 205 s and
// skips to the next song, while +5 s lands on the end exactly and still seeks. With an unknown
// length there is no upper check.
void MprisPlayerAdaptor::Seek(qlonglong offset) {
  MediaSessionHandler& handler = service_->handler();
  if (!handler.currentItem()) return;
  const qint64 target = saturatingAdd(handler.currentPosition().count(), offset);
  // Past the end counts as skipping to the next song; before 0 is 0.
  const std::optional<Micros>& length = handler.currentItem()->duration;
  if (length && target > length->count()) {
    handler.onSkipToNext();
    return;
  }
  handler.onSeek(Micros(target));
}

// The position is absolute. The track id guards against a song change between the client's read
// and its call. Unlike Seek, a target past the end does not skip; one exactly at the end is
// accepted.
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& trackId, qlonglong position) {
  MediaSessionHandler& handler = service_->handler();
  const std::optional<MediaItem>& item = handler.currentItem();
  // A stale track id, a negative position or one past the end is ignored.
  if (!item || trackId != MprisService::trackPath(item->id) || position < 0) return;
  if (item->duration && position > item->duration->count()) return;
  handler.onSeek(Micros(position));
}

// Reverse of MprisService::loopStatus; the spellings must stay the same in both. Another string
// changes nothing.
void MprisPlayerAdaptor::setLoopStatus(const QString& status) {
  if (status == QLatin1String("None")) {
    service_->handler().onSetRepeat(RepeatMode::off);
  } else if (status == QLatin1String("Track")) {
    service_->handler().onSetRepeat(RepeatMode::one);
  } else if (status == QLatin1String("Playlist")) {
    service_->handler().onSetRepeat(RepeatMode::all);
  }
}

void MprisPlayerAdaptor::setShuffle(bool shuffle) {
  service_->handler().onSetShuffle(shuffle);
}

double MprisPlayerAdaptor::volume() const {
  return service_->handler().volume();
}

// Nothing is announced from here. The desktop learns the new value when the handler emits
// volumeChanged, as it does for a change made elsewhere.
void MprisPlayerAdaptor::setVolume(double volume) {
  service_->handler().onSetVolume(volume);
}

}  // namespace velodia
