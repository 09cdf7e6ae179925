#pragma once

// Modal layers: a barrier over the whole window holding one dialog, the
// in-window form of a modal route. The layer keeps Tab inside itself, sends
// Escape to the dialog's dismiss, and closes on a barrier click only when the
// caller allows it. A layer closes through pop (always) or maybePop (unless
// the route refuses, see setWillPop); either hands its value, or none, to the
// one waiting on it and deletes the layer on a later turn.
//
//   Task<std::optional<bool>> answer = showModal<bool>(context, dialog, {barrier});

#include "kits/quillon/ql_color.h"

#include "app/core/task.h"

#include <QPointer>
#include <QWidget>

#include <any>
#include <functional>
#include <optional>

namespace harbeck {

// What a layer's content offers it: its size inside the window (the "screen"
// of a dialog) and its dismiss (Escape, or a barrier click when allowed).
class HbModalContent {
 public:
  virtual ~HbModalContent() = default;
  virtual QSize sizeWithin(QSize window) const = 0;
  // Escape: the content's own rule; the default asks the layer to close.
  virtual void dismiss();
  // The widget the layer shows.
  virtual QWidget* modalWidget() = 0;
  // Puts the content's Tab stops (in focus-chain order) into its own order;
  // the default keeps them.
  virtual void orderTabStops(QList<QWidget*>& stops) const { (void)stops; }
};

struct HbModalOptions {
  quillon::QlColor barrierColor;
  bool barrierDismissible = true;
};

class HbModalLayer : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kInsetMs = 100;

  // Lays itself over the window of `context`, above what is there.
  HbModalLayer(QWidget* context, HbModalOptions options);
  ~HbModalLayer() override;

  // Takes the content (a widget that is also an HbModalContent).
  void setContent(HbModalContent* content);
  HbModalContent* content() const { return content_; }
  QWidget* contentWidget() const { return content_ ? content_->modalWidget() : nullptr; }
  // The geometry the content is shown at within the layer.
  QRect contentRectFor(QSize layerSize) const;
  // The content's size changed (an error line came or went): put it where it
  // now belongs, at once.
  void refit() { placeContent(false); }

  // The route's say when something asks to leave: false keeps it open. The
  // pressed answers of a dialog (pop) never ask.
  void setWillPop(std::function<bool()> willPop) { willPop_ = std::move(willPop); }
  // An enclosing dismiss action: while set and enabled, Escape runs it instead
  // of closing the dialog.
  void setDismissAction(std::function<void()> action, std::function<bool()> isEnabled = {});
  bool runDismissAction();

  bool maybePop(std::any value = {});
  void pop(std::any value = {});
  bool isClosed() const { return closed_; }
  void setOnClosed(std::function<void(std::any)> onClosed) { onClosed_ = std::move(onClosed); }

  const HbModalOptions& options() const { return options_; }

  // The open layer holding `widget`, if any; the topmost open layer of a window.
  static HbModalLayer* of(const QWidget* widget);
  static HbModalLayer* topOf(const QWidget* window);
  // The open layers of a window, the first opened first: the order they stack in.
  static QList<HbModalLayer*> openLayersOf(const QWidget* window);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeContent(bool animate);
  // Raises every open layer of the window in the order they opened, so a
  // dialog opened from another stays above it whatever else comes up.
  static void restack(QWidget* window);

  HbModalOptions options_;
  HbModalContent* content_ = nullptr;
  std::function<bool()> willPop_;
  std::function<void()> dismissAction_;
  std::function<bool()> dismissEnabled_;
  std::function<void(std::any)> onClosed_;
  QPointer<QWidget> focusBefore_;
  QMetaObject::Connection focusWatch_;
  bool barrierPressed_ = false;
  bool closed_ = false;
  quint64 order_ = 0;
  // The content's move to a new place (window resized), over kInsetMs.
  QRect insetFrom_, insetTo_;
  qint64 insetStartMs_ = 0;
  std::shared_ptr<void> insetFrames_;
};

// Shows `content` in a new layer over `context`'s window; the task completes
// with the value the layer closed with, none when it was dismissed.
template <typename T>
velodia::Task<std::optional<T>> showModal(QWidget* context, HbModalContent* content, HbModalOptions options,
                                          HbModalLayer** layerOut = nullptr) {
  velodia::TaskSource<std::optional<T>> source;
  auto* layer = new HbModalLayer(context, options);
  layer->setOnClosed([source](std::any value) {
    if (const T* typed = std::any_cast<T>(&value))
      source.setValue(*typed);
    else
      source.setValue(std::nullopt);
  });
  layer->setContent(content);
  if (layerOut) *layerOut = layer;
  return source.task();
}

}  // namespace harbeck
