/*
 * Builds the last section of the settings dialog, with the about and credits dialogs it opens and
 * the logo drawn in about. morePageActions bundles the callbacks and MorePage hands them to its
 * rows; the licences row calls openLicencesPage itself. The callbacks hold their widget through a
 * QPointer, because a click or a finished dialog can come after it is gone. The two dialog
 * functions build their content from the context's localizations, show it, and then wait for the
 * dialog's result, so whatever needs the live dialog comes before that wait.
 */
#include "app/ui/settings/more_page.h"

#include "app/messages/localization_scope.h"
#include "app/ui/settings/licences_page.h"
#include "app/ui/settings/release_notes_view.h"
#include "app/ui/settings/settings_links.h"
#include "app/ui/settings/settings_widgets.h"
#include "app/ui/shell/library_window.h"
#include "kits/harbeck/hb_action_tile.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/quillon/ql_color_scheme.h"

#include <QHBoxLayout>
#include <QPainter>

#include <QSvgRenderer>
#include <QVBoxLayout>
#include <algorithm>

namespace velodia {

using harbeck::HbActionTile;
using quillon::QlIcons;

// Built on the first call and shared afterwards. CreditsView uses each name three times: as the
// row's title, as the end of its link and in its object name, so a changed spelling changes the
// link too.
const QStringList& creditPackageNames() {
  static const QStringList names{
      QStringLiteral("qt6-base"),
      QStringLiteral("qt6-svg"),
      QStringLiteral("qt6-websockets"),
      QStringLiteral("qt6-networkauth"),
      QStringLiteral("qtkeychain"),
      QStringLiteral("sqlite3"),
      QStringLiteral("mpv"),
      QStringLiteral("taglib"),
      QStringLiteral("openssl"),
      QStringLiteral("zlib"),
      QStringLiteral("icu"),
      QStringLiteral("fonts-noto"),
      QStringLiteral("fonts-ibm-plex"),
  };
  return names;
}

// The name is appended as it stands, with no separator and no escaping, so the prefix has to run
// right up to the package name.
QString packagePageAddress(const QString& package) {
  return QString::fromUtf8(settings_links::kPackagePagePrefix) + package;
}

namespace {

// The key becomes the object name, which stays the same in every language, unlike the title.
// Passing std::nullopt as the subtitle gives a row with a title alone.
HbActionTile* moreRow(QlIcons icon, const QString& title, std::optional<QString> subtitle,
                      std::function<void()> action, const QString& key) {
  auto* row = new HbActionTile(icon, title, std::move(subtitle), std::move(action));
  row->setObjectName(key);
  return row;
}

// Reads the theme at the moment a dialog opens, so the barrier matches the scheme then in use.
quillon::QlColor moreBarrier(const QWidget* context) {
  return dialogBarrierColor(quillon::kitThemeOf(context));
}

}  // namespace

// The strings are looked up through the parent when there is one, since the page itself is still
// being built. They are read once: the rows keep the language they were created with. The
// localizations must be reachable from here, as the pointer is dereferenced at once.
MorePage::MorePage(MorePageActions actions, QWidget* parent) : QWidget(parent) {
  const AppLocalizations& app = *appLocalizationsOf(parent ? parent : this);
  auto* column = settingsColumn(this);
  column->addWidget(moreRow(QlIcons::info, app.aboutApp(), app.versionLine(), actions.about,
                            QStringLiteral("settings-more-about")));
  column->addWidget(moreRow(QlIcons::notes, app.releaseNotes(), std::nullopt, actions.releaseNotes,
                            QStringLiteral("settings-more-release-notes")));
  column->addWidget(moreRow(QlIcons::packages, app.credits(), std::nullopt, actions.credits,
                            QStringLiteral("settings-more-credits")));
  // This row needs only the page itself, so it has no member in MorePageActions. The page is the
  // context the licences open over, and the returned task is not waited for.
  column->addWidget(moreRow(
      QlIcons::signDocument, app.licenses(), std::nullopt, [this] { openLicencesPage(this); },
      QStringLiteral("settings-more-licenses")));
  column->addSpacing(12);
  const QString contact = QString::fromUtf8(settings_links::kContactEmail);
  column->addWidget(moreRow(QlIcons::at, app.contact(), contact, actions.mailMaker,
                            QStringLiteral("settings-more-contact")));
  column->addWidget(moreRow(QlIcons::bug, app.reportIssue(), std::nullopt, actions.reportIssue,
                            QStringLiteral("settings-more-report")));
  column->addWidget(moreRow(QlIcons::reddit, app.communityLinkLabel(),
                            communityPathLabel(QString::fromUtf8(settings_links::kCommunityPage)),
                            actions.openCommunity, QStringLiteral("settings-more-reddit")));
  column->addSpacing(12);
  column->addWidget(moreRow(QlIcons::folder, app.showDataFolder(), std::nullopt, actions.openDataFolder,
                            QStringLiteral("settings-more-data-folder")));
  auto* caption = settingsCaption(app.dataFolderDescription());
  // Under the rows' text: the tile's padding, icon and gap.
  auto* indent = new QHBoxLayout;
  indent->setContentsMargins(HbActionTile::kPadH + HbActionTile::kLead + HbActionTile::kGap, 2, 0, 0);
  indent->addWidget(caption);
  column->addLayout(indent);
}

// Each callback copies what it needs, so the returned struct can outlive this call and its
// arguments. The dialog callbacks test the QPointer when clicked and do nothing once the context
// has been destroyed.
MorePageActions morePageActions(QWidget* context, SettingsLauncher launcher) {
  QPointer<QWidget> ctx(context);
  const QString contact = QString::fromUtf8(settings_links::kContactEmail);
  MorePageActions a;
  a.about = [ctx] {
    if (ctx) showAboutDialog(ctx);
  };
  a.releaseNotes = [ctx] {
    if (ctx) showReleaseNotesDialog(ctx);
  };
  a.credits = [ctx, launcher] {
    if (ctx) showCreditsDialog(ctx, launcher);
  };
  a.mailMaker = [ctx, launcher, contact] { openExternalLink(ctx, launcher, mailAddress(contact)); };
  // The version text is fetched at the click, not when the actions are made. If the context is
  // gone or has no localizations, nothing is opened.
  a.reportIssue = [ctx, launcher, contact] {
    if (const AppLocalizations* app = ctx ? appLocalizationsOf(ctx) : nullptr)
      openExternalLink(ctx, launcher, mailAddress(contact, app->reportIssueOnVersion()));
  };
  a.openCommunity = [ctx, launcher] {
    openExternalLink(ctx, launcher, QString::fromUtf8(settings_links::kCommunityPage));
  };
  a.openDataFolder = [ctx, launcher] { openDataFolder(ctx, launcher); };
  return a;
}

// --- logo

AppLogoGlyph::AppLogoGlyph(int size, QWidget* parent) : QWidget(parent), size_(size) {
  setFixedSize(size, size);
}

// Draws the SVG into an image at device resolution, recolours it pixel by pixel and paints the
// result. This happens at every paint, so a new scheme or screen scale shows at the next repaint
// without any cache to clear.
void AppLogoGlyph::paintEvent(QPaintEvent*) {
  const qreal dpr = devicePixelRatioF();
  // Size 64 at a ratio of 2 gives a 128 by 128 image. The format is not premultiplied, so the
  // colour channels of a half-transparent pixel still hold its full colour; premultiplied values
  // would make a soft white edge look dark to the test below.
  QImage glyph(QSize(size_, size_) * dpr, QImage::Format_ARGB32);
  // A new QImage holds undefined pixels, and the SVG need not cover them all.
  glyph.fill(Qt::transparent);
  {
    // The inner block ends this painter before the loop edits the image's memory directly.
    QPainter g(&glyph);
    QSvgRenderer svg(QStringLiteral(":/velodia/assets/icons/app_logo_glyph.svg"));
    // The image has no pixel ratio set yet, so the target rectangle is in device pixels.
    svg.render(&g, QRectF(QPointF(0, 0), QSizeF(glyph.size())));
  }
  // The scheme's accent in place of the tile's colours; the note on it in the
  // colour that reads on the accent.
  const auto& scheme = quillon::kitThemeOf(this);
  const QColor tile = scheme.accent.toQColor(), note = scheme.onAccent.toQColor();
  for (int y = 0; y < glyph.height(); ++y) {
    // The cast relies on the 32-bit format, where one pixel is exactly one QRgb.
    auto* line = reinterpret_cast<QRgb*>(glyph.scanLine(y));
    for (int x = 0; x < glyph.width(); ++x) {
      const QRgb px = line[x];
      // Fully transparent pixels have no visible colour to replace.
      if (!qAlpha(px)) continue;
      // White over the gradient: how much of the note covers this pixel.
      const double white = std::clamp((std::min({qRed(px), qGreen(px), qBlue(px)}) - 60) / 195.0, 0.0, 1.0);
      // The lowest channel decides, as white is high in all three while a saturated colour is low
      // in at least one. A lowest channel of 60 or less gives 0, the pure tile colour; 255 gives
      // 1, the pure note colour; 138 gives 78 / 195 = 0.4, so a channel going from 50 to 250
      // becomes 130.
      const auto mix = [&](int a, int b) { return int(a + (b - a) * white); };
      // The original alpha is kept, so the smoothed edges stay smooth after recolouring.
      line[x] = qRgba(mix(tile.red(), note.red()), mix(tile.green(), note.green()),
                      mix(tile.blue(), note.blue()), qAlpha(px));
    }
  }
  // Set only after the pixel work: from here the 128-pixel image counts as 64 logical units and
  // fills the widget exactly.
  glyph.setDevicePixelRatio(dpr);
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QPointF(0, 0), glyph);
}

