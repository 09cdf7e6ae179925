/*
 * Reports the now-playing state, read from the program's own MPRIS player on the bus or from a
 * source function. With a connected bus the answer comes later, from an asynchronous GetAll whose
 * properties are reduced to three values; otherwise it is given at once. A failed bus call gives
 * the same zero state as a player with nothing published.
 */
#include "host/channels/session_probe_channel.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace velodia::host {

namespace {

// Bounds the App's wait: a player that has not replied after two seconds is reported as having
// nothing published.
constexpr int kProbeTimeoutMs = 2000;

void answerNowPlaying(const seam::MethodResult& result, const NowPlayingState& state) {
  result.success(seam::ValueMap{{QStringLiteral("hasInfo"), state.hasInfo},
                                {QStringLiteral("infoKeys"), state.infoKeys},
                                {QStringLiteral("playbackState"), state.playbackState}});
}

}  // namespace

NowPlayingState nowPlayingOfMprisProperties(const QVariantMap& properties) {
  // Over the bus the nested map arrives still marshalled, and qdbus_cast unpacks it. A missing
  // "Metadata" gives an empty map.
  const QVariantMap metadata = qdbus_cast<QVariantMap>(properties.value(QStringLiteral("Metadata")));
  const QVariant track = metadata.value(QStringLiteral("mpris:trackid"));
  // The track id may be a D-Bus object path or a plain string; both become text for the test
  // below.
  const QString trackPath =
      track.canConvert<QDBusObjectPath>() ? track.value<QDBusObjectPath>().path() : track.toString();
  // No track is the session with nothing published.
  if (metadata.isEmpty() || trackPath.isEmpty() || trackPath.endsWith(QLatin1String("/NoTrack"))) return {};
  const QString status = properties.value(QStringLiteral("PlaybackStatus")).toString();
  // With five metadata entries and the status "Paused" the result is {true, 5, 2}. An unknown or
  // missing status gives 0, and 4 is not produced here.
  const qint64 playback = status == QLatin1String("Playing")   ? 1
                          : status == QLatin1String("Paused")  ? 2
                          : status == QLatin1String("Stopped") ? 3
                                                               : 0;
  return NowPlayingState{true, qint64(metadata.size()), playback};
}

SessionProbeChannel::SessionProbeChannel(Source source) : source_(std::move(source)) {}

SessionProbeChannel::SessionProbeChannel(QDBusConnection bus, QString service)
    : bus_(std::move(bus)), service_(std::move(service)) {}

void SessionProbeChannel::handle(const seam::MethodCall& call, const seam::MethodResult& result) {
  if (call.method != QLatin1String("nowPlayingState")) {
    result.notImplemented();
    return;
  }
  // The bus constructor leaves source_ empty, so without a connection that variant answers the
  // default state.
  if (!bus_ || !bus_->isConnected()) {
    answerNowPlaying(result, source_ ? source_() : NowPlayingState{});
    return;
  }
  QDBusMessage get = QDBusMessage::createMethodCall(service_, QStringLiteral("/org/mpris/MediaPlayer2"),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("GetAll"));
  get << QStringLiteral("org.mpris.MediaPlayer2.Player");
  // The call does not block this thread. The watcher has no parent, so the handler has to delete
  // it.
  auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(get, kProbeTimeoutMs));
  // Only `result` is captured, not `this`, so the reply can be handled even after the channel is
  // gone.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [result](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    const QDBusPendingReply<QVariantMap> reply = *w;
    answerNowPlaying(result,
                     reply.isError() ? NowPlayingState{} : nowPlayingOfMprisProperties(reply.value()));
  });
}

}  // namespace velodia::host
