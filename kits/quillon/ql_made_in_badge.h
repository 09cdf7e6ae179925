#pragma once

#include "kits/quillon/ql_accessible.h"

#include <QWidget>

#include <vector>

namespace quillon {

// A piece of the badge: text, or the flag picture drawn inline.
struct QlBadgePart {
  bool flag = false;
  QString text;
  bool operator==(const QlBadgePart&) const = default;
};

// The text split at every flag emoji: the first piece as text, then a flag
// before each later piece (empty pieces are dropped).
std::vector<QlBadgePart> madeInBadgeParts(const QString& text);

inline const QString kBrazilFlagEmoji = QStringLiteral("\U0001F1E7\U0001F1F7");
inline const QString kBrazilFlagResource = QStringLiteral(":/quillon/assets/images/brazil_flag.svg");

// A short centred line of 12 px text with the flag drawn where the emoji stands;
// one accessibility node labelled with the whole text.
class QlMadeInBadge : public QWidget, public QlAccessibleNode {
  Q_OBJECT
 public:
  explicit QlMadeInBadge(const QString& text, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  QSize sizeHint() const override;
  QlAccessibleInfo accessibleInfo() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

}  // namespace quillon
