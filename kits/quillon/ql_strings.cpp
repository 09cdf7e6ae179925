/*
 * Finds the kit's texts for a widget, falling back to an English catalogue that is created on
 * first need and then kept.
 */
#include "kits/quillon/ql_strings.h"

#include "app/messages/localization_scope.h"

namespace quillon {

const velodia::QuillonLocalizations& quillonStringsOf(const QWidget* context) {
  if (const auto* scope = velodia::LocalizationScope::find(context)) return scope->quillon();
  static const std::unique_ptr<velodia::QuillonLocalizations> english =
      velodia::lookupQuillonLocalizations(velodia::Locale{QStringLiteral("en"), {}, {}});
  return *english;
}

}  // namespace quillon
