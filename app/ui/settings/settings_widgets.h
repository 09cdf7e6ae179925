#pragma once

// Small pieces the settings pages share.

#include "kits/harbeck/hb_text_block.h"

#include <QWidget>

class QVBoxLayout;

namespace velodia {

// A horizontal rule in the middle of `height` px.
class SettingsDivider : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsDivider(int height, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A text that changes by itself: screen readers hear each new text.
class SettingsLiveText : public harbeck::HbTextBlock {
  Q_OBJECT
 public:
  using HbTextBlock::HbTextBlock;
  void setLiveText(const QString& text);
};

// The control at the trailing end of the space a form row gives it.
QWidget* settingsTrailing(QWidget* control);

// A form row whose description has lines of their own: the label column of
// 220 px beside the control.
class SettingsLinesRow : public QWidget {
  Q_OBJECT
 public:
  SettingsLinesRow(const QString& label, const QStringList& lines, QWidget* control,
                   QWidget* parent = nullptr);
};

// A section's heading in the section-title style, 4 px above what follows,
// after a divider of 24 px unless `dividerAbove` is false.
QWidget* settingsSectionHeading(const QString& text, bool dividerAbove = true, QWidget* parent = nullptr);
// Strong, exposed as a heading.
harbeck::HbTextBlock* settingsHeading(const QString& text, QWidget* parent = nullptr);
// Wrapping text in the caption style.
harbeck::HbTextBlock* settingsCaption(const QString& text, QWidget* parent = nullptr);
// A column without margins whose children take its width.
QVBoxLayout* settingsColumn(QWidget* owner, int spacing = 0);

}  // namespace velodia
