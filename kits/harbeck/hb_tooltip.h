#pragma once

#include "kits/harbeck/hb_primary_shortcut.h"
#include "kits/quillon/ql_accessible.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace velodia {
class Timer;
}

namespace harbeck {

class HbTooltipPopup;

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

  QWidget* target_;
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
