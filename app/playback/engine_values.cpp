/*
 * Turns a processing state into text, using its enum value as an array index, so the names must
 * follow the enum's order.
 */
#include "app/playback/engine_values.h"

namespace velodia {

QString engineProcessingText(EngineProcessing processing) {
  static const char* const names[] = {"idle", "loading", "buffering", "ready", "completed"};
  return QStringLiteral("EngineProcessing.") + QString::fromLatin1(names[int(processing)]);
}

}  // namespace velodia
