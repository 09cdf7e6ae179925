#pragma once

#include "app/core/task.h"
#include "app/library/import_state.h"
#include "app/library/root_files.h"
#include "app/messages/app_localizations.h"
#include "app/model/song.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace harbeck {
class HbButton;
}

namespace velodia {

// "Show in folder" here; the names other desktops use are kept for them.
QString showInFileManagerLabel(const AppLocalizations& app);

// Until the first lookup answers: one empty location per root that the
// import state says holds the file.
QList<RootFile> provisionalLocations(const Song& song, const ImportState& state);
// The root's path, joined with the relative one unless it is empty or ".".
QString locationFullPath(const RootFile& location);
// The reveal button works only for a file the import state and one listed
// location both find on an available root.
bool revealEnabled(const Song& song, const ImportState& state, const QList<RootFile>& locations);

using RootFilesLookup = std::function<Task<QList<RootFile>>(QString fileKey)>;

// The "Where it is" section: provisional locations, then what the lookup
// found; a new song (id or file name) asks again, keeping the last list
// meanwhile; a failed lookup keeps the provisional one.
class SongLocations : public QWidget {
  Q_OBJECT
 public:
  SongLocations(RootFilesLookup lookup, std::function<void(const Song&)> reveal, QWidget* parent = nullptr);

  void setSong(const Song& song, const ImportState& state);
  const QList<RootFile>& shown() const { return shown_; }
  int lookups() const { return lookups_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();

  RootFilesLookup lookup_;
  std::function<void(const Song&)> reveal_;
  std::optional<Song> song_;
  ImportState state_;
  std::optional<QList<RootFile>> found_;
  QList<RootFile> shown_;
  quint64 generation_ = 0;
  int lookups_ = 0;
};

// The details tab: one song's artwork, names, facts and places; or the
// nothing-selected state.
class SongDetailsPanel : public QWidget {
  Q_OBJECT
 public:
  SongDetailsPanel(RootFilesLookup lookup, std::function<void(const Song&)> reveal,
                   QWidget* parent = nullptr);

  // The song the window chose (none for several or nothing), the number selected.
  void showSong(const std::optional<Song>& song, int selectedCount, const ImportState& state);
  SongLocations* locations() const { return locations_; }

 private:
  RootFilesLookup lookup_;
  std::function<void(const Song&)> reveal_;
  QWidget* content_ = nullptr;
  SongLocations* locations_ = nullptr;
  std::optional<Song> shownSong_;
  int shownCount_ = -1;
};

}  // namespace velodia
