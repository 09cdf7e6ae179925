/*
 * Carries out the App's window operations on a QWidget and reports moves, resizes and close
 * requests to one listener. A first close event is ignored and becomes a numbered request; when
 * its delivery completes, finishCloseRequest closes the window again unless cancelClose named that
 * number. The second close event is accepted and leads to closedForGood. Closes are queued to a
 * later turn of the event loop, so they never nest.
 */
#include "host/main_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace velodia::host {

// Goes to the listener with each event and carries its completion back. The QPointer lets it
// outlive the window.
class MainWindow::Delivery : public seam::NativeWindowDelivery {
 public:
  Delivery(MainWindow* window, quint64 request) : window_(window), request_(request) {}
  bool isActive() const override { return !done_ && window_; }
  void complete(bool) override {
    // Only the first completion counts. It uses up the canceled mark, so a second one would close
    // a window whose close was canceled.
    if (done_) return;
    done_ = true;
    // Request 0 belongs to moves and resizes, which need nothing done on completion.
    if (window_ && request_) window_->finishCloseRequest(request_);
  }

 private:
  QPointer<MainWindow> window_;
  quint64 request_;
  bool done_ = false;
};

MainWindow::MainWindow(QWidget* parent) : QWidget(parent), content_(new QWidget(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(content_);
  content_->setObjectName(QStringLiteral("content"));
}

void MainWindow::setTitle(const QString& title) {
  setWindowTitle(title);
}
void MainWindow::setMinimumSize(QSize size) {
  // The QWidget:: prefix is needed: without it this override would call itself without end. The
  // same holds for the other methods that share a name with QWidget's.
  QWidget::setMinimumSize(size);
}
void MainWindow::setSize(QSize size) {
  resize(size);
}

void MainWindow::center() {
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame = geometry();
  // A 1280x820 window on a free area of 1920x1080 at the origin gets its top left at (320, 130).
  frame.moveCenter(screen->availableGeometry().center());
  move(frame.topLeft());
}

void MainWindow::setBounds(const QRect& bounds) {
  setGeometry(bounds);
}
QRect MainWindow::bounds() const {
  return geometry();
}
void MainWindow::maximize() {
  showMaximized();
}
bool MainWindow::isMaximized() const {
  return QWidget::isMaximized();
}
// The desktop draws the title bar on Linux; both are the window manager's.
void MainWindow::setTitleBarHidden(bool) {}
void MainWindow::setControlButtonsVisible(bool) {}

void MainWindow::show() {
  QWidget::show();
}

// Neither step makes a hidden window visible; show() does that.
void MainWindow::focus() {
  raise();
  activateWindow();
}

void MainWindow::hide() {
  QWidget::hide();
}
bool MainWindow::isVisible() const {
  return QWidget::isVisible();
}
void MainWindow::close() {
  // This raises closeEvent like the close button does, so the listener is asked here too.
  QWidget::close();
}
bool MainWindow::isFullScreen() const {
  return QWidget::isFullScreen();
}

void MainWindow::setFullScreen(bool fullScreen) {
  if (fullScreen)
    showFullScreen();
  else
    showNormal();
}

QList<QRect> MainWindow::workAreas() const {
  QList<QRect> areas;
  for (QScreen* screen : QGuiApplication::screens()) areas.append(screen->availableGeometry());
  return areas;
}

void MainWindow::performTitleBarDoubleClick() {
  if (QWidget::isMaximized())
    showNormal();
  else
    showMaximized();
}

void MainWindow::startDragging() {
  // There is no window handle until the native window exists; before that, the call does nothing.
  if (QWindow* w = windowHandle()) w->startSystemMove();
}

void MainWindow::setEventListener(seam::NativeWindowListener listener) {
  listener_ = std::move(listener);
}

// Must come before the request's delivery completes, since finishCloseRequest looks the number up
// only then.
void MainWindow::cancelClose(quint64 request) {
  canceled_.insert(request);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    // The process ends once its window is gone, on a later turn so the close
    // in progress finishes first.
    QMetaObject::invokeMethod(
        this,
        [this] {
          // If the window was shown again in the meantime, the signal is not sent.
          if (!QWidget::isVisible()) Q_EMIT closedForGood();
        },
        Qt::QueuedConnection);
    return;
  }
  // Keeps the window open while the listener decides, which may take until after this event.
  event->ignore();
  if (!listener_) {
    // With no listener there is nobody to ask, so the close goes ahead by itself on a later turn.
    closing_ = true;
    QMetaObject::invokeMethod(
        this, [this] { QWidget::close(); }, Qt::QueuedConnection);
    return;
  }
  // Numbers start at 1, which leaves 0 free to mean no request.
  const quint64 request = ++nextRequest_;
  seam::NativeWindowEvent e;
  e.kind = seam::NativeWindowEvent::CloseRequest;
  e.request = request;
  listener_(e, std::make_shared<Delivery>(this, request));
}

void MainWindow::finishCloseRequest(quint64 request) {
  // Removing the number also tells whether it was canceled. If so, closing_ stays false and the
  // next close asks again under a new number.
  if (canceled_.remove(request)) return;
  closing_ = true;
  // Not from inside the close event that raised the request: Qt ignores a
  // close nested in another.
  QMetaObject::invokeMethod(
      this, [this] { QWidget::close(); }, Qt::QueuedConnection);
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  seam::NativeWindowEvent e;
  e.kind = seam::NativeWindowEvent::MovedTo;
  // pos() includes the window frame, while bounds() gives the area inside it.
  e.point = pos();
  emitEvent(e);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  seam::NativeWindowEvent e;
  e.kind = seam::NativeWindowEvent::Resized;
  e.size = size();
  emitEvent(e);
}

void MainWindow::emitEvent(const seam::NativeWindowEvent& event) {
  if (listener_) listener_(event, std::make_shared<Delivery>(this, 0));
}

}  // namespace velodia::host
