#include "app/messages/localization_scope.h"

#include <QWidget>

namespace velodia {

LocalizationScope::LocalizationScope(QWidget* root) : QObject(root) {}

LocalizationScope* LocalizationScope::install(QWidget* root, const Locale& locale) {
  if (auto* scope = root->findChild<LocalizationScope*>(QString(), Qt::FindDirectChildrenOnly)) {
    scope->setLocale(locale);
    return scope;
  }
  // A scope is attached only once its catalogues exist, so find() never sees an empty one.
  auto scope = std::unique_ptr<LocalizationScope>(new LocalizationScope(nullptr));
  scope->setLocale(locale);
  scope->setParent(root);
  return scope.release();
}

const LocalizationScope* LocalizationScope::find(const QWidget* context) {
  for (const QWidget* widget = context; widget; widget = widget->parentWidget()) {
    if (auto* scope = widget->findChild<LocalizationScope*>(QString(), Qt::FindDirectChildrenOnly))
      return scope;
  }
  // A window's modal layers and dialogs sit beside its scoped content rather
  // than under it: they take the scope of their window.
  if (!context) return nullptr;
  return context->window()->findChild<LocalizationScope*>();
}

void LocalizationScope::setLocale(const Locale& locale) {
  // All five are looked up before any is replaced, so a failure leaves the old set in place.
  std::shared_ptr<const AppLocalizations> app = lookupAppLocalizations(locale);
  std::shared_ptr<const VelodiaCoreLocalizations> core = lookupVelodiaCoreLocalizations(locale);
  std::shared_ptr<const CorvelleSyncLocalizations> corvelleSync = lookupCorvelleSyncLocalizations(locale);
  std::shared_ptr<const HarbeckLocalizations> harbeck = lookupHarbeckLocalizations(locale);
  std::shared_ptr<const QuillonLocalizations> quillon = lookupQuillonLocalizations(locale);
  locale_ = locale;
  app_ = std::move(app);
  core_ = std::move(core);
  corvelleSync_ = std::move(corvelleSync);
  harbeck_ = std::move(harbeck);
  quillon_ = std::move(quillon);
  Q_EMIT localeChanged();
}

const AppLocalizations* appLocalizationsOf(const QWidget* context) {
  const LocalizationScope* scope = LocalizationScope::find(context);
  return scope ? &scope->app() : nullptr;
}

const VelodiaCoreLocalizations* coreLocalizationsOf(const QWidget* context) {
  const LocalizationScope* scope = LocalizationScope::find(context);
  return scope ? &scope->core() : nullptr;
}

std::shared_ptr<const CorvelleSyncLocalizations> corvelleSyncStringsOf(const QWidget* context) {
  if (const LocalizationScope* scope = LocalizationScope::find(context)) {
    return scope->corvelleSyncCatalogue();
  }
  return lookupCorvelleSyncLocalizations(Locale{QStringLiteral("en"), {}, {}});
}

}  // namespace velodia
