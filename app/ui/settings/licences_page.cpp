/*
 * Gathers the licence texts and shows them in a modal page, with the packages in one column and
 * the chosen package's texts beside it. The entries come in a fixed order: icons, then the linked
 * libraries read from resources, then the registry. The page makes one tile for each distinct
 * package and opens on the first. Choosing a tile rebuilds the text column. Tiles, headings and
 * the back button are found again by object name, so a name changed where it is set must be
 * changed where it is looked up.
 */
#include "app/ui/settings/licences_page.h"

#include "app/messages/localization_scope.h"
#include "app/ui/settings/more_page.h"
#include "app/ui/settings/settings_widgets.h"
#include "app/ui/shell/library_window.h"
#include "kits/harbeck/hb_action_tile.h"
#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_icon_button.h"
#include "kits/harbeck/hb_scroll_view.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_licences.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velodia {

using harbeck::HbTextBlock;

namespace {

QString licencesPageAsset(const QString& name) {
  QFile f(QStringLiteral(":/velodia/assets/licenses/") + name);
  // A file that can't be opened gives an empty text; its entry still joins the list, so the
  // package keeps its tile.
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

std::vector<LicenceEntry> licencePageEntries(const LicenceRegistry& registry) {
  std::vector<LicenceEntry> all;
  for (const quillon::QlLicenceEntry& e : quillon::iconLicenceEntries()) all.push_back({e.package, e.text});
  // The interface toolkit's own notice, then every library the program links
  // with: the notice its Debian package ships and, where that notice only
  // names a licence the system keeps apart, that licence's text.
  const std::pair<const char*, const char*> linked[] = {
      {"Qt", "LGPL-3.0.txt"},
      {"QtKeychain", "QtKeychain-copyright.txt"},
      {"SQLite", "SQLite-copyright.txt"},
      {"TagLib", "TagLib-copyright.txt"},
      {"TagLib", "LGPL-2.1.txt"},
      {"OpenSSL", "OpenSSL-copyright.txt"},
      {"OpenSSL", "Apache-2.0.txt"},
      {"zlib", "zlib-copyright.txt"},
      {"ICU", "ICU-copyright.txt"},
  };
  // A package may stand in the table twice, as TagLib and OpenSSL do. Both entries keep the same
  // name, and the page shows their texts together under one tile.
  for (const auto& [package, file] : linked)
    all.push_back({QString::fromUtf8(package), licencesPageAsset(QString::fromUtf8(file))});
  for (LicenceEntry& e : registry.entries()) all.push_back(std::move(e));
  return all;
}

// Keeps the order of first appearance: Qt, TagLib, TagLib, zlib gives Qt, TagLib, zlib. That order
// is also the order of the tiles, and its first name is the package the page opens on.
QStringList licencePackages(const std::vector<LicenceEntry>& entries) {
  QStringList out;
  for (const LicenceEntry& e : entries)
    if (!out.contains(e.package)) out.append(e.package);
  return out;
}

namespace {

// A licence text as written: its own line breaks kept, long lines wrapped.
class LicenceTextView : public QWidget, public quillon::QlAccessibleNode {
 public:
  explicit LicenceTextView(QString text) : text_(std::move(text)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  }
  // Wrapping makes the height depend on the width. The widget has no layout to report that for it,
  // so it must tell the surrounding layout itself.
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const QFontMetrics fm(style().font);
    // Must use the same font and flags as paintEvent, or the text would be cut off or leave a gap.
    // The box is 16777216 pixels tall so that it does not limit the result, and a width below 1 is
    // raised to 1.
    return fm.boundingRect(QRect(0, 0, std::max(width, 1), 1 << 24), Qt::TextWordWrap, text_).height();
  }
  QSize sizeHint() const override { return {400, heightForWidth(400)}; }
  quillon::QlAccessibleInfo accessibleInfo() const override {
    quillon::QlAccessibleInfo info;
    info.role = QAccessible::StaticText;
    info.name = text_;
    return info;
  }

 protected:
  bool event(QEvent* event) override {
    // The polish event comes after construction, when accessibleInfo already resolves to this
    // class.
    if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
    return QWidget::event(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const quillon::QlTextStyle s = style();
    p.setFont(s.font);
    p.setPen(s.color.toQColor());
    p.drawText(rect(), Qt::TextWordWrap, text_);
  }

 private:
  // Worked out at each call and not stored, so a repaint or a new measurement follows the theme in
  // force. The caption style gives the font, and the theme's text colour replaces its colour.
  quillon::QlTextStyle style() const {
    quillon::QlTextStyle s = quillon::captionTextStyle(this);
    s.color = quillon::kitThemeOf(this).text;
    return s;
  }
  QString text_;
};

}  // namespace

LicencesPage::LicencesPage(std::vector<LicenceEntry> entries, QWidget* parent)
    : QWidget(parent), entries_(std::move(entries)) {
  setObjectName(QStringLiteral("licences-page"));
  const AppLocalizations& app = *appLocalizationsOf(parent ? parent : this);
  auto* root = settingsColumn(this);
  root->setContentsMargins(16, 8, 16, 0);

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  auto* back = new harbeck::HbIconButton(quillon::QlIcons::chevronLeft,
                                         harbeck::harbeckStringsOf(parent ? parent : this).goBack(), [this] {
                                           // The layer is looked up at the click, because the page
                                           // is not inside one yet while it is being built.
                                           // Outside a layer the button does nothing.
                                           if (auto* layer = harbeck::HbModalLayer::of(this))
                                             layer->maybePop();
                                         });
  back->setObjectName(QStringLiteral("licences-back"));
  header->addWidget(back);
  title_ = app.licenses();
  auto* title = new HbTextBlock(app.licenses(), quillon::titleTextStyle, 1);
  title->setHeading(true);
  header->addWidget(title, 1);
  root->addLayout(header);
  root->addSpacing(8);

  auto* body = new QHBoxLayout;
  body->setSpacing(16);
  auto* listScroll = harbeck::makeKitScrollArea(this);
  list_ = new QWidget;
  auto* listColumn = settingsColumn(list_);
  auto* name = new HbTextBlock(kAppName, quillon::sectionTitleStyle, 1);
  name->setHeading(true);
  listColumn->addWidget(name);
  listColumn->addWidget(new HbTextBlock(app.versionLabel(kAppVersion), quillon::captionTextStyle, 1));
  listColumn->addSpacing(8);
  for (const QString& package : licencePackages(entries_)) {
    // The handler keeps its own copy of the name, since the loop variable is gone by the time of a
    // click.
    auto* row = new harbeck::HbActionTile(quillon::QlIcons::packages, package, std::nullopt,
                                          [this, package] { choosePackage(package); });
    row->setObjectName(QStringLiteral("licences-package-") + package);
    listColumn->addWidget(row);
  }
  listColumn->addStretch(1);
  harbeck::setKitScrollContent(listScroll, list_);
  listScroll->setFixedWidth(260);
  body->addWidget(listScroll);

  auto* textScroll = harbeck::makeKitScrollArea(this);
  texts_ = new QWidget;
  settingsColumn(texts_, 8);
  harbeck::setKitScrollContent(textScroll, texts_);
  body->addWidget(textScroll, 1);
  root->addLayout(body, 1);
  const QStringList packages = licencePackages(entries_);
  // Comes last because choosePackage needs both columns in place. With no entries nothing is
  // chosen and the text side stays empty.
  if (!packages.isEmpty()) choosePackage(packages.first());
}

void LicencesPage::choosePackage(const QString& package) {
  chosen_ = package;
  // The cast relies on the constructor having given texts_ a vertical box through settingsColumn.
  auto* column = static_cast<QVBoxLayout*>(texts_->layout());
  while (QLayoutItem* item = column->takeAt(0)) {
    // Deleting at once is possible because the click comes from a tile in list_, which is not
    // rebuilt here. The stretch at the end has no widget, and deleting null does nothing.
    delete item->widget();
    delete item;
  }
  for (const LicenceEntry& e : entries_) {
    // No stop at the first match: a package with two entries gets heading, text and divider twice.
    if (e.package != package) continue;
    auto* heading = settingsHeading(e.package);
    heading->setObjectName(QStringLiteral("licences-text-heading"));
    column->addWidget(heading);
    // Blank space at both ends is cut; the line breaks inside the text stay.
    auto* text = new LicenceTextView(e.text.trimmed());
    column->addWidget(text);
    column->addWidget(new SettingsDivider(16));
  }
  column->addStretch(1);
  for (auto* tile : list_->findChildren<harbeck::HbActionTile*>()) {
    tile->setSelectable(true);
    // Sets each tile, which also clears the one chosen before. The whole name is compared, so
    // choosing Qt does not mark QtKeychain as well.
    tile->setSelected(tile->objectName() == QStringLiteral("licences-package-") + package);
  }
}

// Reads the headings from the widgets on show, one for each entry, so a package with two texts
// appears twice. Old headings are not among them, as choosePackage deletes them at once.
QStringList LicencesPage::shownTextHeadings() const {
  QStringList out;
  for (auto* h : texts_->findChildren<HbTextBlock*>(QStringLiteral("licences-text-heading")))
    out << h->text();
  return out;
}

quillon::QlAccessibleInfo LicencesPage::accessibleInfo() const {
  // A page over everything: read as the dialog it acts as.
  quillon::QlAccessibleInfo info;
  info.role = QAccessible::Dialog;
  info.name = title_;
  return info;
}

bool LicencesPage::event(QEvent* event) {
  if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
  return QWidget::event(event);
}

void LicencesPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Fills the whole area with the theme's background, so what lies under the page does not show
  // through.
  p.fillRect(rect(), quillon::kitThemeOf(this).background.toQColor());
}

void LicencesPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Keyboard focus starts on the back button each time the page is shown.
  if (auto* first = findChild<harbeck::HbIconButton*>(QStringLiteral("licences-back"))) first->setFocus();
}

Task<void> openLicencesPage(QWidget* context) {
  QPointer<QWidget> ctx(context);
  if (!ctx) co_return;
  // Built as a child of the context so that the constructor finds its texts there, then detached
  // before showModal receives it. Detached, it can no longer reach the context's theme through its
  // parent, hence the scheme set on it next.
  auto* page = new LicencesPage(licencePageEntries(), context);
  page->setParent(nullptr);
  // The page keeps the scheme of where it was opened from.
  quillon::setSchemeOf(page, std::make_shared<const quillon::QlColorScheme>(quillon::kitThemeOf(context)));
  Task<std::optional<int>> shown =
      harbeck::showModal<int>(context, page, {dialogBarrierColor(quillon::kitThemeOf(context)), false});
  // The result is not used; the wait keeps this task open until the modal closes.
  co_await shown;
}

}  // namespace velodia
