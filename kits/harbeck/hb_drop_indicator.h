#pragma once

#include <QWidget>

namespace harbeck {

// The line that marks where a drop would go: 2 px in the accent (the text
// colour in high contrast), laid over a list by its owner. It takes no input.
class HbDropIndicator : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kThickness = 2;
  explicit HbDropIndicator(QWidget* parent = nullptr);

  // Shows the line from x0 to x1 with its top at y, in the parent's coordinates.
  void showAt(int x0, int x1, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace harbeck
