#pragma once

#include "app/core/task.h"
#include "app/library/library_root.h"
#include "app/model/playlist.h"
#include "app/ui/shell/section_target.h"

#include <QList>
#include <QObject>

#include <memory>
#include <optional>

namespace velodia {

struct SectionState {
  QList<LibraryRoot> roots;
  QList<Playlist> playlists;  // by folded trimmed name, then id
  bool ready = false;
  SectionTarget current;
  QList<SectionTarget> history;  // oldest first

  bool operator==(const SectionState&) const = default;
};

// Where the navigator reads and keeps its section and hears of roots and
// playlists. The production one follows the roots store and the library
// snapshot; tests drive the signals by hand.
class SectionSources : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual Task<std::optional<QString>> readSection() = 0;
  virtual Task<void> writeSection(QString id) = 0;
  virtual Task<QList<LibraryRoot>> currentRoots() = 0;
  // Starts the two streams; called once.
  virtual void follow() = 0;
  virtual void stopFollowing() = 0;

 Q_SIGNALS:
  void rootsChanged(const QList<velodia::LibraryRoot>& roots);
  void playlistsChanged(const QList<velodia::Playlist>& playlists);
};

// The current section of one library window, the sections to go back to,
// both kept valid while folders and playlists come and go.
class SectionNavigator : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxHistory = 30;

  explicit SectionNavigator(std::shared_ptr<SectionSources> sources, QObject* parent = nullptr);
  ~SectionNavigator() override;

  const SectionState& state() const { return state_; }

  // The events.
  Task<void> start();
  void open(SectionTarget target, bool push);
  void back();
  void onRootsChanged(const QList<LibraryRoot>& roots);
  void onPlaylistsChanged(const QList<Playlist>& playlists);
  void close();

 Q_SIGNALS:
  // Every emitted state, equal or not.
  void stateChanged();

 private:
  struct Replace {
    std::optional<QList<LibraryRoot>> roots;
    std::optional<QList<Playlist>> playlists;
    std::optional<SectionTarget> current;
    std::optional<QList<SectionTarget>> history;
  };
  void emitRebuilt(Replace replace);
  bool isValid(const SectionTarget& section, const QList<LibraryRoot>& roots,
               const QList<Playlist>& playlists) const;
  void writeSection(const SectionTarget& target);

  std::shared_ptr<SectionSources> sources_;
  SectionState state_;
  bool playlistsKnown_ = false;
  std::optional<qint64> pendingPlaylistId_;
  bool following_ = false;
};

// Playlists in the navigator's order.
QList<Playlist> sortedPlaylists(QList<Playlist> playlists);

}  // namespace velodia
