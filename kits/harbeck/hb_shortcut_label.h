#pragma once

#include "kits/harbeck/hb_primary_shortcut.h"
#include "kits/quillon/ql_accessible.h"
#include "kits/quillon/ql_typography.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace harbeck {

// The label of one key: the glyph (Apple) or the name (elsewhere) for the keys
// of the label table, else the key's own character or its toolkit label;
// a one-character label is upper-cased.
QString keyLabel(int key, bool apple);
// Modifier glyphs in the order control, alt, shift, command, then the key; no separators.
QString appleShortcutText(const HbKeyCombination& combination);
// "Ctrl", "Alt", "Shift", "Win", then the key, joined with "+".
QString textShortcutText(const HbKeyCombination& combination);
QString shortcutLabel(const PrimaryShortcut& shortcut, HbPlatform platform);

// One line showing a shortcut as the theme's platform writes it; the same text
// is its accessibility name. Default style: 12 px in the secondary text colour.
class HbShortcutLabel : public QWidget, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  using StyleOf = std::function<quillon::QlTextStyle(const QWidget*)>;

  explicit HbShortcutLabel(const PrimaryShortcut& shortcut, StyleOf style = {}, QWidget* parent = nullptr);

  void setShortcut(const PrimaryShortcut& shortcut);
  QString text() const;
  quillon::QlTextStyle style() const;

  QSize sizeHint() const override;
  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  PrimaryShortcut shortcut_;
  StyleOf style_;
};

}  // namespace harbeck
