#pragma once

#include <QObject>

namespace harbeck {

// Whether keyboard focus is drawn at all: any key press turns it on, any
// pointer press turns it off. One application event filter, installed on first
// use, watches every event and never consumes one.
class HbFocusHighlight : public QObject {
  Q_OBJECT
 public:
  static HbFocusHighlight& instance();

  bool visible() const { return visible_; }
  // For tests and for a window that starts under keyboard control.
  void setVisible(bool visible);

 Q_SIGNALS:
  void changed(bool visible);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  HbFocusHighlight();
  bool visible_ = false;
};

inline bool focusHighlightVisible() {
  return HbFocusHighlight::instance().visible();
}

}  // namespace harbeck
