/*
 * Joins a Qt widget to the App's window interface: operations go down to QWidget, and events go up
 * to a single listener. Closing takes two passes, a numbered request that the listener completes
 * or cancels, and then the real close. The private fields hold the state between those passes.
 */
#pragma once

#include "seam/native_window.h"

#include <QSet>
#include <QWidget>

namespace velodia::host {

// The program's one top-level window. The App drives it through the
// NativeWindow operations; its close button asks the App first.
class MainWindow : public QWidget, public seam::NativeWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);

  // A child of this window, which deletes it; callers must not.
  QWidget* content() const { return content_; }

  void setTitle(const QString& title) override;
  void setMinimumSize(QSize size) override;
  void setSize(QSize size) override;
  void center() override;
  void setBounds(const QRect& bounds) override;
  QRect bounds() const override;
  void maximize() override;
  bool isMaximized() const override;
  void setTitleBarHidden(bool hidden) override;
  void setControlButtonsVisible(bool visible) override;
  void show() override;
  void focus() override;
  void hide() override;
  bool isVisible() const override;
  void close() override;
  bool isFullScreen() const override;
  void setFullScreen(bool fullScreen) override;
  QList<QRect> workAreas() const override;
  void performTitleBarDoubleClick() override;
  void startDragging() override;
  // Replaces the previous listener. With an empty one, closing goes ahead unasked and other events
  // are dropped.
  void setEventListener(seam::NativeWindowListener listener) override;
  void cancelClose(quint64 request) override;

 Q_SIGNALS:
  // The window closed for good (not merely hidden).
  void closedForGood();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Delivery;
  // Called by Delivery when the listener completes a close request.
  void finishCloseRequest(quint64 request);
  void emitEvent(const seam::NativeWindowEvent& event);

  QWidget* content_;
  seam::NativeWindowListener listener_;
  // Once true it stays true, and every later close event is accepted.
  bool closing_ = false;
  quint64 nextRequest_ = 0;
  // Requests canceled but not yet completed; completion takes the number out.
  QSet<quint64> canceled_;
};

}  // namespace velodia::host
