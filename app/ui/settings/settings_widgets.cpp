/*
 * Builds the small rows, headings and rules that settings pages stack into forms. The composite
 * pieces start from settingsColumn or a row layout with its own margins, and adding a widget to
 * such a layout hands it to the box that owns the layout.
 */
#include "app/ui/settings/settings_widgets.h"

#include "kits/quillon/ql_color_scheme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace velodia {

SettingsDivider::SettingsDivider(int height, QWidget* parent) : QWidget(parent) {
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsDivider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Centred on the height: 24 gives a strip from 11.5 to 12.5. The colour is looked up at each
  // paint, so a repaint picks up a changed theme.
  p.fillRect(QRectF(0, height() / 2.0 - 0.5, width(), 1), quillon::kitThemeOf(this).divider.toQColor());
}

void SettingsLiveText::setLiveText(const QString& text) {
  // An unchanged text returns early, so a repeated refresh announces nothing.
  if (text == this->text()) return;
  setText(text);
  quillon::postNameChanged(this);
}

QWidget* settingsTrailing(QWidget* control) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  // The box becomes the control's parent; the box itself has none until the caller places it.
  row->addWidget(control);
  return box;
}

SettingsLinesRow::SettingsLinesRow(const QString& label, const QStringList& lines, QWidget* control,
                                   QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 4, 0, 4);
  row->setSpacing(16);
  auto* texts = new QWidget;
  texts->setFixedWidth(220);
  auto* column = settingsColumn(texts, 2);
  column->addWidget(new harbeck::HbTextBlock(label, quillon::bodyTextStyle, 0));
  for (const QString& line : lines) column->addWidget(settingsCaption(line));
  row->addWidget(texts, 0, Qt::AlignTop);
  row->addStretch(1);
  // The control may be null, which leaves the texts alone in the row.
  if (control) row->addWidget(control, 0, Qt::AlignVCenter);
}

QWidget* settingsSectionHeading(const QString& text, bool dividerAbove, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = settingsColumn(box);
  if (dividerAbove) column->addWidget(new SettingsDivider(24));
  auto* heading = new harbeck::HbTextBlock(text, quillon::sectionTitleStyle, 1);
  heading->setHeading(true);
  column->addWidget(heading);
  column->addSpacing(4);
  return box;
}

harbeck::HbTextBlock* settingsHeading(const QString& text, QWidget* parent) {
  auto* block = new harbeck::HbTextBlock(text, quillon::strongTextStyle, 0, parent);
  block->setHeading(true);
  return block;
}

harbeck::HbTextBlock* settingsCaption(const QString& text, QWidget* parent) {
  return new harbeck::HbTextBlock(text, quillon::captionTextStyle, 0, parent);
}

QVBoxLayout* settingsColumn(QWidget* owner, int spacing) {
  // This installs the layout on the owner, which must not have one yet.
  auto* column = new QVBoxLayout(owner);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  return column;
}

}  // namespace velodia
