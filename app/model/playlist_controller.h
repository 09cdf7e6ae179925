#pragma once

#include "app/core/clock.h"
#include "app/core/task.h"
#include "app/model/library_view_model.h"
#include "app/model/playlist.h"
#include "app/model/playlist_action_ports.h"
#include "app/model/playlist_use_cases.h"
#include "app/model/undo_counter.h"

#include <QList>
#include <QObject>
#include <QSet>

#include <memory>
#include <optional>

namespace velodia {

// What undoing the latest removal from a playlist needs.
struct PlaylistRemovalUndo {
  qint64 playlistId = 0;
  QList<qint64> orderBefore;
  QList<qint64> removed;
  bool operator==(const PlaylistRemovalUndo&) const = default;
};

// The playlist actions of the main window. Each reads a fresh snapshot, acts
// only on playlists and songs that exist in it, and reports the outcome as a
// notice. A removal can be undone for 5 seconds.
class PlaylistController : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kUndoMs = 5000;

  struct UseCases {
    const CreatePlaylist* create;
    const AddSongsToPlaylist* add;
    const RenamePlaylist* rename;
    const DeletePlaylist* remove;
    const RemoveSongsFromPlaylist* removeSongs;
    const ReorderPlaylist* reorder;
  };

  PlaylistController(LibraryViewModel& library, UseCases useCases, PlaylistToasts& toasts,
                     PlaylistNameDialog& nameDialog, UndoCounter& undoCounter = UndoCounter::shared(),
                     Clock& clock = Clock::system(), QObject* parent = nullptr);
  ~PlaylistController() override;

  Task<QList<Playlist>> currentPlaylists();
  // Asks for a name, creates the playlist and adds the songs; the new id, or
  // none when nothing was created.
  Task<std::optional<qint64>> createPlaylistWithSongs(PlaylistActionViewPtr view, QList<qint64> songIds);
  Task<void> addSongsToPlaylistAction(PlaylistActionViewPtr view, qint64 playlistId, QList<qint64> songIds);
  Task<void> removeSongsFromPlaylistAction(PlaylistActionViewPtr view, qint64 playlistId,
                                           QList<qint64> songIds);
  Task<void> undoPlaylistRemoval();
  Task<void> reorderPlaylistAction(qint64 playlistId, QList<qint64> songIds, qsizetype targetIndex);
  Task<void> renamePlaylistFlow(PlaylistActionViewPtr view, Playlist playlist);
  // True when the name was accepted, changed or not.
  Task<bool> applyPlaylistRename(PlaylistActionViewPtr view, Playlist playlist, QString newName);

  const std::optional<PlaylistRemovalUndo>& pendingUndo() const { return undo_; }
  // The undo number of the pending removal (0 before the first).
  int undoNumber() const { return undoNumber_; }

 Q_SIGNALS:
  void stateChanged();

 private:
  void dropUndo();

  QPointer<LibraryViewModel> library_;
  UseCases useCases_;
  PlaylistToasts* toasts_;
  PlaylistNameDialog* nameDialog_;
  UndoCounter* undoCounter_;
  Clock* clock_;
  std::optional<PlaylistRemovalUndo> undo_;
  std::unique_ptr<Timer> undoTimer_;
  int undoNumber_ = 0;
};

// What the new-playlist command needs of the main window.
class PlaylistWindow {
 public:
  virtual ~PlaylistWindow() = default;
  // The window's current context (its overlay's when one is shown).
  virtual PlaylistActionViewPtr shellContext() = 0;
  virtual bool isMounted() const = 0;
  virtual void openPlaylistSection(qint64 playlistId) = 0;
};

// Makes a playlist from the selected songs. The plain command (nothing
// selected) then opens the new playlist; one made from songs is only reported.
Task<void> createPlaylistFromSelection(std::shared_ptr<PlaylistWindow> window, PlaylistController* controller,
                                       QList<qint64> selectedSongIds);

// The folded trimmed names of the playlists, as the name rules compare them.
QSet<QString> foldedPlaylistNames(const QList<Playlist>& playlists);

}  // namespace velodia
