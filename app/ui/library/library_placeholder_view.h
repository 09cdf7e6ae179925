#pragma once

#include "app/model/library_snapshot.h"

#include <QAbstractListModel>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QListView;
class QPushButton;
class QStackedLayout;

namespace velodia {

class AppLocalizations;

// A list of songs, one row each: title, then artist and album.
class SnapshotSongsModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;
  void setSnapshot(LibrarySnapshotPtr snapshot);
  // Shared, not copied.
  void setSongs(SongList songs);
  const SongList& songs() const { return songs_; }
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  SongList songs_;
};

// The window's content until the library screens exist: nothing while the
// library is being prepared, the list of songs once it is ready, or the
// failure notice with its retry; above it, while the disk is full, a notice
// that the import waits for room.
class LibraryPlaceholderView : public QWidget {
  Q_OBJECT
 public:
  enum class Mode { preparing, ready, failed };

  explicit LibraryPlaceholderView(std::function<void()> retry, QWidget* parent = nullptr);

  void setTexts(const AppLocalizations& texts);
  void setMode(Mode mode);
  Mode mode() const { return mode_; }
  void setSnapshot(LibrarySnapshotPtr snapshot);
  const SnapshotSongsModel& songs() const { return *model_; }
  // The notice above the content that new songs wait for room on the disk.
  void setDiskFull(bool full);
  bool diskFullShown() const;

 private:
  Mode mode_ = Mode::preparing;
  SnapshotSongsModel* model_;
  QLabel* notice_;
  QStackedLayout* stack_;
  QListView* list_;
  QLabel* failureTitle_;
  QLabel* failureMessage_;
  QPushButton* retry_;
};

}  // namespace velodia
