#pragma once

#include "app/messages/app_localizations.h"
#include "app/messages/corvelle_sync_localizations.h"
#include "app/messages/harbeck_localizations.h"
#include "app/messages/quillon_localizations.h"
#include "app/messages/velodia_core_localizations.h"

#include <QObject>

#include <memory>

class QWidget;

namespace velodia {

// The five catalogues of one interface language, installed on a widget; every widget below it finds
// them. Replacing the language loads all five anew.
class LocalizationScope : public QObject {
  Q_OBJECT

 public:
  // Loads the five catalogues for `locale` and attaches the scope to `root` (replacing an earlier one).
  static LocalizationScope* install(QWidget* root, const Locale& locale);
  // The nearest scope at or above `context`, or nullptr.
  static const LocalizationScope* find(const QWidget* context);

  void setLocale(const Locale& locale);
  const Locale& locale() const { return locale_; }

  const AppLocalizations& app() const { return *app_; }
  const VelodiaCoreLocalizations& core() const { return *core_; }
  const CorvelleSyncLocalizations& corvelleSync() const { return *corvelleSync_; }
  const HarbeckLocalizations& harbeck() const { return *harbeck_; }
  const QuillonLocalizations& quillon() const { return *quillon_; }
  std::shared_ptr<const CorvelleSyncLocalizations> corvelleSyncCatalogue() const { return corvelleSync_; }

 Q_SIGNALS:
  void localeChanged();

 private:
  explicit LocalizationScope(QWidget* root);

  Locale locale_;
  std::shared_ptr<const AppLocalizations> app_;
  std::shared_ptr<const VelodiaCoreLocalizations> core_;
  std::shared_ptr<const CorvelleSyncLocalizations> corvelleSync_;
  std::shared_ptr<const HarbeckLocalizations> harbeck_;
  std::shared_ptr<const QuillonLocalizations> quillon_;
};

// The installed catalogue above a widget, or nullptr when none is installed (a fault of the widget tree).
const AppLocalizations* appLocalizationsOf(const QWidget* context);
const VelodiaCoreLocalizations* coreLocalizationsOf(const QWidget* context);
// The installed cloud-sync catalogue, or a new English one where none is installed.
std::shared_ptr<const CorvelleSyncLocalizations> corvelleSyncStringsOf(const QWidget* context);

}  // namespace velodia
