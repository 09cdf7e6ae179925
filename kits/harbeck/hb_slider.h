#pragma once

// The kit's two horizontal sliders. HbSlider sets a number in a range (the
// transport's volume, key "transport-volume"); HbMediaSlider a position in a
// piece of media (key "transport-position"). Both are clicked, dragged and
// worked by keys; only HbSlider takes the mouse wheel. The owner keeps the
// value: the slider reports through its callbacks and shows what the owner
// sets next. A drag reports many changes and one end; a click one of each.

#include "kits/harbeck/hb_slider_math.h"
#include "kits/quillon/ql_accessible.h"
#include "kits/quillon/ql_animation.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace harbeck {

class HbSliderBase : public QWidget, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  static constexpr double kDragSlop = 1;  // px a press moves before it is a drag

  bool isRightToLeft() const { return layoutDirection() == Qt::RightToLeft; }
  virtual bool sliderEnabled() const = 0;
  // The shown fraction 0..1 (from the reading start).
  virtual double shownFraction() const = 0;
  virtual bool isDragging() const = 0;
  // The thumb's diameter as drawn now (it moves over 120 ms).
  double thumbDiameter() const { return thumb_.value(); }
  const HbSliderMetrics& metrics() const { return metrics_; }

  // For accessibility: the value as a number, its range and step.
  virtual double accessibleValue() const = 0;
  virtual double accessibleMinimum() const = 0;
  virtual double accessibleMaximum() const = 0;
  virtual double accessibleStep() const = 0;
  virtual void setAccessibleValue(double value) = 0;
  // The text of the value, and of the value one step up or down.
  virtual QString accessibleValueText(int stepDirection = 0) const = 0;

  void setLabel(const QString& label) { label_ = label; }
  // Screen readers hear a value change when its text changes (a whole
  // second, a percent), not at every repaint.
  void tellValueChange();
  const QString& label() const { return label_; }

  QSize sizeHint() const override;
  quillon::QlAccessibleInfo accessibleInfo() const override;
  void doAccessibleAction(const QString& action) override;
  QAccessibleInterface* createAccessibleInterface(QWidget* self) override;

 protected:
  HbSliderBase(const HbSliderMetrics& metrics, QWidget* parent);

  virtual void tapped(double x) = 0;
  virtual void dragStarted(double x) = 0;
  virtual void dragMoved(double x) = 0;
  virtual void dragEnded() = 0;
  // The key's effect, or false to let it pass on.
  virtual bool keyPressed(int key, Qt::KeyboardModifiers modifiers) = 0;
  virtual bool wheeled(const QPoint& angleDelta) { return false; }
  // Increase (+1) or decrease (-1) by one step.
  virtual void stepBy(int direction) = 0;

  // Subclasses call this when what they show changed.
  void refresh();

  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void cancelDrag();

  HbSliderMetrics metrics_;
  QString label_;
  std::optional<QString> toldValue_;
  bool hovered_ = false;
  std::optional<double> pressX_;
  bool lastEnabled_ = false;
  quillon::QlTween thumb_;
};

class HbSlider : public HbSliderBase {
  Q_OBJECT
 public:
  explicit HbSlider(QWidget* parent = nullptr);

  // The owner's value; absent onChanged disables the slider.
  void setValue(double value);
  double value() const { return value_; }
  void setRange(double min, double max);
  void setSteps(double step, double pageStep);
  const HbSliderSteps& steps() const { return steps_; }
  void setOnChanged(std::function<void(double)> onChanged);
  void setOnChangeEnd(std::function<void(double)> onChangeEnd);
  void setValueText(std::function<QString(double)> valueText);
  // The value as screen readers read it as a number (100 reads 0..1 as a percent).
  void setAccessibleScale(double scale) { scale_ = scale; }

  std::optional<double> dragValue() const { return drag_; }
  // Clamps, then onChanged and onChangeEnd with the result.
  void requestValue(double value);

  bool sliderEnabled() const override { return bool(onChanged_); }
  double shownFraction() const override;
  bool isDragging() const override { return drag_.has_value(); }
  double accessibleValue() const override;
  double accessibleMinimum() const override { return steps_.min * scale_; }
  double accessibleMaximum() const override { return steps_.max * scale_; }
  double accessibleStep() const override { return steps_.step * scale_; }
  void setAccessibleValue(double value) override { requestValue(value / scale_); }
  QString accessibleValueText(int stepDirection) const override;

 protected:
  void tapped(double x) override;
  void dragStarted(double x) override;
  void dragMoved(double x) override;
  void dragEnded() override;
  bool keyPressed(int key, Qt::KeyboardModifiers modifiers) override;
  bool wheeled(const QPoint& angleDelta) override;
  void stepBy(int direction) override;

 private:
  double valueAtX(double x) const;

  double value_ = 0;
  HbSliderSteps steps_;
  std::optional<double> drag_;
  std::function<void(double)> onChanged_, onChangeEnd_;
  std::function<QString(double)> valueText_;
  double scale_ = 1;
};

class HbMediaSlider : public HbSliderBase {
  Q_OBJECT
 public:
  explicit HbMediaSlider(QWidget* parent = nullptr);

  void setPosition(HbMicros position);
  HbMicros position() const { return position_; }
  // Below 1 µs the slider is disabled.
  void setDuration(HbMicros duration);
  HbMicros duration() const { return duration_; }
  void setStep(HbMicros step) { step_ = step; }
  void setOnSeek(std::function<void(HbMicros)> onSeek) { onSeek_ = std::move(onSeek); }
  void setOnDragStart(std::function<void(HbMicros)> f) { onDragStart_ = std::move(f); }
  void setOnDragUpdate(std::function<void(HbMicros)> f) { onDragUpdate_ = std::move(f); }
  void setOnDragEnd(std::function<void(HbMicros)> f) { onDragEnd_ = std::move(f); }
  void setPositionText(std::function<QString(HbMicros)> positionText) {
    positionText_ = std::move(positionText);
    tellValueChange();
  }

  std::optional<HbMicros> dragPosition() const { return drag_; }
  // onSeek with the position clamped to the media.
  void seek(HbMicros position);

  bool sliderEnabled() const override { return mediaSliderEnabled(duration_); }
  double shownFraction() const override;
  bool isDragging() const override { return drag_.has_value(); }
  // In seconds.
  double accessibleValue() const override;
  double accessibleMinimum() const override { return 0; }
  double accessibleMaximum() const override;
  double accessibleStep() const override;
  void setAccessibleValue(double seconds) override;
  QString accessibleValueText(int stepDirection) const override;

 protected:
  void tapped(double x) override;
  void dragStarted(double x) override;
  void dragMoved(double x) override;
  void dragEnded() override;
  bool keyPressed(int key, Qt::KeyboardModifiers modifiers) override;
  void stepBy(int direction) override;

 private:
  HbMicros positionAtX(double x) const;

  HbMicros position_{0}, duration_{0}, step_{5'000'000};
  std::optional<HbMicros> drag_;
  std::function<void(HbMicros)> onSeek_, onDragStart_, onDragUpdate_, onDragEnd_;
  std::function<QString(HbMicros)> positionText_;
};

}  // namespace harbeck
