#pragma once

// The main window's sidebar and its pieces: navigation rows, collapsible
// groups, the account button and the account photo tile.

#include "kits/harbeck/hb_interactive.h"
#include "kits/harbeck/hb_menu_model.h"
#include "kits/harbeck/hb_state_color.h"
#include "kits/quillon/ql_animation.h"
#include "kits/quillon/ql_icons.h"

#include <QImage>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class QScrollArea;

namespace harbeck {

class HbCountBadge;
class HbTitleBarArea;
class HbTitleBarWindow;

// A sidebar column: the title-bar strip (only while the window draws its own
// title bar), the scrolling sections, a divider and the footer.
class HbSidebar : public QWidget, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  static constexpr int kStripHeight = 28;

  HbSidebar(std::vector<QWidget*> sections, QWidget* footer, HbTitleBarWindow* window,
            const QString& semanticsLabel, QWidget* parent = nullptr);

  HbTitleBarArea* titleStrip() const { return strip_; }
  QScrollArea* scrollView() const { return scroll_; }
  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
  HbTitleBarArea* strip_ = nullptr;
  QScrollArea* scroll_;
};

// One 32 px navigation row: icon, label, optional count badge (capped at 999).
class HbSidebarItem : public HbInteractive {
  Q_OBJECT
 public:
  static constexpr int kHeight = 32, kPad = 8, kIcon = 16, kGap = 8, kRadius = 6;

  HbSidebarItem(const QString& label, quillon::QlIcons icon, std::function<void()> onPressed,
                QWidget* parent = nullptr);

  void setCount(std::optional<qint64> count);
  void setMenuItems(HbMenuEntries items);
  void setTooltip(const std::optional<QString>& tooltip);
  const QString& label() const { return label_; }
  HbCountBadge* badge() const { return badge_; }

  QSize sizeHint() const override { return {200, kHeight + 1}; }

 protected:
  void paintSurface(QPainter& painter, HbStates states) override;
  void statesUpdated(HbStates states) override { background_.setStates(states); }
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString label_;
  quillon::QlIcons icon_;
  HbMenuEntries menu_;
  HbCountBadge* badge_ = nullptr;
  HbStateColor background_;
};

// A 28 px section title; with onToggle a focusable button with a chevron.
class HbDisclosureHeader : public HbInteractive {
  Q_OBJECT
 public:
  static constexpr int kHeight = 28;

  HbDisclosureHeader(const QString& title, bool collapsed, std::function<void()> onToggle,
                     QWidget* trailing = nullptr, QWidget* parent = nullptr);

  void setCollapsed(bool collapsed);
  bool collapsed() const { return collapsed_; }
  bool hasToggle() const { return isActionEnabled(); }
  // The chevron's turn: 0 pointing down, -0.25 pointing right.
  double chevronTurn() const { return turn_.value(); }

  QSize sizeHint() const override { return {200, kHeight}; }
  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  void paintSurface(QPainter& painter, HbStates states) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void placeTrailing();

  QString title_;
  bool collapsed_;
  QWidget* trailing_;
  quillon::QlTween turn_;
};

// A header and its children; starts open, the header toggles it.
class HbDisclosureGroup : public QWidget {
  Q_OBJECT
 public:
  HbDisclosureGroup(const QString& title, std::vector<QWidget*> children, QWidget* trailing = nullptr,
                    QWidget* parent = nullptr);
  HbDisclosureHeader* header() const { return header_; }
  bool collapsed() const { return header_->collapsed(); }
  QWidget* body() const { return body_; }

 private:
  HbDisclosureHeader* header_;
  QWidget* body_;
};

// The account button: a 28 px avatar tile, the title and an optional subtitle.
// A press asks its owner to open the menu right below the button.
class HbAvatarButton : public HbInteractive {
  Q_OBJECT
 public:
  static constexpr int kAvatar = 28;

  HbAvatarButton(const QString& title, std::optional<QString> subtitle, QWidget* avatar,
                 std::function<void(QPoint global)> onOpenMenu, HbMenuEntries menuItems = {},
                 QWidget* parent = nullptr);

  QSize sizeHint() const override { return {220, 6 + kAvatar + 6}; }

 protected:
  void paintSurface(QPainter& painter, HbStates states) override;
  void resizeEvent(QResizeEvent* event) override;
  void statesUpdated(HbStates states) override { background_.setStates(states); }

 private:
  QString title_;
  std::optional<QString> subtitle_;
  QWidget* avatar_;
  HbMenuEntries menu_;
  HbStateColor background_;
};

// Whose photo a tile shows: the user, the photo's address, and whether the
// user chose to hide it.
struct HbAccountPhotoRef {
  QString userId;
  std::optional<QString> photoAddress;
  bool photoHidden = false;
  bool operator==(const HbAccountPhotoRef&) const = default;
};

// The account side's photo state: the address it last resolved and the image
// loaded for it (null until loaded, or when loading failed).
class HbAccountPhotoState : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual std::optional<QString> resolvedAddress() const = 0;
  virtual QImage image() const = 0;

 Q_SIGNALS:
  void changed();
};

// Paints the account's initials avatar of size s into a rect; the screens
// supply it.
using HbInitialsAvatarPainter = std::function<void(QPainter&, const QRectF& box, double size)>;

// The account's photo at size s (rounded, radius 2s/7), else its initials
// avatar. Hidden from accessibility: the button around it speaks.
class AccountPhotoTile : public QWidget, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  AccountPhotoTile(double size, std::optional<HbAccountPhotoRef> ref, HbAccountPhotoState* state,
                   HbInitialsAvatarPainter placeholder, QWidget* parent = nullptr);

  // Whether the photo shows (else the placeholder, or nothing without a reference).
  bool showsPhoto() const;
  double cornerRadius() const { return 2 * size_ / 7; }
  QSize sizeHint() const override;
  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double size_;
  std::optional<HbAccountPhotoRef> ref_;
  QPointer<HbAccountPhotoState> state_;
  HbInitialsAvatarPainter placeholder_;
  mutable QImage scaled_;
  mutable qint64 scaledKey_ = 0;
};

}  // namespace harbeck
