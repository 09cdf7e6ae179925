/*
 * Supplies Qt's accessibility layer with interfaces for the kit widgets. One factory, installed
 * once by the first node, frame or text field, picks an interface from a widget's properties and
 * class. Qt caches what the factory returns, so the functions that mark or adopt a widget late
 * delete a cached interface of the wrong type and let the next query build another. Container and
 * control interfaces share one test for hidden children, which also asks the blocked check set
 * from outside. Kit events pass through one function that shows them to the observer before Qt.
 */
#include "kits/quillon/ql_accessible.h"

#include <QApplication>
#include <QLineEdit>
#include <QValidator>
#include <QWidget>

namespace quillon {

namespace {

// Null until setAccessibleBlockedCheck is called, so callers test the pointer before calling
// through it.
QlAccessibleBlockedCheck& blockedCheck() {
  static QlAccessibleBlockedCheck check = nullptr;
  return check;
}

// The factory reads these properties when it builds an interface, so setting one later takes
// effect there only after the old interface is deleted. The frame mark is also read live by
// prunes().
constexpr char kQlFrameProperty[] = "qlAccessibleFrame";
constexpr char kQlTextFieldProperty[] = "qlKitTextField";

// What Qt's line edit reads, with the name falling back to the placeholder
// and the description left to the field.
class QlAccessibleLineEdit : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface {
 public:
  explicit QlAccessibleLineEdit(QLineEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}
  QLineEdit* edit() const { return static_cast<QLineEdit*>(widget()); }

  // The two text interfaces are separate bases at their own addresses, so each needs its own cast
  // before it becomes a void*; returning `this` directly would hand Qt the wrong subobject.
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (t == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QString text(QAccessible::Text t) const override {
    // The value is the masked text: a password of five characters reads as "*****".
    if (t == QAccessible::Value) return shown();
    QString s = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && s.isEmpty()) s = edit()->placeholderText();
    return s;
  }
  void setText(QAccessible::Text t, const QString& text) override {
    if (t != QAccessible::Value) return QAccessibleWidget::setText(t, text);
    QString fixed = text;
    int pos = 0;
    // validate() may rewrite `fixed`, and the rewritten text is what gets set. Any result short of
    // Acceptable, Intermediate included, leaves the field as it was.
    if (edit()->validator() && edit()->validator()->validate(fixed, pos) != QValidator::Acceptable) return;
    edit()->setText(fixed);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    if (edit()->isReadOnly())
      s.readOnly = true;
    else
      s.editable = true;
    if (edit()->echoMode() != QLineEdit::Normal) s.passwordEdit = true;
    s.selectableText = true;
    return s;
  }

  // Text
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    // A line edit has at most one selection, so only index 0 can answer; otherwise both offsets
    // stay 0.
    if (index != 0 || !edit()->hasSelectedText()) return;
    *start = edit()->selectionStart();
    *end = edit()->selectionEnd();
  }
  int selectionCount() const override { return edit()->hasSelectedText() ? 1 : 0; }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override {
    if (index == 0) edit()->deselect();
  }
  void setSelection(int index, int start, int end) override {
    // The interface gives an exclusive end while QLineEdit wants a length: 2 to 5 becomes start 2,
    // length 3.
    if (index == 0) edit()->setSelection(start, end - start);
  }
  int cursorPosition() const override { return edit()->cursorPosition(); }
  void setCursorPosition(int position) override { edit()->setCursorPosition(position); }
  QString text(int start, int end) const override { return shown().mid(start, end - start); }
  int characterCount() const override { return int(shown().size()); }
  QRect characterRect(int offset) const override {
    // Uses the text as painted, because its mask glyph can differ in width from the '*' of
    // shown(). With no echo this text is empty, so every offset gives an empty rectangle.
    const QString s = edit()->displayText();
    if (offset < 0 || offset >= s.size()) return {};
    // Measured from the cursor's place, which already counts the scroll.
    const QFontMetrics fm = edit()->fontMetrics();
    const QRect cursor = edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const int pos = edit()->cursorPosition();
    // Shifts the cursor's x by the difference of two text widths. With 8-pixel characters, the
    // cursor at index 5 and x 60, offset 2 lies at 60 + 16 - 40 = 36.
    const int x = cursor.center().x() + fm.horizontalAdvance(s.left(offset)) - fm.horizontalAdvance(s.left(pos));
    const QRect r(x, cursor.top(), fm.horizontalAdvance(s.at(offset)), cursor.height());
    return QRect(edit()->mapToGlobal(r.topLeft()), r.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    return edit()->cursorPositionAt(edit()->mapFromGlobal(point));
  }
  void scrollToSubstring(int start, int) override { edit()->setCursorPosition(start); }
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }

