#pragma once

#include "kits/harbeck/hb_primary_shortcut.h"

#include <QString>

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

}  // namespace harbeck
