#pragma once

#include "app/core/clock.h"
#include "app/core/task.h"
#include "app/model/catalog_sync.h"
#include "app/model/library_repository.h"

#include <QList>
#include <QPair>
#include <QString>

namespace velodia {

enum class SongEditError { titleEmpty, yearRange, numberRange };
QString toString(SongEditError error);

// The fields of the song-edit form as typed.
struct SongEditForm {
  QString title;
  QString artist;
  QString album;
  QString albumArtist;
  QString trackNumber;
  QString discNumber;
  QString year;
  QString genre;
};

// The form's fields in their order; "SongEditField.albumArtist" and the like.
enum class SongEditField { title, artist, album, albumArtist, track, disc, year, genre };
QString toString(SongEditField field);
// The field's typed text in a form.
QString& songEditText(SongEditForm& form, SongEditField field);
const QString& songEditText(const SongEditForm& form, SongEditField field);

// One error per invalid field, in the form's field order.
QList<QPair<SongEditField, SongEditError>> validateSongEdit(const SongEditForm& form);
// The edit the form's values make: trimmed texts, empty ones absent, numbers
// read from the trimmed text. Only for a form without errors.
TagEdit tagEditFromForm(const SongEditForm& form);
// The form as filled from a stored song.
SongEditForm songEditFormOf(const Song& song);
// Whether any field differs from the song's stored value, both trimmed.
bool songEditDiffers(const SongEditForm& form, const Song& song);

// The favourite toggle of a selection: mark when at least one song is not a
// favourite yet, clear when all are.
bool favoriteToggleMarks(const SongList& selected);

// Marks the songs as favourites (or clears the mark), then wakes the sync
// engine. Failures reach the caller, and the engine is then not woken.
class SetFavorite {
 public:
  SetFavorite(LibraryRepository& repository, CatalogSyncScheduler& sync, Clock& clock = Clock::system())
      : repository_(&repository), sync_(&sync), clock_(&clock) {}
  Task<void> run(QList<qint64> songIds, bool favorite) const;

 private:
  LibraryRepository* repository_;
  CatalogSyncScheduler* sync_;
  Clock* clock_;
};

// Writes a song's edited tags, then wakes the sync engine.
class EditSongTags {
 public:
  EditSongTags(LibraryRepository& repository, CatalogSyncScheduler& sync)
      : repository_(&repository), sync_(&sync) {}
  Task<void> run(qint64 songId, TagEdit edit) const;

 private:
  LibraryRepository* repository_;
  CatalogSyncScheduler* sync_;
};

}  // namespace velodia
