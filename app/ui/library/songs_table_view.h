#pragma once

#include "app/ui/library/songs_table_controller.h"
#include "app/ui/shell/song_drag.h"
#include "kits/harbeck/hb_menu_model.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace harbeck {
class HbColumnList;
}

namespace velodia {

// Where the title cell's icon (playing, or the unavailable folder's warning) sits in its content box.
QRectF titleIconBox(const QRectF& content);

// What the section body gives the table.
struct SongsTableViewInputs {
  // Names the list for assistive technology; empty reads "Songs".
  QString label;
  std::function<void(int row)> activate;
  std::function<harbeck::HbMenuEntries()> contextMenuItems;
  std::optional<qint64> playingSongId;
  bool cloudBadges = true;
  // Only while a playlist is shown in its own order: rows dragged within the
  // list move there (target index, payload).
  std::optional<qint64> reorderPlaylistId;
  std::function<void(int target, const SongDragPayload&)> reorder;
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
  // Runs a drag out of the list; tests put their own in place of the system's.
  using DragStarter = std::function<Qt::DropAction(QWidget*, const SongDragPayload&, const QPixmap&)>;
  void setDragStarter(DragStarter starter) { dragStarter_ = std::move(starter); }
  // Where a reorder drop would go while one hovers: the row and its lower half.
  std::optional<std::pair<int, bool>> dropMark() const { return dropMark_; }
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
  void startDrag();
  bool reorderEvent(QEvent* event);
  void setDropMark(std::optional<std::pair<int, bool>> mark);

  QPointer<SongsTableController> controller_;
  SongsTableViewInputs inputs_;
  harbeck::HbColumnList* list_;
  // The last press on a row and an activation waiting for its release.
  std::optional<QPoint> pressAt_;
  bool pressMoved_ = false;
  std::optional<int> heldActivation_;
  bool dragging_ = false;
  DragStarter dragStarter_;
  std::optional<std::pair<int, bool>> dropMark_;
  QWidget* dropLine_;
};

}  // namespace velodia