// --- about

Task<void> showAboutDialog(QWidget* context) {
  const AppLocalizations& app = *appLocalizationsOf(context);
  harbeck::HbAboutConfig config{new AppLogoGlyph(64),     kAppName,
                                app.aboutVersion(),       app.aboutTagline(),
                                {app.aboutKitVersions()}, app.aboutMadeBy()};
  auto* dialog = new harbeck::HbAboutDialog(std::move(config));
  dialog->setObjectName(QStringLiteral("about-dialog"));
  dialog->setAccessibleLabel(app.aboutApp());
  // The name and label are set before the dialog is shown. Its result is dropped, because the
  // about dialog has no choice to report.
  Task<std::optional<int>> shown = harbeck::showModal<int>(context, dialog, {moreBarrier(context), true});
  co_await shown;
}

// --- credits

namespace {

QWidget* creditsLinkRow(const QString& title, const QString& address, const QString& key, QWidget* view,
                        const SettingsLauncher& launcher) {
  QPointer<QWidget> ctx(view);
  auto* row = new HbActionTile(QlIcons::signDocument, title, std::nullopt,
                               [ctx, launcher, address] { openExternalLink(ctx, launcher, address); });
  // Rows without a key, such as the font licences, keep an empty object name.
  if (!key.isEmpty()) row->setObjectName(key);
  return row;
}

void creditsHeading(QVBoxLayout* column, const QString& text) {
  column->addSpacing(12);
  column->addWidget(settingsHeading(text));
  column->addSpacing(4);
}

}  // namespace

