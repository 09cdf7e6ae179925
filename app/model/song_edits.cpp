/*
 * Turns a song into a form of editable texts and the form into a tag edit, and runs the favourite
 * and tag writes. songEditFormOf fills the form, validateSongEdit checks it, songEditDiffers tells
 * whether it changed and tagEditFromForm converts it. The conversion drops numbers it cannot parse
 * without reporting them, so validation has to come first. Both writes schedule a catalog sync
 * once they have finished.
 */
#include "app/model/song_edits.h"

namespace velodia {

QString toString(SongEditError error) {
  // Indexed by the enum value, as is the table of field names below, so both have to follow their
  // enum's order.
  static const char* names[] = {"titleEmpty", "yearRange", "numberRange"};
  return QStringLiteral("SongEditError.") + QLatin1String(names[int(error)]);
}

QString toString(SongEditField field) {
  static const char* names[] = {"title", "artist", "album", "albumArtist", "track", "disc", "year", "genre"};
  return QStringLiteral("SongEditField.") + QLatin1String(names[int(field)]);
}

QString& songEditText(SongEditForm& form, SongEditField field) {
  switch (field) {
    case SongEditField::title: return form.title;
    case SongEditField::artist: return form.artist;
    case SongEditField::album: return form.album;
    case SongEditField::albumArtist: return form.albumArtist;
    case SongEditField::track: return form.trackNumber;
    case SongEditField::disc: return form.discNumber;
    case SongEditField::year: return form.year;
    case SongEditField::genre: return form.genre;
  }
  // A fallback for a value that no case matches, so that a valid reference is still returned.
  return form.title;
}

const QString& songEditText(const SongEditForm& form, SongEditField field) {
  // The other overload only picks a member and writes nothing, so the cast is harmless and the
  // list of fields exists once.
  return songEditText(const_cast<SongEditForm&>(form), field);
}

namespace {

// Empty (absent) or an integer in [low, high].
bool validNumber(const QString& text, qint64 low, qint64 high) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return true;
  bool ok = false;
  // ok turns false for text such as "12a" and for values beyond 64 bits, so both are refused.
  const qint64 value = trimmed.toLongLong(&ok);
  return ok && value >= low && value <= high;
}

std::optional<QString> optionalText(const QString& text) {
  const QString trimmed = text.trimmed();
  return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// Gives no value for empty and for unparsable text alike, and checks no range.
std::optional<qint64> optionalNumber(const QString& text) {
  bool ok = false;
  const qint64 value = text.trimmed().toLongLong(&ok);
  return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString textOf(const std::optional<QString>& value) {
  return value ? value->trimmed() : QString();
}

QString textOf(const std::optional<qint64>& value) {
  return value ? QString::number(*value) : QString();
}

}  // namespace

// Gathers the errors of all checked fields instead of stopping at the first. A year of 999 is
// refused, while an empty year passes as absent.
QList<QPair<SongEditField, SongEditError>> validateSongEdit(const SongEditForm& form) {
  QList<QPair<SongEditField, SongEditError>> errors;
  if (form.title.trimmed().isEmpty()) errors.append({SongEditField::title, SongEditError::titleEmpty});
  if (!validNumber(form.trackNumber, 1, 999))
    errors.append({SongEditField::track, SongEditError::numberRange});
  if (!validNumber(form.discNumber, 1, 999)) errors.append({SongEditField::disc, SongEditError::numberRange});
  if (!validNumber(form.year, 1000, 9999)) errors.append({SongEditField::year, SongEditError::yearRange});
  return errors;
}

TagEdit tagEditFromForm(const SongEditForm& form) {
  TagEdit edit;
  edit.title = form.title.trimmed();
  edit.artist = optionalText(form.artist);
  edit.album = optionalText(form.album);
  edit.albumArtist = optionalText(form.albumArtist);
  edit.trackNumber = optionalNumber(form.trackNumber);
  edit.discNumber = optionalNumber(form.discNumber);
  edit.year = optionalNumber(form.year);
  edit.genre = optionalText(form.genre);
  return edit;
}

SongEditForm songEditFormOf(const Song& song) {
  // Filled by position, so the order has to match the members of SongEditForm.
  return {song.title,
          textOf(song.artist),
          textOf(song.album),
          textOf(song.albumArtist),
          textOf(song.trackNumber),
          textOf(song.discNumber),
          textOf(song.year),
          textOf(song.genre)};
}

// Compares against the form the song itself would give, so blanks at the ends are no change.
// Numbers are compared as text: "07" differs from a stored 7.
bool songEditDiffers(const SongEditForm& form, const Song& song) {
  const SongEditForm stored = songEditFormOf(song);
  const auto differs = [](const QString& a, const QString& b) { return a.trimmed() != b.trimmed(); };
  return differs(form.title, stored.title) || differs(form.artist, stored.artist) ||
         differs(form.album, stored.album) || differs(form.albumArtist, stored.albumArtist) ||
         differs(form.trackNumber, stored.trackNumber) || differs(form.discNumber, stored.discNumber) ||
         differs(form.year, stored.year) || differs(form.genre, stored.genre);
}

// One song that is no favourite is enough for true, so a mixed selection counts as one to mark. An
// empty selection gives false. The entries must not be null.
bool favoriteToggleMarks(const SongList& selected) {
  for (const SongPtr& song : selected)
    if (!song->isFavorite()) return true;
  return false;
}

namespace {

// Free coroutines over copies, so the use case object may go first.
Task<void> setFavoriteThenSync(Task<void> write, CatalogSyncScheduler* sync) {
  co_await write;
  sync->scheduleCatalogSync();
}

}  // namespace

Task<void> SetFavorite::run(QList<qint64> songIds, bool favorite) const {
  return setFavoriteThenSync(repository_->setFavoriteRows(std::move(songIds), favorite, clock_->now()),
                             sync_);
}

// Uses the same coroutine as SetFavorite; despite its name, nothing in it is specific to
// favourites.
Task<void> EditSongTags::run(qint64 songId, TagEdit edit) const {
  return setFavoriteThenSync(repository_->editSongTagsRows(songId, std::move(edit)), sync_);
}

}  // namespace velodia
