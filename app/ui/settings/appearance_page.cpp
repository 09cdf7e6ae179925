/*
 * Builds the appearance settings page: theme mode, light and dark theme variants, language, font
 * and a font sample. The page builds its controls once, when the editor first holds a draft, and
 * from then on each stateChanged signal runs apply, which copies the draft into the controls. A
 * choice travels the other way, through editSettingsDraft into the editor, and the controls hold
 * no settings of their own. While a save runs the handlers are taken off. The variant grids place
 * fixed-size tiles by hand, and each tile paints a miniature window in the palette it stands for.
 */
#include "app/ui/settings/appearance_page.h"

#include "app/messages/date_format.h"
#include "app/messages/localization_scope.h"
#include "app/messages/number_format.h"
#include "app/ui/settings/settings_widgets.h"
#include "kits/harbeck/hb_page_furniture.h"
#include "kits/harbeck/hb_painting.h"
#include "kits/harbeck/hb_select.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_text_fit.h"
#include "kits/quillon/ql_icons.h"
#include "kits/quillon/ql_theme_variants.h"
#include "kits/quillon/ql_typography.h"

#include <QPainter>
#include <QTextOption>
#include <QVBoxLayout>

namespace velodia {

using quillon::QlBrightness;
using quillon::QlFontFamily;
using quillon::QlThemeMode;
using quillon::QlThemeVariant;

// Formats a full hour the way the locale writes times: the skeleton "jm" leaves the choice between
// 12 and 24 hours to the locale, so 18 reads "6:00 PM" in English. The date is only a carrier and
// never shows. If formatting throws for the given locale, the English pattern is used instead.
QString scheduledTimeText(int hour, const QString& localeName) {
  const QDateTime at(QDate(2024, 1, 1), QTime(hour, 0));
  try {
    return formatDateSkeleton(at, QStringLiteral("jm"), localeName);
  } catch (const std::exception&) {
    return formatDateSkeleton(at, QStringLiteral("jm"), QStringLiteral("en"));
  }
}

QString themeModeDescription(QlThemeMode mode, const AppLocalizations& app) {
  switch (mode) {
    case QlThemeMode::light: return app.themeModeLightDescription();
    case QlThemeMode::dark: return app.themeModeDarkDescription();
    case QlThemeMode::system: return app.themeModeDeviceDescription();
    // The hours 8 and 18 are written here only for the text, so they must stay equal to the hours
    // at which the schedule really switches.
    case QlThemeMode::scheduled:
      return app.scheduledThemeDescription(scheduledTimeText(8, app.localeName()),
                                           scheduledTimeText(18, app.localeName()));
  }
  // Reached only by a value outside the enum, for example a bad cast from a stored number; the
  // description is then empty.
  return {};
}

// The name is looked up on each call from the given localizations. A new variant needs a case
// here, or its tile gets an empty name.
QString themeVariantName(QlThemeVariant variant, const AppLocalizations& app) {
  switch (variant) {
    case QlThemeVariant::standard: return app.themeVariantDefault();
    case QlThemeVariant::ocean: return app.themeVariantOcean();
    case QlThemeVariant::sage: return app.themeVariantSage();
    case QlThemeVariant::lavender: return app.themeVariantLavender();
    case QlThemeVariant::peach: return app.themeVariantPeach();
    case QlThemeVariant::rose: return app.themeVariantRose();
    case QlThemeVariant::mint: return app.themeVariantMint();
    case QlThemeVariant::sand: return app.themeVariantSand();
    case QlThemeVariant::sky: return app.themeVariantSky();
    case QlThemeVariant::terracotta: return app.themeVariantTerracotta();
    case QlThemeVariant::mist: return app.themeVariantMist();
    case QlThemeVariant::midnight: return app.themeVariantMidnight();
    case QlThemeVariant::abyss: return app.themeVariantAbyss();
    case QlThemeVariant::forest: return app.themeVariantForest();
    case QlThemeVariant::wine: return app.themeVariantWine();
    case QlThemeVariant::amethyst: return app.themeVariantAmethyst();
    case QlThemeVariant::amber: return app.themeVariantAmber();
    case QlThemeVariant::petrol: return app.themeVariantPetrol();
    case QlThemeVariant::chocolate: return app.themeVariantChocolate();
    case QlThemeVariant::slate: return app.themeVariantSlate();
    case QlThemeVariant::moss: return app.themeVariantMoss();
  }
  return {};
}

// The label is in the language of the localizations passed in, not in the language it names.
QString appLanguageLabel(AppLanguages language, const VelodiaCoreLocalizations& core) {
  switch (language) {
    case AppLanguages::portuguese: return core.languagePortuguese();
    case AppLanguages::brazillianPortuguese: return core.languagePortugueseBrazil();
    case AppLanguages::english: return core.languageEnglish();
    case AppLanguages::french: return core.languageFrench();
    case AppLanguages::spanish: return core.languageSpanish();
    case AppLanguages::deutsch: return core.languageGerman();
    case AppLanguages::esperanto: return core.languageEsperanto();
    case AppLanguages::italian: return core.languageItalian();
    case AppLanguages::dutch: return core.languageDutch();
    case AppLanguages::turkish: return core.languageTurkish();
    case AppLanguages::finnish: return core.languageFinnish();
    case AppLanguages::polish: return core.languagePolish();
    case AppLanguages::russian: return core.languageRussian();
    case AppLanguages::ukrainian: return core.languageUkrainian();
    case AppLanguages::japanese: return core.languageJapanese();
  }
  return {};
}

// Sentences are literals and not localized texts, because the sample follows the language chosen
// in the draft, which can differ from the one the page is shown in. They carry the letters
// particular to the language, such as ĥ, ŝ and ŭ for Esperanto, so the chosen font can be judged
// on them.
QString fontSampleText(AppLanguages language) {
  switch (language) {
    case AppLanguages::portuguese:
    case AppLanguages::brazillianPortuguese:
      return QStringLiteral("A raposa marrom pula sobre o cachorro preguiçoso.");
    case AppLanguages::english: return QStringLiteral("The quick brown fox jumps over the lazy dog.");
    case AppLanguages::french:
      return QStringLiteral("Le renard brun rapide saute par-dessus le chien paresseux.");
    case AppLanguages::spanish: return QStringLiteral("El veloz zorro marrón salta sobre el perro perezoso.");
    case AppLanguages::deutsch:
      return QStringLiteral("Der schnelle braune Fuchs springt über den faulen Hund.");
    case AppLanguages::esperanto:
      return QStringLiteral("Eĥoŝanĝo ĉiuĵaŭde: la ĝoja vulpo saltas super la hundo.");
    case AppLanguages::italian: return QStringLiteral("La rapida volpe marrone salta sopra il cane pigro.");
    case AppLanguages::dutch: return QStringLiteral("De snelle bruine vos springt over de luie hond.");
    case AppLanguages::turkish:
      return QStringLiteral("Hızlı kahverengi tilki tembel köpeğin üstünden atlar.");
    case AppLanguages::finnish: return QStringLiteral("Nopea ruskea kettu hyppää laiskan koiran yli.");
    case AppLanguages::polish: return QStringLiteral("Szybki brązowy lis przeskakuje nad leniwym psem.");
    case AppLanguages::russian:
      return QStringLiteral("Быстрая коричневая лиса прыгает через ленивую собаку.");
    case AppLanguages::ukrainian: return QStringLiteral("Швидка бура лисиця перестрибує через ледачого пса.");
    case AppLanguages::japanese: return QStringLiteral("いろはにほへと ちりぬるを わかよたれそ つねならむ");
  }
  return {};
}

// --- tile

namespace {
// Indexed by the integer value of QlBrightness, so the order here must match that enum: light
// first, then dark.
const QString kVariantBrightnessNames[] = {QStringLiteral("light"), QStringLiteral("dark")};
}

ThemeVariantTile::ThemeVariantTile(QlBrightness brightness, QlThemeVariant variant, const QString& name,
                                   QWidget* parent)
    : HbInteractive(parent), brightness_(brightness), variant_(variant), name_(name) {
  // Joins brightness and variant into a name such as "settings-variant-light-" plus the variant's
  // own name, which keeps a variant offered in both grids distinct. The variant's integer value
  // indexes qlThemeVariantNames, so that list must keep the enum's order.
  setObjectName(QStringLiteral("settings-variant-") + kVariantBrightnessNames[int(brightness)] +
                QLatin1Char('-') + quillon::qlThemeVariantNames().at(int(variant)));
  setSemanticsLabel(name);
  setToggle(true);
  setIsButton(true);
  setExcludeChildSemantics(true);
  setFixedSize(kWidth, kHeight);
}

void ThemeVariantTile::paintSurface(QPainter& p, harbeck::HbStates states) {
  // Two palettes are at work: "own" is the one the tile previews and colours the miniature,
  // "current" is the theme the page is shown in and colours what lies around it.
  const quillon::QlColorScheme& own = quillon::paletteFor(brightness_, variant_);
  const quillon::QlColorScheme& current = quillon::kitThemeOf(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Inset by one pixel on each side, which leaves room for the outline drawn along this edge.
  const QRectF preview(1, 1, kWidth - 2, kPreview - 2);
  harbeck::fillRounded(p, preview, 8, own.background);
  // A window in miniature: a title bar, a panel of four dots and a footer bar.
  harbeck::fillRounded(p, QRectF(10, 10, 48, 7), 3.5, own.text.withAlpha(0.8));
  // The side is two dots of 12, a gap of 4 and a padding of 4 at both ends: 36. In the loop below,
  // dot 3 falls in column 1, row 1, at offset 4 + 16 = 20, and ends at 32, 4 short of the edge.
  const QRectF panel(10, 24, 12 * 2 + 4 + 8, 12 * 2 + 4 + 8);
  harbeck::fillRounded(p, panel, 6, own.surface);
  const quillon::QlColor dots[] = {own.accent, own.text, own.textSecondary, own.icon};
  for (int i = 0; i < 4; ++i)
    harbeck::fillRounded(p, QRectF(panel.x() + 4 + (i % 2) * 16, panel.y() + 4 + (i / 2) * 16, 12, 12), 6,
                         dots[i]);
  harbeck::fillRounded(p, QRectF(10, kPreview - 13, 64, 5), 2.5, own.textSecondary.withAlpha(0.7));
  const bool selected = states.testFlag(harbeck::HbState::selected);
  const bool focused = states.testFlag(harbeck::HbState::focused);
  if (selected) {
    // Rendered at the screen's pixel ratio and drawn into a 16-unit square, so the mark stays
    // sharp on scaled displays.
    const QImage check = quillon::renderIcon(quillon::QlIcons::success, 16, own.accent, devicePixelRatioF());
    p.drawImage(QRectF(kWidth - 16 - 6, 6, 16, 16), check);
  }
  // Selection and keyboard focus share the strong ring, in the current theme's text colour; the
  // check mark is what tells a selected tile from one that is merely focused.
  if (selected || focused)
    harbeck::strokeRounded(p, preview.adjusted(0, 0, 0, 0), 8, current.text, 2);
  else
    harbeck::strokeRounded(p, preview, 8,
                           states.testFlag(harbeck::HbState::hovered) ? own.dividerStrong : own.divider, 1);
  // The style is settled before anything is measured, since the selected name is set in the strong
  // style and may be wider than the same name unselected.
  quillon::QlTextStyle style = selected ? quillon::strongTextStyle(this) : quillon::bodyTextStyle(this);
  if (states.testFlag(harbeck::HbState::disabled)) style.color = current.textSecondary;
  p.setFont(style.font);
  p.setPen(style.color.toQColor());
  const QRectF label(0, kPreview + 4, kWidth, kHeight - kPreview - 4);
  const QFontMetricsF fm(style.font);
  // Two lines at most, the second cut with an ellipsis.
  QTextOption option(Qt::AlignHCenter | Qt::AlignTop);
  option.setWrapMode(QTextOption::WordWrap);
  QString text = name_;
  // Width is compared with two full lines. A longer name is cut to 8 less than that, as word wrap
  // seldom fills the first line to its end.
  if (fm.horizontalAdvance(text) > kWidth * 2) text = fm.elidedText(text, Qt::ElideRight, kWidth * 2 - 8);
  p.drawText(label, text, option);
  // Measuring for the report costs a second text layout, so it happens only when someone listens.
  // The very tall rectangle lets the text take all the lines it needs; it counts as cut when it
  // was elided or is over half a unit taller than the label.
  if (harbeck::drawnTextListened()) {
    const QRectF needed = p.boundingRect(QRectF(label.left(), label.top(), label.width(), 1e6), text, option);
    harbeck::reportDrawnText({this, name_, fm.horizontalAdvance(name_), label.width(),
                              text != name_ || needed.height() > label.height() + 0.5});
  }
}

// --- grid

ThemeVariantGrid::ThemeVariantGrid(QlBrightness brightness, const AppLocalizations& app, QWidget* parent)
    : QWidget(parent) {
  const auto& variants =
      brightness == QlBrightness::light ? quillon::lightThemeVariants() : quillon::darkThemeVariants();
  // Both grids have a "Default": each tile is named with its grid too.
  const QString grid = brightness == QlBrightness::light ? app.lightThemeVariant() : app.darkThemeVariant();
  for (QlThemeVariant v : variants) {
    // The grid is the parent and owns the tile; tiles_ only keeps the order, from which
    // resizeEvent derives each position.
    tiles_.push_back(new ThemeVariantTile(brightness, v, themeVariantName(v, app), this));
    tiles_.back()->setSemanticsLabel(themeVariantName(v, app) + QStringLiteral(", ") + grid);
  }
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Marks the tile of the selected variant and replaces every tile's handler. An empty onChoose
// clears the handlers while the selection still shows, which is how the page locks the grid during
// a save.
void ThemeVariantGrid::setSelection(QlThemeVariant selected, std::function<void(QlThemeVariant)> onChoose) {
  for (ThemeVariantTile* t : tiles_) {
    t->setSelected(t->variant() == selected);
    // Copied out so that the handler holds the variant itself and not the tile.
    const QlThemeVariant v = t->variant();
    t->setOnPressed(onChoose ? std::function<void()>([onChoose, v] { onChoose(v); })
                             : std::function<void()>());
  }
}

int ThemeVariantGrid::columnsAt(int width) const {
  // n tiles take n widths and n - 1 gaps of 8; adding one gap to the width makes that an even
  // division. Three widths plus 16 gives 3 columns, one pixel less gives 2. The minimum of 1 keeps
  // the divisions by this result valid on a very narrow grid.
  return std::max(1, (width + 8) / (ThemeVariantTile::kWidth + 8));
}

int ThemeVariantGrid::heightForWidth(int width) const {
  const int columns = columnsAt(width);
  // Division rounded up: 13 tiles in 6 columns give (13 + 5) / 6 = 3 rows, and no tiles give 0
  // rows and height 0.
  const int rows = int((tiles_.size() + columns - 1) / columns);
  return rows * ThemeVariantTile::kHeight + std::max(0, rows - 1) * 8;
}

QSize ThemeVariantGrid::sizeHint() const {
  // Asks for exactly six columns: six tiles and the five gaps between them.
  const int w = 6 * (ThemeVariantTile::kWidth + 8) - 8;
  return {w, heightForWidth(w)};
}

// Places the tiles row by row, with the same column count heightForWidth used, so the rows fit the
// height it promised. With 6 columns, tile 7 goes to row 1, column 1.
void ThemeVariantGrid::resizeEvent(QResizeEvent*) {
  const int columns = columnsAt(width());
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    const int r = int(i) / columns, c = int(i) % columns;
    int x = c * (ThemeVariantTile::kWidth + 8);
    // Mirrors the column for right-to-left layouts, so the first tile of a row ends at the right
    // edge.
    if (layoutDirection() == Qt::RightToLeft) x = width() - x - ThemeVariantTile::kWidth;
    tiles_[i]->move(x, r * (ThemeVariantTile::kHeight + 8));
  }
}

// --- page

AppearancePage::AppearancePage(std::shared_ptr<AppearanceEditor> editor, QWidget* parent)
    : QWidget(parent), editor_(std::move(editor)) {
  settingsColumn(this);
  connect(editor_.get(), &SettingsEditorBase::stateChanged, this, &AppearancePage::apply);
  // The editor may already hold a draft, for which no further signal would come; without one this
  // call does nothing.
  apply();
}

// Creates the controls with placeholder values; apply calls this once and then sets the real ones.
// Both localizations are dereferenced unchecked, so they must be reachable from this widget.
void AppearancePage::build() {
  const AppLocalizations& app = *appLocalizationsOf(this);
  const VelodiaCoreLocalizations& core = *coreLocalizationsOf(this);
  body_ = new QWidget;
  auto* column = settingsColumn(body_);
  column->addWidget(settingsCaption(app.appearanceFollowsAccount()));
  column->addSpacing(12);

  // Each option carries its enum value as an integer, which the handlers in apply cast back.
  std::vector<harbeck::HbSelectOption> modes{{int(QlThemeMode::light), app.themeModeLight()},
                                             {int(QlThemeMode::dark), app.themeModeDark()},
                                             {int(QlThemeMode::system), app.themeModeDevice()},
                                             {int(QlThemeMode::scheduled), app.themeModeAutomatic()}};
  theme_ = new harbeck::HbSelect(int(QlThemeMode::system), modes, {}, app.theme());
  theme_->setFixedWidth(240);
  theme_->setObjectName(QStringLiteral("settings-theme"));
  // The blank description gives the row a second text block, picked up below so that apply can
  // change its text with the mode. If fewer than two blocks are found the pointer stays null and
  // apply leaves the description alone.
  themeRow_ = new harbeck::HbFormRow(app.theme(), QStringLiteral(" "), theme_, 220);
  const auto blocks = themeRow_->labelColumn()->findChildren<harbeck::HbTextBlock*>();
  themeDescription_ = blocks.size() > 1 ? blocks.at(1) : nullptr;
  column->addWidget(themeRow_);

  // Stores the new grid through the reference and returns the surrounding block, so that hiding
  // the block takes heading and spacing along with the grid.
  auto variantBlock = [&](QlBrightness brightness, ThemeVariantGrid*& grid) {
    auto* block = new QWidget;
    auto* v = settingsColumn(block);
    v->addSpacing(12);
    v->addWidget(settingsHeading(brightness == QlBrightness::light ? app.lightThemeVariant()
                                                                   : app.darkThemeVariant()));
    v->addSpacing(8);
    grid = new ThemeVariantGrid(brightness, app);
    v->addWidget(grid);
    column->addWidget(block);
    return block;
  };
  lightBlock_ = variantBlock(QlBrightness::light, lightGrid_);
  darkBlock_ = variantBlock(QlBrightness::dark, darkGrid_);

  column->addWidget(new SettingsDivider(24));
  std::vector<harbeck::HbSelectOption> languages;
  // Relies on the languages being numbered from 0 without gaps and on Japanese being the last; one
  // added after it would not be offered.
  for (int i = 0; i <= int(AppLanguages::japanese); ++i)
    languages.push_back({i, appLanguageLabel(AppLanguages(i), core)});
  language_ = new harbeck::HbSelect(int(AppLanguages::english), languages, {}, app.language());
  language_->setFixedWidth(240);
  language_->setObjectName(QStringLiteral("settings-language"));
  column->addWidget(new harbeck::HbFormRow(app.language(), std::nullopt, language_, 220));

  column->addWidget(new SettingsDivider(16));
  std::vector<harbeck::HbSelectOption> fonts;
  for (QlFontFamily f : {QlFontFamily::notoSans, QlFontFamily::ibmPlexSans, QlFontFamily::manrope})
    fonts.push_back({int(f), quillon::fontFamilyName(f)});
  font_ = new harbeck::HbSelect(int(QlFontFamily::notoSans), fonts, {}, app.font());
  font_->setFixedWidth(240);
  font_->setObjectName(QStringLiteral("settings-font"));
  column->addWidget(new harbeck::HbFormRow(app.font(), std::nullopt, font_, 220));
  column->addSpacing(8);
  sample_ = new harbeck::HbTextBlock(QString(), quillon::bodyTextStyle, 0);
  sample_->setObjectName(QStringLiteral("settings-font-sample"));
  column->addWidget(sample_);
  layout()->addWidget(body_);
}

void AppearancePage::apply() {
  const SettingsSectionState<AppearanceSettings>& s = editor_->state();
  // Without a draft there is nothing to show: before the first one the page stays empty, later it
  // keeps what it last showed.
  if (!s.draft) return;
  if (!body_) build();
  const AppearanceSettings d = *s.draft;
  const bool enabled = s.status != SettingsSaveStatus::saving;
  // The handlers live in the widgets and hold the editor weakly, so they don't prolong its life; a
  // choice made after it is gone is dropped.
  const std::weak_ptr<AppearanceEditor> weak = editor_;
  // An edit is a function of the settings it is handed, not of the copy above, so a handler
  // doesn't write back the other fields as they were when it was installed.
  auto editWith = [weak](std::function<AppearanceSettings(const AppearanceSettings&)> f) {
    if (auto e = weak.lock()) editSettingsDraft<AppearanceSettings>(*e, f);
  };
  const AppLocalizations& app = *appLocalizationsOf(this);

  theme_->setValue(int(d.themeMode));
  theme_->setOnChanged(enabled ? std::function<void(const QVariant&)>([editWith](const QVariant& v) {
    // The enum type of the second argument decides which setting is replaced, so the cast from the
    // option's integer matters here and in the language and font handlers.
    editWith([m = QlThemeMode(v.toInt())](const AppearanceSettings& a) {
      return appearanceSettingsCopyWith(a, m);
    });
  })
                               : std::function<void(const QVariant&)>());
  // Text and geometry are touched only when the description differs, which spares a new layout on
  // unrelated edits.
  if (themeDescription_ && themeDescription_->text() != themeModeDescription(d.themeMode, app)) {
    themeDescription_->setText(themeModeDescription(d.themeMode, app));
    themeRow_->updateGeometry();
  }
  // Each grid is hidden only when its brightness can't occur: light mode shows the light grid
  // alone, while the device and scheduled modes show both.
  lightBlock_->setVisible(d.themeMode != QlThemeMode::dark);
  darkBlock_->setVisible(d.themeMode != QlThemeMode::light);
  // The returned handler outlives this call, so it captures by value; the reference capture serves
  // only the chooser itself, which is used right below.
  auto chooser = [&](AppearanceField field) {
    return enabled ? std::function<void(QlThemeVariant)>([editWith, field](QlThemeVariant v) {
      editWith([field, v](const AppearanceSettings& a) { return appearanceSettingsCopyWith(a, field, v); });
    })
                   : std::function<void(QlThemeVariant)>();
  };
  lightGrid_->setSelection(d.lightVariant, chooser(AppearanceField::lightVariant));
  darkGrid_->setSelection(d.darkVariant, chooser(AppearanceField::darkVariant));

  language_->setValue(int(d.language));
  language_->setOnChanged(enabled ? std::function<void(const QVariant&)>([editWith](const QVariant& v) {
    editWith([l = AppLanguages(v.toInt())](const AppearanceSettings& a) {
      return appearanceSettingsCopyWith(a, l);
    });
  })
                                  : std::function<void(const QVariant&)>());
  font_->setValue(int(d.fontFamily));
  font_->setOnChanged(enabled ? std::function<void(const QVariant&)>([editWith](const QVariant& v) {
    editWith([f = QlFontFamily(v.toInt())](const AppearanceSettings& a) {
      return appearanceSettingsCopyWith(a, f);
    });
  })
                              : std::function<void(const QVariant&)>());
  sample_->setText(fontSampleText(d.language));
  const QlFontFamily family = d.fontFamily;
  // The style is a function of the widget, so colour and the rest still come from its body style;
  // only the font is replaced, by the drafted family at weight 400 and 16 pixels. The family is
  // captured by value because the function is kept after apply returns.
  sample_->setStyleOf([family](const QWidget* w) {
    quillon::QlTextStyle style = quillon::bodyTextStyle(w);
    style.font = quillon::familyWeightFont(family, 400);
    style.font.setPixelSize(16);
    return style;
  });
}

}  // namespace velodia
