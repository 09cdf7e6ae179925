/*
 * Places the native window at startup, reports its moves and visibility as signals, and lets a
 * handler decide on close requests. setUpMainWindow does its work once and installs the event
 * listener, which feeds onCloseRequest and boundsChanged. Signals about bounds and visibility go
 * through emitLater, so receivers run from the event loop and not inside the native call. The
 * holder may have no window; the public operations then do nothing or return an empty result.
 */
#include "app/ui/window/native_window_holder.h"

#include "app/core/log.h"
#include "seam/method_channel.h"
#include "seam/native_window.h"

namespace velodia {

namespace {
constexpr QSize kMinimumSize{900, 600};
constexpr QSize kDefaultSize{1280, 820};

QRect toQRect(const harbeck::HbRect& r) {
  return QRect(qRound(r.left), qRound(r.top), qRound(r.width()), qRound(r.height()));
}
}  // namespace

NativeWindowHolder::NativeWindowHolder(seam::NativeWindow* window, seam::Messenger* messenger,
                                       QObject* parent)
    : QObject(parent), window_(window), messenger_(messenger) {}

// A workAreas_ function, when set, takes the place of the native window's answer.
std::vector<harbeck::HbRect> NativeWindowHolder::workAreas() const {
  if (workAreas_) return workAreas_();
  std::vector<harbeck::HbRect> areas;
  if (!window_) return areas;
  // The right and bottom edges are computed from the size because QRect::right() is one less than
  // left plus width: for left 0 and width 1920 it gives 1919, not 1920.
  for (const QRect& r : window_->workAreas())
    areas.push_back(
        {double(r.left()), double(r.top()), double(r.left() + r.width()), double(r.top() + r.height())});
  return areas;
}

void NativeWindowHolder::setUpMainWindow(std::optional<harbeck::HbWindowBounds> saved) {
  if (!window_ || isSetUp_) return;
  window_->setTitle(QStringLiteral("Velodia"));
  window_->setMinimumSize(kMinimumSize);

  // Saved bounds that are no longer on a screen are dropped whole, the maximized flag included.
  const bool usable = saved && harbeck::isBoundsOnScreen(*saved, workAreas());
  if (!usable) {
    window_->setSize(kDefaultSize);
    window_->center();
  } else {
    window_->setBounds(toQRect(saved->rect));
    if (saved->maximized) window_->maximize();
  }
  // The desktop draws the title bar here: no custom one, no inset for it.
  window_->setTitleBarHidden(false);
  window_->setControlButtonsVisible(true);
  isSetUp_ = true;

  if (!listening_) {
    listening_ = true;
    // Turns null when the holder is destroyed, so a listener that is called later can tell and
    // decline the event.
    QPointer<NativeWindowHolder> self(this);
    window_->setEventListener(
        [self](const seam::NativeWindowEvent& event, std::shared_ptr<seam::NativeWindowDelivery> delivery) {
          if (!self || !delivery->isActive()) {
            delivery->complete(false);
            return;
          }
          switch (event.kind) {
            // The delivery is completed only once onCloseRequest has finished, which may be after
            // this callback returns; an exception completes it with false.
            case seam::NativeWindowEvent::CloseRequest:
              self->onCloseRequest(event.request)
                  .then(
                      self.data(), [delivery] { delivery->complete(true); },
                      [delivery](std::exception_ptr) { delivery->complete(false); });
              return;
            case seam::NativeWindowEvent::Moved:
            case seam::NativeWindowEvent::MovedToo:
            case seam::NativeWindowEvent::MovedTo:
            case seam::NativeWindowEvent::Resized:
              // The bounds are read now and copied into the queued call, so receivers get the
              // values from this event even if the window moves again first.
              if (auto bounds = self->currentWindowBounds())
                self->emitLater([self, b = *bounds] {
                  if (self) Q_EMIT self->boundsChanged(b);
                });
              delivery->complete(true);
              return;
            default: delivery->complete(false);
          }
        });
  }

  QPointer<NativeWindowHolder> self(this);
  seam::MethodChannel(messenger_, QStringLiteral("harbeck/window"))
      .setHandler([self](const seam::MethodCall& call, seam::MethodResult) {
        if (self && call.method == QLatin1String("reopen")) Q_EMIT self->reopenRequested();
      });

  // Shown last, so the window first appears with its final place and title bar.
  window_->show();
  window_->focus();
}

Task<void> NativeWindowHolder::onCloseRequest(quint64 request) {
  co_await bindTo(this);
  if (!closeRequestHandler_) {
    // Nothing can agree to a close before the window service is attached, and
    // closing now would skip every before-close hook: the window only hides.
    hideWindow();
    window_->cancelClose(request);
    co_return;
  }
  // Only a refusal needs a call here; an agreed request is simply not cancelled.
  Task<bool> answer = closeRequestHandler_();
  const bool agreed = co_await answer;
  if (!agreed) window_->cancelClose(request);
}

void NativeWindowHolder::performTitleBarDoubleClick() {
  if (hasNativeWindow()) window_->performTitleBarDoubleClick();
}

void NativeWindowHolder::startWindowDrag() {
  if (hasNativeWindow()) window_->startDragging();
}

std::optional<harbeck::HbWindowBounds> NativeWindowHolder::currentWindowBounds() const {
  if (!window_) return std::nullopt;
  const QRect r = window_->bounds();
  // Edges are position plus size, the form toQRect converts back: x 100 and width 1280 give a
  // right edge of 1380.
  return harbeck::HbWindowBounds{
      {double(r.x()), double(r.y()), double(r.x() + r.width()), double(r.y() + r.height())},
      window_->isMaximized()};
}

void NativeWindowHolder::showWindow() {
  if (!window_) return;
  // Read before show(), because afterwards the change could not be detected and the signal would
  // also fire for a window that was already visible.
  const bool wasVisible = window_->isVisible();
  window_->show();
  window_->focus();
  if (!wasVisible) emitLater([this] { Q_EMIT visibilityChanged(true); });
}

void NativeWindowHolder::hideWindow() {
  // Hiding a hidden window emits nothing, so visibilityChanged(false) stands for a real change.
  if (!window_ || !window_->isVisible()) return;
  window_->hide();
  emitLater([this] { Q_EMIT visibilityChanged(false); });
}

void NativeWindowHolder::toggleFullScreen() {
  if (window_) window_->setFullScreen(!window_->isFullScreen());
}

void NativeWindowHolder::closeNativeWindow() {
  if (window_) window_->close();
}

// Qt drops the queued call if this object is destroyed first, which is why the callers may capture
// `this`.
void NativeWindowHolder::emitLater(std::function<void()> emit) {
  QMetaObject::invokeMethod(this, std::move(emit), Qt::QueuedConnection);
}

}  // namespace velodia
