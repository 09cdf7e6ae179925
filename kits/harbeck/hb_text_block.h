#pragma once

#include "kits/quillon/ql_accessible.h"
#include "kits/quillon/ql_typography.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace harbeck {

// Painted text of a kit style: wraps at word boundaries up to `maxLines`; the
// last line ends in "…" when text is left over and the style elides. The style
// is looked up on every paint, so the text follows scheme changes.
class HbTextBlock : public QWidget, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  using StyleOf = std::function<quillon::QlTextStyle(const QWidget*)>;

  HbTextBlock(const QString& text, StyleOf style, int maxLines = 1, QWidget* parent = nullptr);

  void setText(const QString& text);
  const QString& text() const { return text_; }
  void setStyleOf(StyleOf style);
  void setColorOverride(std::optional<quillon::QlColor> color);
  void setAlignment(Qt::Alignment alignment);
  void setMaxLines(int lines);
  // Left out of the accessibility tree where a parent already speaks the text.
  void setAccessibleHidden(bool hidden) { accessibleHidden_ = hidden; }
  // Read as a heading (a dialog's or a page's title).
  void setHeading(bool heading) { heading_ = heading; }

  quillon::QlTextStyle style() const;
  // The lines as laid out at `width` (after elision).
  QStringList linesAt(double width) const;
  bool isElidedAt(double width) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return maxLines_ != 1; }
  int heightForWidth(int width) const override;
  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  StyleOf styleOf_;
  std::optional<quillon::QlColor> colorOverride_;
  int maxLines_;
  Qt::Alignment alignment_ = Qt::AlignLeading | Qt::AlignVCenter;  // the reading start
  bool accessibleHidden_ = false;
  bool heading_ = false;
};

}  // namespace harbeck
