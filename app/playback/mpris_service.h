/*
 * Declares the MPRIS service and the two D-Bus adaptors that form its public face. The service
 * holds the handler, the bus connection and the last announced values; the adaptors hold no state
 * beyond a pointer to the service. Qt builds the D-Bus interface from their Q_PROPERTY lines and
 * public slots, so renaming one changes what clients see. Ownership runs downwards as QObject
 * children: the handler owns the service, and the service owns the adaptors.
 */
#pragma once

#include "app/playback/media_session_handler.h"
#include "seam/app_identity.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

#include <stdexcept>

namespace velodia {

// The desktop session could not take the player (no session bus, name taken).
class MediaSessionUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Names under which one player appears. Two services on the same bus need different serviceName
// values, or start throws for the second.
struct MprisConfig {
  // Clients find players by the prefix "org.mpris.MediaPlayer2.", so a replacement name must keep
  // it.
  QString serviceName = QStringLiteral("org.mpris.MediaPlayer2.velodia");
  QString identity = QStringLiteral("Velodia");
  QString desktopEntry = QString::fromLatin1(seam::kAppId);  // the desktop file, without ".desktop"
};

// MPRIS2 over D-Bus: shows the handler's published values to the desktop
// (sound menu, media keys, playerctl) and hands its calls to the handler.
class MprisService : public QObject {
  Q_OBJECT

 public:
  // MPRIS fixes this path for all players. Registration, signals and removal share it, so they
  // cannot drift apart.
  static constexpr const char* objectPath = "/org/mpris/MediaPlayer2";

  // Registers on `connection`; throws MediaSessionUnavailable when it cannot.
  // The service is a child of the handler and lives as long as it does.
  static MprisService* start(MediaSessionHandler& handler, QDBusConnection connection,
                             MprisConfig config = {});
  ~MprisService() override;

  // Never null, as it is set from a reference. It gives non-const access from a const method
  // because the adaptors send commands through it.
  MediaSessionHandler& handler() const { return *handler_; }
  const MprisConfig& config() const { return config_; }

  // Property values as the desktop reads them.
  QString playbackStatus() const;
  QString loopStatus() const;
  bool shuffle() const;
  QVariantMap metadata() const;
  // In microseconds, read from the handler on each request; it is not among the announced values.
  qlonglong position() const;
  // Also answers CanPlay, CanPause and CanSeek, so with no current item those three are false
  // together.
  bool hasCurrent() const;
  bool canGoNext() const;
  bool canGoPrevious() const;
  static QDBusObjectPath trackPath(const QString& itemId);

 private:
  MprisService(MediaSessionHandler& handler, QDBusConnection connection, MprisConfig config);
  void announcePlayer();
  void announceRoot();
  void announce(const QString& interface, const QVariantMap& now, QVariantMap& last);

  // Also the QObject parent, so the pointer is not owned here.
  MediaSessionHandler* handler_;
  // QDBusConnection is a light handle; copies refer to the same connection.
  QDBusConnection connection_;
  MprisConfig config_;
  // The values of the latest announcement, used by announce to find what changed. The two
  // interfaces have separate maps because a PropertiesChanged signal names one interface.
  QVariantMap lastPlayer_;
  QVariantMap lastRoot_;
};

// org.mpris.MediaPlayer2
class MprisRootAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ canQuit)
  Q_PROPERTY(bool CanRaise READ canRaise)
  Q_PROPERTY(bool HasTrackList READ hasTrackList)
  Q_PROPERTY(QString Identity READ identity)
  Q_PROPERTY(QString DesktopEntry READ desktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

 public:
  explicit MprisRootAdaptor(MprisService* service);
  // Goes with the empty Quit below: clients are told not to offer it, and a call made anyway does
  // nothing.
  bool canQuit() const { return false; }
  bool canRaise() const;
  bool hasTrackList() const { return false; }
  QString identity() const;
  QString desktopEntry() const;
  // The empty lists say that no address or file can be opened from outside, which matches the
  // empty OpenUri of the player adaptor.
  QStringList supportedUriSchemes() const { return {}; }
  QStringList supportedMimeTypes() const { return {}; }

 public Q_SLOTS:
  // Slots are exported under their C++ names, hence the capital letters that MPRIS expects.
  void Raise();
  void Quit() {}

 private:
  MprisService* service_;
};

// org.mpris.MediaPlayer2.Player
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
  Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
  Q_PROPERTY(double Rate READ rate WRITE setRate)
  Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
  Q_PROPERTY(QVariantMap Metadata READ metadata)
  Q_PROPERTY(double Volume READ volume WRITE setVolume)
  Q_PROPERTY(qlonglong Position READ position)
  Q_PROPERTY(double MinimumRate READ rate)
  Q_PROPERTY(double MaximumRate READ rate)
  Q_PROPERTY(bool CanGoNext READ canGoNext)
  Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
  Q_PROPERTY(bool CanPlay READ hasCurrent)
  Q_PROPERTY(bool CanPause READ hasCurrent)
  Q_PROPERTY(bool CanSeek READ hasCurrent)
  Q_PROPERTY(bool CanControl READ canControl)

 public:
  explicit MprisPlayerAdaptor(MprisService* service);
  QString playbackStatus() const { return service_->playbackStatus(); }
  QString loopStatus() const { return service_->loopStatus(); }
  void setLoopStatus(const QString& status);
  // Serves Rate, MinimumRate and MaximumRate alike, so clients see a range from 1.0 to 1.0,
  // meaning fixed speed; setRate ignores writes.
  double rate() const { return 1.0; }
  void setRate(double) {}
  bool shuffle() const { return service_->shuffle(); }
  void setShuffle(bool shuffle);
  QVariantMap metadata() const { return service_->metadata(); }
  double volume() const;
  void setVolume(double volume);
  qlonglong position() const { return service_->position(); }
  bool hasCurrent() const { return service_->hasCurrent(); }
  bool canGoNext() const { return service_->canGoNext(); }
  bool canGoPrevious() const { return service_->canGoPrevious(); }
  // A false here would tell clients that no control works at all. It stays true, and the separate
  // Can values say what is possible at the moment.
  bool canControl() const { return true; }

 public Q_SLOTS:
  void Next();
  void Previous();
  void Pause();
  void PlayPause();
  void Stop();
  void Play();
  void Seek(qlonglong offset);
  void SetPosition(const QDBusObjectPath& trackId, qlonglong position);
  void OpenUri(const QString&) {}

 Q_SIGNALS:
  void Seeked(qlonglong position);

 private:
  friend class MprisService;
  // The parent of this adaptor as well, so it outlives the calls made through it.
  MprisService* service_;
};

}  // namespace velodia