  // Editable text
  void deleteText(int start, int end) override {
    // Edits work on the real text, never the masked one, and rebuild it whole: deleting 2 to 4
    // from "abcdef" joins "ab" and "ef". QLineEdit::setText also moves the cursor to the end and
    // clears the undo history.
    const QString t = edit()->text();
    edit()->setText(t.left(start) + t.mid(end));
  }
  void insertText(int offset, const QString& text) override {
    const QString t = edit()->text();
    edit()->setText(t.left(offset) + text + t.mid(offset));
  }
  void replaceText(int start, int end, const QString& text) override {
    const QString t = edit()->text();
    edit()->setText(t.left(start) + text + t.mid(end));
  }

 private:
  QString shown() const {
    switch (edit()->echoMode()) {
      case QLineEdit::Normal: return edit()->text();
      case QLineEdit::NoEcho: return {};
      // One star for each character keeps offsets in the masked text equal to those in the real
      // one. NoEcho gives nothing, so that even the length stays unsaid.
      default: return QString(edit()->text().size(), QLatin1Char('*'));
    }
  }
};

bool isHidden(QAccessibleInterface* iface);

// A container that lists only what is shown: the frame, and every plain
// QWidget that lays out others (Qt lists hidden children too, as not showing).
class QlAccessibleFrame : public QAccessibleWidget {
 public:
  // `inOurWindowsOnly`: prunes only while the widget sits in a window of ours.
  QlAccessibleFrame(QWidget* widget, QAccessible::Role role, bool inOurWindowsOnly = false)
      : QAccessibleWidget(widget, role), inOurWindowsOnly_(inOurWindowsOnly) {}
  int childCount() const override {
    if (!prunes()) return QAccessibleWidget::childCount();
    // Must skip the same children as child(), since callers walk from 0 to this count minus one.
    int count = 0;
    for (int i = 0, n = QAccessibleWidget::childCount(); i < n; ++i)
      if (!isHidden(QAccessibleWidget::child(i))) ++count;
    return count;
  }
  QAccessibleInterface* child(int index) const override {
    if (!prunes()) return QAccessibleWidget::child(index);
    if (index < 0) return nullptr;
    for (int i = 0, n = QAccessibleWidget::childCount(); i < n; ++i) {
      QAccessibleInterface* c = QAccessibleWidget::child(i);
      if (isHidden(c)) continue;
      // The index counts down on shown children only. With A, a hidden B and C, index 1 drops to 0
      // at A, passes over B and returns C.
      if (index-- == 0) return c;
    }
    return nullptr;
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // A wrapper whose focus goes to a control inside (its focus proxy) is not
    // a second focused node beside that control.
    if (s.focused && widget()->focusProxy() && QApplication::focusWidget() != widget()) s.focused = false;
    return s;
  }
  int indexOfChild(const QAccessibleInterface* target) const override {
    if (!prunes()) return QAccessibleWidget::indexOfChild(target);
    // Searches in the pruned numbering, so the result can be handed back to child(); a hidden
    // target gives -1.
    for (int i = 0, n = childCount(); i < n; ++i)
      if (child(i) == target) return i;
    return -1;
  }

