#pragma once

#include "app/ui/shell/licence_registry.h"
#include "kits/harbeck/hb_modal_layer.h"
#include "kits/quillon/ql_accessible.h"

#include <QWidget>

#include <vector>

namespace harbeck {
class HbTextBlock;
}

namespace velodia {

// What the licences page lists: the icons that ship and the toolkit's own
// licence, then every entry of the registry.
std::vector<LicenceEntry> licencePageEntries(const LicenceRegistry& registry = LicenceRegistry::instance());
// The package names in first-seen order.
QStringList licencePackages(const std::vector<LicenceEntry>& entries);

// A page over the whole window, above the dialogs: the application's name and
// version, its packages, and the texts of the chosen one. Escape and the back
// button leave it.
class LicencesPage : public QWidget, public harbeck::HbModalContent, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  explicit LicencesPage(std::vector<LicenceEntry> entries, QWidget* parent = nullptr);

  QSize sizeWithin(QSize window) const override { return window; }
  QWidget* modalWidget() override { return this; }

  void choosePackage(const QString& package);
  const QString& chosenPackage() const { return chosen_; }
  // The headings of the texts shown now, one per text.
  QStringList shownTextHeadings() const;
  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  std::vector<LicenceEntry> entries_;
  QString chosen_;
  QWidget* texts_ = nullptr;
  QWidget* list_ = nullptr;
  QString title_;
};

// Pushes the page over `context`'s window, wrapped in its scheme; completes when it is left.
Task<void> openLicencesPage(QWidget* context);

}  // namespace velodia