// Takes its strings from the parent, so it has to be created under a widget that can reach the
// localizations, even if it is moved elsewhere afterwards.
CreditsView::CreditsView(SettingsLauncher launcher, QWidget* parent) : QWidget(parent) {
  const AppLocalizations& app = *appLocalizationsOf(parent ? parent : this);
  auto* column = settingsColumn(this);
  column->addWidget(settingsCaption(app.creditsIntro()));
  creditsHeading(column, app.creditsIcons());
  column->addWidget(creditsLinkRow(app.creditsMyIconsLicense(),
                                   QString::fromUtf8(settings_links::kIconLicencePage), {}, this, launcher));
  creditsHeading(column, app.creditsFonts());
  // The three font rows below share this one licence page.
  const QString ofl = QString::fromUtf8(settings_links::kFontLicencePage);
  column->addWidget(creditsLinkRow(app.creditsNotoSansLicense(), ofl, {}, this, launcher));
  column->addWidget(creditsLinkRow(app.creditsIbmPlexSansLicense(), ofl, {}, this, launcher));
  column->addWidget(creditsLinkRow(app.creditsManropeLicense(), ofl, {}, this, launcher));
  creditsHeading(column, app.audioSection());
  column->addWidget(creditsLinkRow(app.creditsLibmpvLicense(), QString::fromUtf8(settings_links::kLibmpvSite),
                                   {}, this, launcher));
  auto* note = settingsCaption(app.creditsLibmpvNote());
  note->setObjectName(QStringLiteral("credits-libmpv-note"));
  column->addSpacing(4);
  column->addWidget(note);
  creditsHeading(column, app.creditsPackagesUsed());
  // For "zlib" this makes a row titled zlib, named credit-zlib, whose link ends in zlib.
  for (const QString& name : creditPackageNames())
    column->addWidget(
        creditsLinkRow(name, packagePageAddress(name), QStringLiteral("credit-") + name, this, launcher));
  column->addSpacing(12);
  auto* licences = new HbActionTile(QlIcons::signDocument, app.licenses(), std::nullopt,
                                    [this] { openLicencesPage(this); });
  licences->setObjectName(QStringLiteral("credits-licenses"));
  column->addWidget(licences);
}

Task<void> showCreditsDialog(QWidget* context, SettingsLauncher launcher) {
  const AppLocalizations& app = *appLocalizationsOf(context);
  // The context serves as parent only while the constructor looks up its strings. The view is then
  // detached, so that it reaches the dialog as a free widget and not as a child of the context.
  auto* view = new CreditsView(launcher, context);
  view->setParent(nullptr);
  harbeck::HbKitDialogRequest request{app.credits(),        std::nullopt, view, harbeck::HbDialogSize::large,
                                      moreBarrier(context), true};
  // Receives the dialog from showKitDialog, which otherwise returns only the task for its result.
  // It is named before the wait, while the dialog is still open, and the test covers the pointer
  // being left null.
  harbeck::HbDialog* dialog = nullptr;
  Task<std::optional<int>> shown = harbeck::showKitDialog<int>(
      context, request,
      {{harbeck::harbeckStringsOf(context).close(), std::nullopt, harbeck::HbButtonKind::secondary, true}},
      &dialog);
  if (dialog) dialog->setObjectName(QStringLiteral("credits-dialog"));
  co_await shown;
}

}  // namespace velodia
