#pragma once

// The form that edits one song's tags as the library keeps them (the file is
// not touched): eight fields checked as the user types, a save through the
// tag-edit use case, and a question before unsaved changes are dropped.

#include "app/core/task.h"
#include "app/messages/app_localizations.h"
#include "app/model/song.h"
#include "app/model/song_edits.h"

#include <QObject>

#include <functional>
#include <optional>

class QWidget;

namespace harbeck {
class HbDialog;
}

namespace velodia {

// Writes the edited tags of a song; the program's runs `EditSongTags`.
using SongTagWriter = std::function<Task<void>(qint64 songId, TagEdit edit)>;

inline constexpr SongEditField kSongEditFields[] = {
    SongEditField::title, SongEditField::artist, SongEditField::album, SongEditField::albumArtist,
    SongEditField::track, SongEditField::disc,   SongEditField::year,  SongEditField::genre};

// "title", "albumArtist": the field's part of its control's key.
QString songEditFieldName(SongEditField field);
bool songEditFieldNumeric(SongEditField field);
QString songEditFieldLabel(SongEditField field, const AppLocalizations& app);
QString songEditErrorText(SongEditError error, const AppLocalizations& app);

class SongEditFormState : public QObject {
  Q_OBJECT
 public:
  // What a request to close the form gets.
  enum class CloseAnswer { close, ask, hold };

  SongEditFormState(Song song, SongTagWriter write, QObject* parent = nullptr);

  const Song& song() const { return song_; }
  const SongEditForm& initial() const { return initial_; }
  const SongEditForm& values() const { return values_; }
  QString text(SongEditField field) const { return songEditText(values_, field); }
  std::optional<SongEditError> error(SongEditField field) const;
  bool changed() const;
  bool saving() const { return saving_; }
  bool failed() const { return failed_; }
  bool canSave() const;

  void setText(SongEditField field, const QString& text);
  // Nothing while nothing changed, a field has an error or a save runs.
  Task<void> save();
  // Closing drops nothing unasked. While a save runs the request is held:
  // a successful save closes the form anyway, a failed one hands the request
  // back (closeResumed) with the failure shown, so the edit is never lost
  // with the form.
  CloseAnswer closeRequest();

 Q_SIGNALS:
  void stateChanged();
  // The write completed: the form closes with true.
  void saved();
  // A close asked for during a failed save may go on now.
  void closeResumed();

 private:
  Song song_;
  SongTagWriter write_;
  SongEditForm initial_;
  SongEditForm values_;
  bool saving_ = false;
  bool failed_ = false;
  bool closeHeld_ = false;
};

// Shows the form over `context`'s window; true when it saved. A click outside
// does not close it.
Task<bool> showSongEditDialog(QWidget* context, Song song, SongTagWriter write,
                              harbeck::HbDialog** dialogOut = nullptr);

// The entry point the song actions call.
class SongEditDialogs {
 public:
  explicit SongEditDialogs(SongTagWriter write) : write_(std::move(write)) {}
  Task<bool> showSongEditDialog(QWidget* context, Song song) const {
    return velodia::showSongEditDialog(context, std::move(song), write_);
  }

 private:
  SongTagWriter write_;
};

}  // namespace velodia
