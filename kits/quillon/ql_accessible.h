#pragma once

// Accessibility of the painted kit controls. A kit widget that derives from
// QlAccessibleNode describes itself in one QlAccessibleInfo; one factory gives
// every such widget a QlAccessibleControl that reads that description on each
// query (Qt's AT-SPI bridge on Linux). A control with a value (the sliders)
// returns an interface of its own from createAccessibleInterface.

#include <QAccessible>
#include <QAccessibleWidget>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

namespace quillon {

struct QlAccessibleInfo {
  QAccessible::Role role = QAccessible::Client;
  QString name;
  QString description;
  QString value;  // the value text (slider, badge)
  bool disabled = false;
  bool focusable = false;
  bool checkable = false;
  bool checked = false;
  bool readOnly = false;
  bool modal = false;       // an in-window dialog: what lies behind it is out of reach
  bool selectable = false;  // one of a set that can be the selected one
  bool selected = false;
  std::optional<bool> expanded;  // a section that opens and closes: whether it is open
  bool hidden = false;           // left out of the tree
  bool mergeChildren = false;    // one node: the children add none of their own
  QStringList actions;           // QAccessibleActionInterface names
};

class QlAccessibleNode {
 public:
  virtual ~QlAccessibleNode() = default;
  virtual QlAccessibleInfo accessibleInfo() const = 0;
  virtual void doAccessibleAction(const QString& action) {}
  // The interface Qt asks for; the default reads accessibleInfo.
  virtual QAccessibleInterface* createAccessibleInterface(QWidget* self);

 protected:
  QlAccessibleNode();
};

class QlAccessibleControl : public QAccessibleWidget {
 public:
  QlAccessibleControl(QWidget* widget, QlAccessibleNode* node);

  QAccessible::Role role() const override;
  QString text(QAccessible::Text t) const override;
  QAccessible::State state() const override;
  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QStringList actionNames() const override;
  void doAction(const QString& action) override;

 protected:
  QlAccessibleInfo info() const { return node_->accessibleInfo(); }

 private:
  QlAccessibleNode* node_;
};

// Makes a top-level window a screen reader's frame: named by its title, and
// what it holds that is hidden or covered by an in-window dialog leaves the
// tree (Qt reads a plain widget window as a filler that lists everything).
void markAccessibleFrame(QWidget* window);
// A kit text field's editor reads as an editable text whose description is
// the one the field sets, never its placeholder again (which names it).
void readAsKitTextField(QLineEdit* edit);

// Drops an interface Qt made for `widget` before its kit class was complete,
// so the next query reaches the factory. Kit widgets call it when polished.
void adoptKitAccessible(QWidget* widget);

// Every accessibility event of the kits goes out here. Qt drops events while
// no screen reader listens (always, on the offscreen platform); the observer,
// when set, sees each one anyway (tests install one).
void postAccessibleEvent(QAccessibleEvent& event);
using QlAccessibleEventObserver = std::function<void(QAccessibleEvent& event)>;
void setAccessibleEventObserver(QlAccessibleEventObserver observer);

// Whether an open in-window dialog covers `widget`: a control behind it is
// out of reach and reads as not showing. The dialog layer sets it.
using QlAccessibleBlockedCheck = bool (*)(const QWidget* widget);
void setAccessibleBlockedCheck(QlAccessibleBlockedCheck check);

// Says one thing when it changes (the song now playing). Qt 6.4 has no
// announcements: it is an alert that shows anew with each text, which screen
// readers speak; with nothing to say it leaves the tree.
class QlAnnouncer : public QWidget, public QlAccessibleNode {
  Q_OBJECT
 public:
  explicit QlAnnouncer(QWidget* parent);
  void announce(const QString& text);
  void clear();
  const QString& text() const { return text_; }
  QlAccessibleInfo accessibleInfo() const override;

 protected:
  bool event(QEvent* event) override;

 private:
  QString text_;
};

// A live region's change: Qt 6.4 has no announcements, so screen readers learn
// of a new toast or a loading area through its name changing.
void postNameChanged(QWidget* widget);

}  // namespace quillon
