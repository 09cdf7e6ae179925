#pragma once

// The play queue in the window's right pane: every entry in play order, the
// played ones included, the current one marked; rows are played, removed
// (with undo), reordered and cleared, and songs dragged from the library drop
// into it.

#include "app/core/task.h"
#include "app/messages/app_localizations.h"
#include "app/messages/velodia_core_localizations.h"
#include "app/model/library_snapshot.h"
#include "app/playback/playback_controller.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace harbeck {
class HbButton;
class HbDropIndicator;
class HbEmptyState;
class HbReorderableList;
class HbTextBlock;
}  // namespace harbeck

namespace velodia {

class LibrarySnapshotListener;
class LibraryViewModel;
class PlayerFacade;

// What the panel reads and drives: the player's snapshot and commands, and
// the library's latest snapshot. It follows both while it lives.
class UpNextSources : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  virtual PlaybackSnapshot playback() const = 0;
  // Null until the first snapshot has been built.
  virtual LibrarySnapshotPtr library() const = 0;

  virtual Task<void> jumpToQueueItem(int index) = 0;
  virtual Task<void> removeFromQueue(int index) = 0;
  virtual Task<void> moveQueueItem(int from, int to) = 0;
  virtual Task<void> insertIntoQueue(int index, SongIds ids) = 0;
  virtual Task<void> clearUpcoming() = 0;

 Q_SIGNALS:
  // Every published snapshot, position ticks included.
  void playbackChanged();
  void libraryChanged();
};

// The program's, over the player facade, the controller and the library model.
class PlayerUpNextSources : public UpNextSources {
  Q_OBJECT
 public:
  PlayerUpNextSources(PlayerFacade& facade, PlaybackController& controller, LibraryViewModel& library,
                      QObject* parent = nullptr);
  ~PlayerUpNextSources() override;

  PlaybackSnapshot playback() const override;
  LibrarySnapshotPtr library() const override;
  Task<void> jumpToQueueItem(int index) override;
  Task<void> removeFromQueue(int index) override;
  Task<void> moveQueueItem(int from, int to) override;
  Task<void> insertIntoQueue(int index, SongIds ids) override;
  Task<void> clearUpcoming() override;

 private:
  QPointer<PlayerFacade> facade_;
  QPointer<PlaybackController> controller_;
  std::unique_ptr<LibrarySnapshotListener> library_;
  QMetaObject::Connection playback_;
};

inline constexpr int kUpNextRowHeight = 40;

// Whether the panel shows something else: the queue, the index, playing, the
// current song or the source changed. Position and the like do not count.
bool upNextShowsDifferently(const PlaybackSnapshot& before, const PlaybackSnapshot& after);

// The queue position a drag over the list at `localY` (the list box's own
// coordinates) stands for: the nearest row boundary, within 0 … queue length.
int upNextDropIndex(double localY, double scrollOffset, int queueLength);

struct UpNextTexts {
  const AppLocalizations& app;
  const VelodiaCoreLocalizations& core;
};

// The "Playing from" part for the snapshot's source. `library` may be null;
// `selectionFolder` is the folder a selection was played from, if known.
QString upNextSourceLabel(const PlaySource& source, const LibrarySnapshot* library,
                          const std::optional<QString>& selectionFolder, const UpNextTexts& texts);

// What a screen reader says for row `index`; empty for an unknown song.
QString upNextRowLabel(const PlaybackSnapshot& playback, const LibrarySnapshot* library, int index,
                       const UpNextTexts& texts);

// The panel's state: the latest snapshots and where dragged songs would go.
// It says "changed" only when the panel shows something new.
class UpNextPanelState : public QObject {
  Q_OBJECT
 public:
  explicit UpNextPanelState(std::shared_ptr<UpNextSources> sources, QObject* parent = nullptr);

  UpNextSources& sources() const { return *sources_; }
  const PlaybackSnapshot& playback() const { return playback_; }
  const LibrarySnapshotPtr& library() const { return library_; }
  int queueLength() const { return int(playback_.songIds.size()); }
  std::optional<int> dropIndex() const { return dropIndex_; }
  // The song at a queue position, when the library knows it.
  SongPtr songAt(int index) const;

  void setDropIndex(std::optional<int> index);

 Q_SIGNALS:
  void stateChanged();
  void dropIndexChanged();

 private:
  void onPlayback();

  std::shared_ptr<UpNextSources> sources_;
  PlaybackSnapshot playback_;
  LibrarySnapshotPtr library_;
  std::optional<int> dropIndex_;
};

// What the window gives the panel.
struct UpNextPanelInputs {
  // A toast with an action, shown while the window is shown.
  std::function<void(const QString& message, const QString& actionLabel, std::function<void()> action)> toast;
  // The folder the playing selection came from, when the window knows it.
  std::function<std::optional<QString>()> selectionFolder;
  // Songs dropped at a queue position; into an empty queue they start playing.
  std::function<void(int index, SongIds ids)> dropSongs;
};

class UpNextPanel : public QWidget {
  Q_OBJECT
 public:
  UpNextPanel(std::shared_ptr<UpNextSources> sources, UpNextPanelInputs inputs, QWidget* parent = nullptr);
  ~UpNextPanel() override;

  UpNextPanelState& state() const { return *state_; }
  harbeck::HbReorderableList* list() const { return list_; }
  QString headerText() const;
  // How many times the list was rebuilt (tests of the position ticks).
  int rebuildCount() const { return rebuilds_; }
  // The remove button's place in a row's rectangle.
  static QRectF removeButtonRect(const QRectF& row);

  void removeWithUndo(int index);
  void askToClear();

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void applyTexts();
  void placeDropLine();
  int dropIndexAt(QPoint panelPos) const;
  void paintRow(QPainter& p, const QRectF& row, int index, bool dragCopy) const;

  std::unique_ptr<UpNextPanelState> state_;
  UpNextPanelInputs inputs_;
  QWidget* header_;
  harbeck::HbTextBlock* source_;
  harbeck::HbButton* clear_;
  harbeck::HbReorderableList* list_;
  harbeck::HbEmptyState* empty_ = nullptr;
  harbeck::HbDropIndicator* dropLine_;
  int rebuilds_ = 0;
  bool textsApplied_ = false;
};

}  // namespace velodia
