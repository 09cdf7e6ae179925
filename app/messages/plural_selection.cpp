/*
 * Chooses which plural form of a message fits a count. ICU's plural rules give the category for
 * the locale, and the choice is then narrowed to the forms the message supplies, passed as a bit
 * mask. Rules are cached under a mutex for the life of the process, so the raw pointers handed out
 * stay valid.
 */
#include "app/messages/plural_selection.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <QHash>
#include <QMutex>

#include <memory>

namespace velodia {

namespace {

// Rules are looked up once per locale name and shared; PluralRules::select is const.
const icu::PluralRules* rulesFor(const QString& localeName) {
  static QMutex mutex;
  static QHash<QString, std::shared_ptr<icu::PluralRules>> cache;
  QMutexLocker lock(&mutex);
  auto found = cache.constFind(localeName);
  if (found != cache.constEnd()) return found->get();
  UErrorCode status = U_ZERO_ERROR;
  std::shared_ptr<icu::PluralRules> rules(
      icu::PluralRules::forLocale(icu::Locale(localeName.toUtf8().constData()), status));
  // A failure is cached as a null pointer, so the lookup is not repeated and the category becomes
  // other.
  if (U_FAILURE(status)) rules.reset();
  cache.insert(localeName, rules);
  return rules.get();
}

PluralForm categoryFromKeyword(const icu::UnicodeString& keyword) {
  if (keyword == u"zero") return PluralForm::zero;
  if (keyword == u"one") return PluralForm::one;
  if (keyword == u"two") return PluralForm::two;
  if (keyword == u"few") return PluralForm::few;
  if (keyword == u"many") return PluralForm::many;
  return PluralForm::other;
}

bool has(unsigned mask, PluralForm form) {
  return (mask & pluralFormBit(form)) != 0;
}

}  // namespace

PluralForm pluralCategory(qint64 count, const QString& localeName) {
  // The rule table that the catalogues were written against has no Esperanto entry.
  if (localeName == u"eo") return PluralForm::other;
  const icu::PluralRules* rules = rulesFor(localeName);
  if (!rules) return PluralForm::other;
  return categoryFromKeyword(rules->select(double(count)));
}

PluralForm selectPluralForm(qint64 count, const QString& localeName, unsigned suppliedForms) {
  // Exact matches come before the rules: 0 in fr has category one, yet a supplied zero form wins.
  // Without that form, 0 takes the one form.
  if (count == 0 && has(suppliedForms, PluralForm::zero)) return PluralForm::zero;
  if (count == 1 && has(suppliedForms, PluralForm::one)) return PluralForm::one;
  if (count == 2 && has(suppliedForms, PluralForm::two)) return PluralForm::two;
  // A category the message does not supply falls to other: 5 in pl has category many and uses
  // other when many is absent.
  switch (pluralCategory(count, localeName)) {
    case PluralForm::zero: return has(suppliedForms, PluralForm::zero) ? PluralForm::zero : PluralForm::other;
    case PluralForm::one: return has(suppliedForms, PluralForm::one) ? PluralForm::one : PluralForm::other;
    // This category has one more step: few is tried before other.
    case PluralForm::two:
      if (has(suppliedForms, PluralForm::two)) return PluralForm::two;
      return has(suppliedForms, PluralForm::few) ? PluralForm::few : PluralForm::other;
    case PluralForm::few: return has(suppliedForms, PluralForm::few) ? PluralForm::few : PluralForm::other;
    case PluralForm::many: return has(suppliedForms, PluralForm::many) ? PluralForm::many : PluralForm::other;
    case PluralForm::other: break;
  }
  return PluralForm::other;
}

}  // namespace velodia
