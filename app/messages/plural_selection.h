#pragma once

#include <QString>

namespace velodia {

// The six plural forms; a counted message supplies a subset, always with other.
enum class PluralForm { zero, one, two, few, many, other };

constexpr unsigned pluralFormBit(PluralForm form) {
  return 1u << unsigned(form);
}

// The CLDR category of an integer count for a catalogue's locale name ("pt", "pt_BR", never "pt_PT").
// "eo" has no rule of its own and always answers other.
PluralForm pluralCategory(qint64 count, const QString& localeName);

// The form to use: exact 0, 1 and 2 matches first, then the category, falling back to other.
// `suppliedForms` is a mask of pluralFormBit values.
PluralForm selectPluralForm(qint64 count, const QString& localeName, unsigned suppliedForms);

}  // namespace velodia
