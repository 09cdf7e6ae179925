#pragma once

#include "app/model/song.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QMimeData;

namespace velodia {

// The songs of a drag, in the order of the list it started from, and the
// manually ordered playlist it started from.
struct SongDragPayload {
  QList<qint64> songIds;
  std::optional<qint64> playlistId;
  bool operator==(const SongDragPayload&) const = default;
};

// The drag's own MIME type; nothing outside the window reads it.
inline const QString kSongDragMimeType = QStringLiteral("application/x-velodia-song-drag");

QByteArray encodeSongDragPayload(const SongDragPayload& payload);
std::optional<SongDragPayload> decodeSongDragPayload(const QByteArray& bytes);
std::optional<SongDragPayload> songDragPayloadOf(const QMimeData* mime);
QMimeData* songDragMimeData(const SongDragPayload& payload);

// The payload of a drag that starts on `row`: the row's song alone when it
// is not selected, else every selected song in list order.
SongDragPayload songDragPayloadForRow(int row, const SongList& songs, const QSet<qint64>& selectedIds,
                                      std::optional<qint64> reorderKey);

// The chip under the pointer: the single song's title, else the count text.
struct SongDragChip {
  int count = 0;
  std::optional<QString> title;
};
// At most 280 px wide, two lines cut with an ellipsis.
QPixmap renderSongDragChip(const SongDragChip& chip, const QString& countText, const QWidget* context);

// Starts the drag from `source`; the chip is drawn 12 px right of and 4 px
// below the pointer. Answers the drop's action.
Qt::DropAction startSongDrag(QWidget* source, const SongDragPayload& payload, const QPixmap& chip);

// Whether a list accepts a payload for reordering: only drags from the same
// manually ordered playlist.
bool reorderAccepts(const SongDragPayload& payload, std::optional<qint64> reorderKey);
// The reorder target of a drop on `row`: below its middle it goes after the row.
int reorderTargetIndex(int row, bool lowerHalf);

// One guard for the whole process: a row's activation waits for the pointer's
// release and is dropped once the pointer moved more than 4 px, so a press
// that turns into a drag never plays.
class RowPressGuard : public QObject {
  Q_OBJECT
 public:
  static constexpr int kSlop = 4;
  static RowPressGuard& shared();

  // Follows the pointer over a list's rows.
  void watch(QWidget* rows);
  // Runs after the current event, or on the pointer's release while it is down.
  void schedule(std::function<void()> activation);

  bool pointerDown() const { return down_; }
  bool moved() const { return moved_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void reset();

  bool down_ = false;
  QPoint start_;
  bool moved_ = false;
  std::function<void()> held_;
};

// Wraps a sidebar entry: accepts song drags, highlights while one hovers and
// hands the dropped ids to `onDrop`.
class SongDropTarget : public QWidget {
  Q_OBJECT
 public:
  SongDropTarget(QWidget* child, std::function<void(QList<qint64> songIds)> onDrop, const QString& key,
                 QWidget* parent = nullptr);

  QWidget* child() const { return child_; }
  bool hovering() const { return hovering_; }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* child_;
  std::function<void(QList<qint64>)> onDrop_;
  bool hovering_ = false;
};

}  // namespace velodia
