/*
 * Writes key combinations as text and shows one in a small widget. A key is looked up in a fixed
 * table first, then falls back to its character or Qt's own name; the modifiers are put before it
 * in the platform's style. The widget stores the shortcut rather than its text, so painting, size
 * and accessible name each ask for the text anew and follow the theme's current platform.
 */
#include "kits/harbeck/hb_shortcut_label.h"

#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/quillon/ql_color_scheme.h"

#include <QEvent>
#include <QFontMetricsF>

#include <QKeySequence>
#include <QStringList>

#include <cmath>
#include <optional>

namespace harbeck {

namespace {

// One table row: a key code, with the keypad bit where it matters, and its text for each of the
// two styles.
struct KeyLabel {
  int key;
  const char16_t* apple;
  const char16_t* other;
};

constexpr int kKeypad = int(Qt::KeypadModifier);

// clang-format off
constexpr KeyLabel kKeyLabels[] = {
    {Qt::Key_Return, u"⏎", u"Enter"},
    {Qt::Key_Enter | kKeypad, u"⏎", u"Enter"},
    {Qt::Key_Escape, u"⎋", u"Esc"},
    {Qt::Key_Tab, u"⇥", u"Tab"},
    {Qt::Key_Backspace, u"⌫", u"Backspace"},
    {Qt::Key_Delete, u"⌦", u"Del"},
    {Qt::Key_Space, u"Space", u"Space"},
    {Qt::Key_Up, u"↑", u"↑"},
    {Qt::Key_Down, u"↓", u"↓"},
    {Qt::Key_Left, u"←", u"←"},
    {Qt::Key_Right, u"→", u"→"},
    {Qt::Key_Home, u"↖", u"Home"},
    {Qt::Key_End, u"↘", u"End"},
    {Qt::Key_PageUp, u"⇞", u"PgUp"},
    {Qt::Key_PageDown, u"⇟", u"PgDn"},
    {Qt::Key_Menu, u"Menu", u"Menu"},
    {Qt::Key_Plus, u"+", u"+"},
    {Qt::Key_Equal, u"=", u"="},
    {Qt::Key_Minus, u"\u2212", u"\u2212"},
    {Qt::Key_Plus | kKeypad, u"+", u"+"},
    {Qt::Key_Minus | kKeypad, u"\u2212", u"\u2212"},
    {Qt::Key_Comma, u",", u","},
    {Qt::Key_Period, u".", u"."},
    {Qt::Key_Slash, u"/", u"/"},
    {Qt::Key_Backslash, u"\\", u"\\"},
    {Qt::Key_BracketLeft, u"[", u"["},
    {Qt::Key_BracketRight, u"]", u"]"},
    {Qt::Key_Semicolon, u";", u";"},
    {Qt::Key_QuoteDbl, u"'", u"'"},
    {Qt::Key_QuoteLeft, u"`", u"`"},
};
// clang-format on

std::optional<QString> tableLabel(int key, bool apple) {
  // The code must match exactly, keypad bit included; a miss sends keyLabel to its fallback.
  for (const auto& entry : kKeyLabels)
    if (entry.key == key) return QString::fromUtf16(apple ? entry.apple : entry.other);
  return std::nullopt;
}

}  // namespace

QString keyLabel(int key, bool apple) {
  if (auto label = tableLabel(key, apple)) return *label;
  // The keypad bit is dropped only after the table was tried, so that keypad Enter, + and − can
  // find their own rows first.
  const int bare = key & ~kKeypad;
  QString label;
  // Qt's key codes below the special range are the key's Unicode character.
  if (bare > 0 && bare < 0x01000000) {
    const char32_t codePoint = char32_t(bare);
    label = QString::fromUcs4(&codePoint, 1);
  } else {
    label = QKeySequence(bare).toString(QKeySequence::PortableText);
  }
  // Only single characters are raised, so longer names from QKeySequence keep their spelling.
  return label.size() == 1 ? label.toUpper() : label;
}

// Shift and meta with K give "⇧⌘K".
QString appleShortcutText(const HbKeyCombination& c) {
  QString out;
  if (c.control) out += QStringLiteral("⌃");
  if (c.alt) out += QStringLiteral("⌥");
  if (c.shift) out += QStringLiteral("⇧");
  if (c.meta) out += QStringLiteral("⌘");
  return out + keyLabel(c.key, true);
}

// Control and shift with K give "Ctrl+Shift+K". The plus key itself follows the separator, so
// control with it reads "Ctrl++".
QString textShortcutText(const HbKeyCombination& c) {
  QStringList parts;
  if (c.control) parts << QStringLiteral("Ctrl");
  if (c.alt) parts << QStringLiteral("Alt");
  if (c.shift) parts << QStringLiteral("Shift");
  if (c.meta) parts << QStringLiteral("Win");
  parts << keyLabel(c.key, false);
  return parts.join(QLatin1Char('+'));
}

QString shortcutLabel(const PrimaryShortcut& shortcut, HbPlatform platform) {
  return isApplePlatform(platform) ? appleShortcutText(shortcut.apple) : textShortcutText(shortcut.other);
}

HbShortcutLabel::HbShortcutLabel(const PrimaryShortcut& shortcut, StyleOf style, QWidget* parent)
    : QWidget(parent), shortcut_(shortcut), style_(std::move(style)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

void HbShortcutLabel::setShortcut(const PrimaryShortcut& shortcut) {
  shortcut_ = shortcut;
  // The width depends on the text, so the layout must ask for the hint again; the repaint is still
  // needed when the new text happens to be equally wide.
  updateGeometry();
  update();
}

QString HbShortcutLabel::text() const {
  return shortcutLabel(shortcut_, themePlatform(this));
}

// Qt 6.4 cannot ask a font for tabular figures; the kit's families space
// digits evenly by default.
quillon::QlTextStyle HbShortcutLabel::style() const {
  // The callback is asked on each call and given this widget, so it can answer from the current
  // theme.
  if (style_) return style_(this);
  return quillon::kitTextStyle(this, 12, quillon::kitThemeOf(this).textSecondary);
}

QSize HbShortcutLabel::sizeHint() const {
  const QFontMetricsF fm(style().font);
  // Rounded up because the line is painted elided: a text 41.2 px wide in a 41 px widget would be
  // cut short.
  return {int(std::ceil(fm.horizontalAdvance(text()))), int(std::ceil(fm.height()))};
}

quillon::QlAccessibleInfo HbShortcutLabel::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.role = QAccessible::StaticText;
  info.name = text();
  return info;
}

bool HbShortcutLabel::event(QEvent* event) {
  // Qt sends Polish before the widget is first shown, when construction is complete and
  // accessibleInfo can be called through the finished object.
  if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
  return QWidget::event(event);
}

void HbShortcutLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  drawElidedLine(p, QRectF(rect()), style(), text());
}

}  // namespace harbeck
