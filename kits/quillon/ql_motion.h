#pragma once

#include <QObject>

class QWidget;

namespace quillon {

// Kit durations in milliseconds.
namespace motion {
inline constexpr int controlState = 120;
inline constexpr int checkbox = 150;
inline constexpr int sidePane = 180;
inline constexpr int switchToggle = 200;
inline constexpr int popupEntrance = 250;
inline constexpr int loadingShimmer = 1500;
inline constexpr int tooltipDelay = 600;
inline constexpr int toastLifetime = 5000;
inline constexpr int windowFrameSaveDebounce = 500;
}  // namespace motion

// Set by the application root while the platform or the host asks to reduce motion.
void setAnimationsOff(bool off);
bool animationsOff(const QWidget* widget = nullptr);

// Zero while animations are off, else `ms`: every kit animation takes its
// duration from here so one switch stops all motion.
int motionDuration(int ms, const QWidget* widget = nullptr);

// Tells running motion (the loading shimmer) that the reduce-motion request changed.
class QlMotionNotifier : public QObject {
  Q_OBJECT
 public:
  static QlMotionNotifier& instance();

 Q_SIGNALS:
  void animationsOffChanged(bool off);
};

}  // namespace quillon
