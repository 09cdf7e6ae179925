#pragma once

#include "app/ui/settings/appearance_section.h"
#include "kits/harbeck/hb_interactive.h"
#include "kits/quillon/ql_color_scheme.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace harbeck {
class HbFormRow;
class HbSelect;
class HbTextBlock;
}  // namespace harbeck

namespace velodia {

class AppLocalizations;
class VelodiaCoreLocalizations;

// The sentence under the theme row.
QString themeModeDescription(quillon::QlThemeMode mode, const AppLocalizations& app);
// The hour 8 and 18 of any day in the locale's hour-and-minute style.
QString scheduledTimeText(int hour, const QString& localeName);
QString themeVariantName(quillon::QlThemeVariant variant, const AppLocalizations& app);
QString appLanguageLabel(AppLanguages language, const VelodiaCoreLocalizations& core);
QString fontSampleText(AppLanguages language);

// One variant: a small preview in the variant's colours and its name.
class ThemeVariantTile : public harbeck::HbInteractive {
  Q_OBJECT
 public:
  static constexpr int kWidth = 104, kPreview = 68, kHeight = 112;

  ThemeVariantTile(quillon::QlBrightness brightness, quillon::QlThemeVariant variant, const QString& name,
                   QWidget* parent = nullptr);
  quillon::QlThemeVariant variant() const { return variant_; }
  QSize sizeHint() const override { return {kWidth, kHeight}; }

 protected:
  void paintSurface(QPainter& painter, harbeck::HbStates states) override;

 private:
  quillon::QlBrightness brightness_;
  quillon::QlThemeVariant variant_;
  QString name_;
};

// The variants of one brightness in a wrapping grid, 8 px apart.
class ThemeVariantGrid : public QWidget {
  Q_OBJECT
 public:
  ThemeVariantGrid(quillon::QlBrightness brightness, const AppLocalizations& app, QWidget* parent = nullptr);
  // None: the tiles are disabled.
  void setSelection(quillon::QlThemeVariant selected, std::function<void(quillon::QlThemeVariant)> onChoose);
  const std::vector<ThemeVariantTile*>& tiles() const { return tiles_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int columnsAt(int width) const;
  std::vector<ThemeVariantTile*> tiles_;
};

// The presentation section: theme, variants, language and font, all on the
// editor's draft.
class AppearancePage : public QWidget {
  Q_OBJECT
 public:
  explicit AppearancePage(std::shared_ptr<AppearanceEditor> editor, QWidget* parent = nullptr);

 private:
  void build();
  void apply();

  std::shared_ptr<AppearanceEditor> editor_;
  QWidget* body_ = nullptr;
  harbeck::HbSelect* theme_ = nullptr;
  harbeck::HbFormRow* themeRow_ = nullptr;
  harbeck::HbTextBlock* themeDescription_ = nullptr;
  QWidget* lightBlock_ = nullptr;
  QWidget* darkBlock_ = nullptr;
  ThemeVariantGrid* lightGrid_ = nullptr;
  ThemeVariantGrid* darkGrid_ = nullptr;
  harbeck::HbSelect* language_ = nullptr;
  harbeck::HbSelect* font_ = nullptr;
  harbeck::HbTextBlock* sample_ = nullptr;
};

}  // namespace velodia
