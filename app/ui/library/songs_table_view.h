#pragma once

#include "app/ui/library/songs_table_controller.h"
#include "kits/harbeck/hb_menu_model.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace harbeck {
class HbColumnList;
}

namespace velodia {

// What the section body gives the table.
struct SongsTableViewInputs {
  // Names the list for assistive technology; empty reads "Songs".
  QString label;
  std::function<void(int row)> activate;
  std::function<harbeck::HbMenuEntries()> contextMenuItems;
  std::optional<qint64> playingSongId;
  bool cloudBadges = true;
};

// Every list of songs in the window: the rows of the window's one songs
// table controller in the kit's table. It keeps nothing of its own; each
// published state redraws it.
class SongsTableView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDragSlop = 4;

  explicit SongsTableView(SongsTableController& controller, QWidget* parent = nullptr);

  void setInputs(SongsTableViewInputs inputs);
  const SongsTableViewInputs& inputs() const { return inputs_; }
  harbeck::HbColumnList* list() const { return list_; }
  // The label as the table speaks it.
  QString tableLabel() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void applyTexts();
  void paintCell(QPainter& p, const QRectF& content, int row, const QString& column);
  void onActivated(int row);

  QPointer<SongsTableController> controller_;
  SongsTableViewInputs inputs_;
  harbeck::HbColumnList* list_;
  // The last press on a row and an activation waiting for its release.
  std::optional<QPoint> pressAt_;
  bool pressMoved_ = false;
  std::optional<int> heldActivation_;
};

}  // namespace velodia
