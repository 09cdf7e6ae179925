#pragma once

#include "kits/quillon/ql_animation.h"

#include <QObject>
#include <QPointer>

namespace harbeck {

// The entrance of a pop-up surface: a progress 0..1 over 250 ms, linear, that
// the pop-up paints from (fade, scale or slide is the pop-up's own choice).
// With animateIn the progress starts at 0 and runs once the pop-up is first
// shown; otherwise it stays at 1 until replay. With reduced motion it jumps
// to 1.
class HbEntranceMotion : public QObject {
  Q_OBJECT
 public:
  HbEntranceMotion(QWidget* popup, bool animateIn);

  double progress() const { return progress_.value(); }
  bool isRunning() const { return progress_.isRunning(); }
  // Runs the entrance again from 0 (or jumps to 1 with reduced motion).
  void replay();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> popup_;
  bool pending_;
  quillon::QlTween progress_;
};

}  // namespace harbeck
