#pragma once

#include "app/core/task.h"
#include "kits/harbeck/hb_title_bar.h"
#include "kits/harbeck/hb_window_layout.h"

#include <QObject>

#include <functional>
#include <optional>

namespace velodia {

namespace seam {
class Messenger;
class NativeWindow;
}  // namespace seam

// Owns the main window and turns its events into signals. Every signal is
// delivered on a later turn of the event loop. Header bars and title-bar
// areas reach the window through it.
class NativeWindowHolder : public QObject, public harbeck::HbTitleBarWindow {
  Q_OBJECT
 public:
  using CloseRequestHandler = std::function<Task<bool>()>;

  NativeWindowHolder(seam::NativeWindow* window, seam::Messenger* messenger, QObject* parent = nullptr);

  // Titles the window, gives it its saved bounds when they lie on a display
  // (else 1280x820 centred), listens to it and shows it. Once only.
  void setUpMainWindow(std::optional<harbeck::HbWindowBounds> saved);
  bool isSetUp() const { return isSetUp_; }

  // The window counts as made once it is set up; before that both calls do nothing.
  bool hasNativeWindow() const override { return window_ && isSetUp_; }
  void performTitleBarDoubleClick() override;
  void startWindowDrag() override;

  std::optional<harbeck::HbWindowBounds> currentWindowBounds() const;
  void showWindow();
  void hideWindow();
  void toggleFullScreen();
  void closeNativeWindow();

  void setCloseRequestHandler(CloseRequestHandler handler) { closeRequestHandler_ = std::move(handler); }
  bool hasCloseRequestHandler() const { return bool(closeRequestHandler_); }

  // Where the window's work areas come from; the displays by default.
  void setWorkAreasSource(std::function<std::vector<harbeck::HbRect>()> source) {
    workAreas_ = std::move(source);
  }

 Q_SIGNALS:
  void boundsChanged(const harbeck::HbWindowBounds& bounds);
  void visibilityChanged(bool visible);
  void reopenRequested();

 private:
  Task<void> onCloseRequest(quint64 request);
  void emitLater(std::function<void()> emit);
  std::vector<harbeck::HbRect> workAreas() const;

  seam::NativeWindow* window_;
  seam::Messenger* messenger_;
  CloseRequestHandler closeRequestHandler_;
  std::function<std::vector<harbeck::HbRect>()> workAreas_;
  bool isSetUp_ = false;
  bool listening_ = false;
};

}  // namespace velodia
