#pragma once

#include "app/core/clock.h"
#include "app/playback/media_session_bridge.h"
#include "app/playback/media_session_handler.h"

#include <QDBusConnection>

#include <functional>
#include <memory>

namespace velodia {

struct Locale;

enum class DesktopMediaSessionKind { off, system, unavailable };

// The kind found at start, for the whole process; off until start-up sets it.
DesktopMediaSessionKind desktopMediaSessionKind();
void setDesktopMediaSessionKind(DesktopMediaSessionKind kind);

struct MediaSessionStart {
  DesktopMediaSessionKind kind = DesktopMediaSessionKind::off;
  std::shared_ptr<MediaSessionHandler> handler;  // only with kind system
};

// Builds a handler and brings up the platform's service over it; throws when
// the service cannot start.
using MediaSessionInit = std::function<std::shared_ptr<MediaSessionHandler>()>;

// The handler with the desktop's MPRIS service on the session bus.
std::shared_ptr<MediaSessionHandler> initMediaSession(
    QDBusConnection connection = QDBusConnection::sessionBus(), Clock& clock = Clock::system());

// Off when not enabled; unavailable (logged) when the service does not start,
// and playback then goes on without media keys. Keeps the kind process-wide.
MediaSessionStart startMediaSession(
    bool enabled, MediaSessionInit init = [] { return initMediaSession(); });

// The five control labels in the interface language of `locale`.
MediaSessionLabels mediaSessionLabels(const Locale& locale);

}  // namespace velodia
