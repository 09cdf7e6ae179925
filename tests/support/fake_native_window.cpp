/*
 * Plays out a close request: the listener gets a numbered event with a delivery, and completing
 * that delivery closes the window unless its number was canceled first. With no listener the
 * window closes at once.
 */
#include "tests/support/fake_native_window.h"

namespace velodia::testing {

namespace {
class Delivery : public seam::NativeWindowDelivery {
 public:
  Delivery(FakeNativeWindow* w, quint64 request) : window_(w), request_(request) {}
  bool isActive() const override { return !done_; }
  void complete(bool) override {
    if (done_) return;
    done_ = true;
    // A close the App did not cancel goes ahead.
    if (request_ && !window_->canceled.contains(request_)) {
      window_->visible = false;
      window_->closed = true;
    }
  }

 private:
  FakeNativeWindow* window_;
  quint64 request_;
  bool done_ = false;
};
}  // namespace

quint64 FakeNativeWindow::requestClose() {
  // Numbering starts at 1, which leaves 0 to mean no request in Delivery.
  const quint64 request = ++nextRequest_;
  if (!listener) {
    visible = false;
    closed = true;
    return request;
  }
  seam::NativeWindowEvent e;
  e.kind = seam::NativeWindowEvent::CloseRequest;
  e.request = request;
  listener(e, std::make_shared<Delivery>(this, request));
  return request;
}

void FakeNativeWindow::close() {
  calls << "close";
  requestClose();
}

}  // namespace velodia::testing