 private:
  bool prunes() const {
    // Decided on each query rather than once, because the widget may move to another window or its
    // window may be marked after this interface was made.
    if (!inOurWindowsOnly_) return true;
    const QWidget* top = widget()->window();
    return top && top->property(kQlFrameProperty).toBool();
  }
  bool inOurWindowsOnly_;
};

// A class of ours that derives from QWidget itself (a layout of others).
bool isPlainContainer(const QObject* object) {
  // Climbs to the first class that is QWidget or has a name starting with 'Q'. className()
  // includes the namespace, so quillon::QlAnnouncer starts with a small 'q' and is passed over up
  // to QWidget, while a subclass of QFrame stops at QFrame and fails. A bare QWidget fails the
  // second test.
  const QMetaObject* mo = object->metaObject();
  while (mo && mo != &QWidget::staticMetaObject && !QByteArray(mo->className()).startsWith('Q'))
    mo = mo->superClass();
  return mo == &QWidget::staticMetaObject && object->metaObject() != &QWidget::staticMetaObject;
}

QAccessibleInterface* kitAccessibleFactory(const QString&, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  // The marks come first, so a marked window becomes a frame even if it is also a node.
  if (object->property(kQlFrameProperty).toBool()) return new QlAccessibleFrame(widget, QAccessible::Window);
  if (object->property(kQlTextFieldProperty).toBool())
    if (auto* edit = qobject_cast<QLineEdit*>(object)) return new QlAccessibleLineEdit(edit);
  // Must precede the plain container test: a node derived straight from QWidget, such as
  // QlAnnouncer, would pass that too and lose its own description.
  if (auto* node = dynamic_cast<QlAccessibleNode*>(object)) return node->createAccessibleInterface(widget);
  if (!widget->isWindow() && isPlainContainer(object))
    return new QlAccessibleFrame(widget, QAccessible::Client);
  // A bare QWidget holding others inside one of our windows leaves its hidden
  // children out too; Qt's own windows (the file chooser) keep Qt's reading.
  if (!widget->isWindow() && object->metaObject() == &QWidget::staticMetaObject)
    return new QlAccessibleFrame(widget, QAccessible::Client, true);
  // Null lets Qt go on to its other factories and its built-in interfaces.
  return nullptr;
}

void installKitFactory() {
  // The initializer of a local static runs once, so the many nodes that call this register the
  // factory a single time.
  static const bool installed = [] {
    QAccessible::installFactory(kitAccessibleFactory);
    return true;
  }();
  (void)installed;
}

// Hidden children leave the tree, kit controls and Qt's own widgets alike, and
// so does what an open in-window dialog covers.
bool isHidden(QAccessibleInterface* iface) {
  if (!iface) return true;
  if (auto* w = qobject_cast<QWidget*>(iface->object())) {
    // isVisible() is also false while an ancestor is hidden, so a window not yet shown lists no
    // child widgets.
    if (!w->isVisible()) return true;
    if (blockedCheck() && blockedCheck()(w)) return true;
  }
  // Covers interfaces without a widget, and kit controls whose widget is visible but whose
  // description says `hidden`, which their state() turns into invisible.
  return iface->state().invisible;
}

}  // namespace

// Each node passes through here, so a kit widget needs no setup call of its own before Qt can
// query it.
QlAccessibleNode::QlAccessibleNode() {
  installKitFactory();
}

QAccessibleInterface* QlAccessibleNode::createAccessibleInterface(QWidget* self) {
  return new QlAccessibleControl(self, this);
}

// In the factory's path `node` and `widget` are two views of the same object, so the raw pointer
// lives as long as the widget.
QlAccessibleControl::QlAccessibleControl(QWidget* widget, QlAccessibleNode* node)
    : QAccessibleWidget(widget), node_(node) {}

QAccessible::Role QlAccessibleControl::role() const {
  return info().role;
}

QString QlAccessibleControl::text(QAccessible::Text t) const {
  const QlAccessibleInfo i = info();
  switch (t) {
    case QAccessible::Name: return i.name;
    case QAccessible::Description: return i.description;
    case QAccessible::Value: return i.value;
    // Help, accelerator and other kinds still come from Qt.
    default: return QAccessibleWidget::text(t);
  }
}

QAccessible::State QlAccessibleControl::state() const {
  QAccessible::State s = QAccessibleWidget::state();
  const QlAccessibleInfo i = info();
  // Replaces Qt's answer instead of adding to it, and has to be settled before the next line,
  // which denies focus to a disabled control.
  s.disabled = i.disabled || !widget()->isEnabled();
  s.focusable = i.focusable && !s.disabled;
  s.checkable = i.checkable;
  // A checked toggle is a pressed button to screen readers that read no "checked" on a button.
  s.pressed = s.pressed || (i.checkable && i.checked && i.role == QAccessible::Button);
  s.readOnly = s.readOnly || i.readOnly;
  s.checked = i.checkable && i.checked;
  // Selected without being one of a selectable set is a toggle misread.
  s.selectable = s.selectable || i.selectable;
  s.selected = i.selected;
  // An empty `expanded` means the control does not open or close, so none of the three flags is
  // touched. True sets expandable and expanded; false sets expandable and collapsed.
  if (i.expanded) {
    s.expandable = true;
    s.expanded = *i.expanded;
    s.collapsed = !*i.expanded;
  }
  if (i.hidden) s.invisible = true;
  s.modal = s.modal || i.modal;
  // isHidden() asks the same check when a parent lists its children; this one answers a query made
  // directly on the control.
  if (blockedCheck() && blockedCheck()(widget())) s.invisible = true;
  // What is not shown takes no focus.
  if (s.invisible) s.focusable = s.focused = false;
  return s;
}

// Merged nodes have no children; hidden children are skipped.
int QlAccessibleControl::childCount() const {
  if (info().mergeChildren) return 0;
  int count = 0;
  for (int i = 0, n = QAccessibleWidget::childCount(); i < n; ++i)
    if (!isHidden(QAccessibleWidget::child(i))) ++count;
  return count;
}

