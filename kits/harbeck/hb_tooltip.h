#pragma once

#include "kits/harbeck/hb_primary_shortcut.h"
#include "kits/quillon/ql_accessible.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velodia {
class Timer;
}

namespace harbeck {

class HbTooltipPopup;

// One place inside a widget that has a tooltip of its own (an icon a view
// paints), in the widget's coordinates.
struct HbTooltipSpot {
  QRect rect;
  QString message;
  bool operator==(const HbTooltipSpot&) const = default;
};

// The kit tooltip of one widget: shown once the pointer has rested on it for
// 600 ms of the kit clock, as a painted card inside the widget's window (the
// message, then two spaces and the shortcut in the secondary text colour).
// Leaving, pressing, scrolling or typing hides it.
class HbTooltip : public QObject {
  Q_OBJECT
 public:
  // Attaches (or updates) the tooltip of `target`; it lives as long as the target.
  static HbTooltip* attach(QWidget* target, const QString& message,
                           std::optional<PrimaryShortcut> shortcut = std::nullopt,
                           bool excludeFromSemantics = false);
  static HbTooltip* of(const QWidget* target);
  // A tooltip for the painted places of `target`: `spotAt` names the place
  // under the pointer, or none; each place waits and shows apart, under itself.
  static HbTooltip* attachSpots(QWidget* target, std::function<std::optional<HbTooltipSpot>(QPoint)> spotAt,
                                bool excludeFromSemantics = true);
  // The place the tooltip waits for or shows, in spot mode.
  const std::optional<HbTooltipSpot>& spot() const { return spot_; }

  void setMessage(const QString& message);
  const QString& message() const { return message_; }
  void setShortcut(std::optional<PrimaryShortcut> shortcut);
  // The shortcut as the theme's platform writes it; empty without one.
  QString shortcutText() const;

  bool isShowing() const;
  HbTooltipPopup* popup() const { return popup_; }
  void hide();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  HbTooltip(QWidget* target, bool excludeFromSemantics);
  ~HbTooltip() override;
  void show();
  void pointAt(QPoint position);

  QWidget* target_;
  std::function<std::optional<HbTooltipSpot>(QPoint)> spotAt_;
  std::optional<HbTooltipSpot> spot_;
  QString message_;
  std::optional<PrimaryShortcut> shortcut_;
  bool excludeFromSemantics_;
  std::unique_ptr<velodia::Timer> wait_;
  QPointer<HbTooltipPopup> popup_;
};

class HbTooltipPopup : public QWidget, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  HbTooltipPopup(const QString& message, const QString& shortcut, bool excludeFromSemantics, QWidget* window);

  const QString& message() const { return message_; }
  const QString& shortcut() const { return shortcut_; }
  QSize sizeHint() const override;
  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString message_, shortcut_;
  bool excluded_;
};

}  // namespace harbeck
