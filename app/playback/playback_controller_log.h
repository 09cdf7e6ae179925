#pragma once

#include "app/core/log.h"

#include <QString>

#include <exception>

namespace velodia {

// The playback controller's failures, logged by the type of the error.
inline const QString kPlaybackTag = QStringLiteral("PlaybackController");

inline void logPlaybackFailure(const QString& tag, const QString& text, const std::exception_ptr& error) {
  logLine(tag, text + errorTypeName(error));
}

}  // namespace velodia
