/*
 * Starts the desktop media session and remembers process-wide how that went. startMediaSession
 * runs the given init through tryStart, which turns a failure into the kind unavailable instead of
 * letting it escape, then stores the kind and returns it with the handler. The default init builds
 * a handler and starts the MPRIS service over it.
 */
#include "app/playback/media_session.h"

#include "seam/app_identity.h"

#include "app/core/log.h"
#include "app/messages/app_localizations.h"
#include "app/messages/velodia_core_localizations.h"
#include "app/playback/mpris_service.h"

#include <atomic>

namespace velodia {

namespace {
// Atomic, so the kind can be read from another thread without a lock.
std::atomic<DesktopMediaSessionKind> gKind{DesktopMediaSessionKind::off};
}  // namespace

DesktopMediaSessionKind desktopMediaSessionKind() {
  return gKind.load();
}
void setDesktopMediaSessionKind(DesktopMediaSessionKind kind) {
  gKind.store(kind);
}

std::shared_ptr<MediaSessionHandler> initMediaSession(QDBusConnection connection, Clock& clock) {
  auto handler = std::make_shared<MediaSessionHandler>(clock);
  // The notification channel of the session: "velodia", shown as "Velodia".
  MprisConfig config;
  config.serviceName = QStringLiteral("org.mpris.MediaPlayer2.velodia");
  config.desktopEntry = QString::fromLatin1(seam::kAppId);
  config.identity = QStringLiteral("Velodia");
  MprisService::start(*handler, connection, config);
  return handler;
}

namespace {

MediaSessionStart tryStart(bool enabled, const MediaSessionInit& init) {
  if (!enabled) return {DesktopMediaSessionKind::off, nullptr};
  try {
    std::shared_ptr<MediaSessionHandler> handler = init();
    if (handler) return {DesktopMediaSessionKind::system, handler};
    // A null handler takes the same path as a throwing init: logged, then reported as unavailable.
    // An empty init ends there too, since calling it throws std::bad_function_call.
    throw MediaSessionUnavailable("no handler");
  } catch (...) {
    logLine(QStringLiteral("audio"), QStringLiteral("a sessão de mídia do sistema não subiu (") +
                                         errorTypeName(std::current_exception()) + u')');
  }
  return {DesktopMediaSessionKind::unavailable, nullptr};
}

}  // namespace

MediaSessionStart startMediaSession(bool enabled, MediaSessionInit init) {
  MediaSessionStart started = tryStart(enabled, init);
  // Stored after init has returned, so code running inside init still reads the earlier kind.
  setDesktopMediaSessionKind(started.kind);
  return started;
}

// The stop text comes from the core messages, the other four from the app's own.
MediaSessionLabels mediaSessionLabels(const Locale& locale) {
  const std::unique_ptr<AppLocalizations> app = lookupAppLocalizations(locale);
  const std::unique_ptr<VelodiaCoreLocalizations> core = lookupVelodiaCoreLocalizations(locale);
  MediaSessionLabels labels;
  labels.play = app->playLabel();
  labels.pause = app->pauseLabel();
  labels.previous = app->previous();
  labels.next = app->nextLabel();
  labels.stop = core->stop();
  return labels;
}

}  // namespace velodia
