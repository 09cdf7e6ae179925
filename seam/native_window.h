#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

namespace velodia::seam {

// What the native window reports. The kinds keep the numbers the App's window
// code relies on.
struct NativeWindowEvent {
  enum Kind {
    Moved = 3,
    MovedToo = 4,
    MovedTo = 5,
    Resized = 6,
    CloseRequest = 11,
  };
  int kind = 0;
  QPoint point;         // MovedTo
  QSize size;           // Resized
  quint64 request = 0;  // CloseRequest: the handle to cancel
};

// Each event arrives with a delivery that the App completes once.
class NativeWindowDelivery {
 public:
  virtual ~NativeWindowDelivery() = default;
  virtual bool isActive() const = 0;
  virtual void complete(bool handled) = 0;
};

using NativeWindowListener =
    std::function<void(const NativeWindowEvent& event, std::shared_ptr<NativeWindowDelivery> delivery)>;

// The window operations the App's window service needs. The host owns the
// window; the App drives it only through this.
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;

  virtual void setTitle(const QString& title) = 0;
  virtual void setMinimumSize(QSize size) = 0;
  virtual void setSize(QSize size) = 0;
  virtual void center() = 0;
  virtual void setBounds(const QRect& bounds) = 0;
  virtual QRect bounds() const = 0;
  virtual void maximize() = 0;
  virtual bool isMaximized() const = 0;
  virtual void setTitleBarHidden(bool hidden) = 0;
  virtual void setControlButtonsVisible(bool visible) = 0;

  virtual void show() = 0;
  virtual void focus() = 0;
  virtual void hide() = 0;
  virtual bool isVisible() const = 0;
  // Asks the window to close; the close request goes to the listener first.
  virtual void close() = 0;

  virtual bool isFullScreen() const = 0;
  virtual void setFullScreen(bool fullScreen) = 0;

  // Work areas of every display, in the same global coordinates as bounds().
  virtual QList<QRect> workAreas() const = 0;

  virtual void performTitleBarDoubleClick() = 0;
  virtual void startDragging() = 0;

  // At most one listener; a close request with no listener goes ahead.
  virtual void setEventListener(NativeWindowListener listener) = 0;
  // Keeps the close of `request` from happening.
  virtual void cancelClose(quint64 request) = 0;
};

}  // namespace velodia::seam