QAccessibleInterface* QlAccessibleControl::child(int index) const {
  // The index follows the same numbering as in QlAccessibleFrame::child(): hidden children take up
  // no place.
  if (info().mergeChildren || index < 0) return nullptr;
  for (int i = 0, n = QAccessibleWidget::childCount(); i < n; ++i) {
    QAccessibleInterface* c = QAccessibleWidget::child(i);
    if (isHidden(c)) continue;
    if (index-- == 0) return c;
  }
  return nullptr;
}

int QlAccessibleControl::indexOfChild(const QAccessibleInterface* target) const {
  // A merged node counts no children, so the loop never runs and the answer is -1, as for a hidden
  // target.
  for (int i = 0, n = childCount(); i < n; ++i)
    if (child(i) == target) return i;
  return -1;
}

QStringList QlAccessibleControl::actionNames() const {
  return info().actions;
}

void QlAccessibleControl::doAction(const QString& action) {
  // The action list is read afresh here, so an action the control has stopped offering since the
  // reader listed it is ignored.
  if (info().actions.contains(action)) node_->doAccessibleAction(action);
}

void readAsKitTextField(QLineEdit* edit) {
  installKitFactory();
  // Set before the old interface is deleted, so that the factory finds the mark when Qt next asks.
  edit->setProperty(kQlTextFieldProperty, true);
  // The query below creates an interface where none exists, so it is made only while accessibility
  // is on.
  if (QAccessible::isActive()) {
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(edit);
        iface && !dynamic_cast<QlAccessibleLineEdit*>(iface))
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
  }
}

void markAccessibleFrame(QWidget* window) {
  installKitFactory();
  // Besides choosing the frame interface, the mark switches on pruning for bare QWidget containers
  // inside this window.
  window->setProperty(kQlFrameProperty, true);
  // An interface made before this one was asked for goes.
  if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window);
      iface && !dynamic_cast<QlAccessibleFrame*>(iface))
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

void adoptKitAccessible(QWidget* widget) {
  if (!QAccessible::isActive()) return;
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
  // While a base constructor runs, the object is not yet a node and Qt may cache a generic
  // interface. Any type other than QlAccessibleControl is dropped here, even one from the widget's
  // own createAccessibleInterface, which is then built anew.
  if (iface && !dynamic_cast<QlAccessibleControl*>(iface) && dynamic_cast<QlAccessibleNode*>(widget))
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

namespace {
QlAccessibleEventObserver& eventObserver() {
  static QlAccessibleEventObserver observer;
  return observer;
}
}  // namespace

void postAccessibleEvent(QAccessibleEvent& event) {
  // The observer gets the same event object before Qt does, so a change it makes to the event
  // reaches Qt as well.
  if (const auto& observer = eventObserver()) observer(event);
  QAccessible::updateAccessibility(&event);
}

void setAccessibleEventObserver(QlAccessibleEventObserver observer) {
  // An empty function turns observing off again.
  eventObserver() = std::move(observer);
}

void setAccessibleBlockedCheck(QlAccessibleBlockedCheck check) {
  blockedCheck() = check;
}

QlAnnouncer::QlAnnouncer(QWidget* parent) : QWidget(parent) {
  // The widget exists only for the accessibility tree: it has no size, takes no mouse input and
  // starts hidden until there is something to say.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(0, 0);
  hide();
}

void QlAnnouncer::announce(const QString& text) {
  // A repeated text is dropped only while it is still showing; after clear() the same text is
  // announced again.
  if (text == text_ && isVisible()) return;
  text_ = text;
  // Text and visibility are both in place before the events go out, because a hidden widget is
  // pruned from the tree. On a widget already visible show() does nothing, so ObjectShow is posted
  // explicitly for each new text.
  show();
  postNameChanged(this);
  QAccessibleEvent shown(this, QAccessible::ObjectShow);
  postAccessibleEvent(shown);
}

bool QlAnnouncer::event(QEvent* event) {
  // Qt sends Polish after construction and before the first show, when the object's full class can
  // be recognised.
  if (event->type() == QEvent::Polish) adoptKitAccessible(this);
  return QWidget::event(event);
}

void QlAnnouncer::clear() {
  text_.clear();
  hide();
}

QlAccessibleInfo QlAnnouncer::accessibleInfo() const {
  QlAccessibleInfo info;
  info.role = QAccessible::AlertMessage;
  info.name = text_;
  return info;
}

// Call it once the widget already returns its new name, since a listener may query the name while
// handling the event.
void postNameChanged(QWidget* widget) {
  QAccessibleEvent event(widget, QAccessible::NameChanged);
  postAccessibleEvent(event);
}

}  // namespace quillon
