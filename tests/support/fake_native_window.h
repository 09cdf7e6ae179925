/*
 * Stands in for a native window by keeping its state in plain fields that tests set and read
 * directly. Setters update those fields, and many also append a name to calls, so a test can check
 * both the result and the order of actions. Closing goes through requestClose, where the App's
 * listener can object by calling cancelClose.
 */
#pragma once

#include "seam/native_window.h"

#include <QStringList>

namespace velodia::testing {

// A window in memory that records what was done to it.
class FakeNativeWindow : public seam::NativeWindow {
 public:
  // Not a full log: setTitle, setMinimumSize, setFullScreen and cancelClose change only their own
  // fields.
  QStringList calls;
  QString title;
  QSize minimumSize;
  QRect rect{0, 0, 800, 600};
  bool visible = false;
  bool maximized = false;
  bool fullScreen = false;
  bool closed = false;
  QList<QRect> areas{QRect(0, 0, 1920, 1080)};
  seam::NativeWindowListener listener;
  // Looked up when a delivery completes, so a cancel counts only if it comes before that.
  QList<quint64> canceled;

  void setTitle(const QString& t) override { title = t; }
  void setMinimumSize(QSize s) override { minimumSize = s; }
  void setSize(QSize s) override {
    rect.setSize(s);
    calls << "setSize";
  }
  void center() override {
    // Uses the first work area: an 800 by 600 window in 1920 by 1080 lands at 560, 240.
    rect.moveCenter(areas.value(0).center());
    calls << "center";
  }
  void setBounds(const QRect& b) override {
    rect = b;
    calls << "setBounds";
  }
  QRect bounds() const override { return rect; }
  void maximize() override {
    maximized = true;
    calls << "maximize";
  }
  bool isMaximized() const override { return maximized; }
  void setTitleBarHidden(bool) override {}
  void setControlButtonsVisible(bool) override {}
  void show() override {
    visible = true;
    calls << "show";
  }
  void focus() override { calls << "focus"; }
  void hide() override {
    visible = false;
    calls << "hide";
  }
  bool isVisible() const override { return visible; }
  void close() override;
  bool isFullScreen() const override { return fullScreen; }
  void setFullScreen(bool f) override { fullScreen = f; }
  QList<QRect> workAreas() const override { return areas; }
  void performTitleBarDoubleClick() override { calls << "doubleClick"; }
  void startDragging() override { calls << "drag"; }
  void setEventListener(seam::NativeWindowListener l) override { listener = std::move(l); }
  void cancelClose(quint64 request) override { canceled << request; }

  // Raises a close request as the close button does; answers the number of
  // deliveries completed so far once the App answered.
  quint64 requestClose();

 private:
  // The last number given out; requestClose returns it, and cancelClose takes the same number.
  quint64 nextRequest_ = 0;
};

}  // namespace velodia::testing
