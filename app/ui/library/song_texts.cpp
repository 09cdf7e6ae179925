/*
 * Turns songs, and the counts and sizes around them, into the text that the tables show and a
 * screen reader speaks. The functions keep no state: words and locale come from the catalogues
 * passed in. songCellText picks a cell by the keys that songColumns hands out, and cells and row
 * labels share songArtistText and formatDurationMs, so the two agree on a song's artist and
 * length.
 */
#include "app/ui/library/song_texts.h"

#include "app/messages/date_format.h"
#include "app/messages/number_format.h"

#include <cmath>

namespace velodia {

QString formatDuration(std::chrono::microseconds duration) {
  // Cuts to whole seconds without rounding up, so 59,999 ms gives 0:59. For 3,725 seconds the
  // steps below find 1 hour, 125 / 60 = 2 minutes and 5 seconds, which gives 1:02:05.
  const qint64 seconds = std::max<qint64>(0, duration.count() / 1'000'000);
  const QString secondsPart = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
  const qint64 hours = seconds / 3600;
  const qint64 minutes = (seconds % 3600) / 60;
  if (hours == 0) return QString::number(minutes) + QLatin1Char(':') + secondsPart;
  return QString::number(hours) + QLatin1Char(':') +
         QStringLiteral("%1").arg(minutes, 2, 10, QLatin1Char('0')) + QLatin1Char(':') + secondsPart;
}

QString artistOrUnknown(const std::optional<QString>& name, const VelodiaCoreLocalizations& core) {
  // Trimming serves the test only; the name is returned with its blanks.
  if (name && !name->trimmed().isEmpty()) return *name;
  return core.unknownArtist();
}

QString songArtistText(const Song& song, const VelodiaCoreLocalizations& core) {
  if (song.artist && !song.artist->isEmpty()) return *song.artist;
  if (song.albumArtist && !song.albumArtist->isEmpty()) return *song.albumArtist;
  return core.unknownArtist();
}

bool songFileReachableIn(const Song& song, const QSet<QString>& availableFileKeys) {
  return !song.hasFile || availableFileKeys.contains(song.fileName);
}

QString collectionTitle(LibraryCollection collection, const AppLocalizations& app) {
  switch (collection) {
    case LibraryCollection::favorites: return app.favoritesLabel();
    case LibraryCollection::mostPlayed: return app.mostPlayedLabel();
    case LibraryCollection::recentlyPlayed: return app.recentlyPlayedLabel();
    case LibraryCollection::recentlyAdded: return app.recentlyAddedLabel();
  }
  return app.favoritesLabel();
}

std::vector<harbeck::HbColumn> songColumns(const AppLocalizations& app) {
  using harbeck::HbColumn;
  const auto fixed = [](QString key, QString label, double width, double minWidth, bool end) {
    HbColumn c;
    c.key = std::move(key);
    c.label = std::move(label);
    c.width = width;
    c.minWidth = minWidth;
    c.alignEnd = end;
    return c;
  };
  // Title is built apart from the others because it is flexible, has no width of its own and
  // cannot be hidden. SongsTableController::setColumnVisible refuses the same key.
  HbColumn title;
  title.key = QStringLiteral("title");
  title.label = app.fieldTitle();
  title.minWidth = 180;
  title.flexible = true;
  title.hideable = false;
  return {title,
          fixed(QStringLiteral("artist"), app.fieldArtist(), 200, 80, false),
          fixed(QStringLiteral("album"), app.fieldAlbum(), 200, 80, false),
          fixed(QStringLiteral("duration"), app.durationLabel(), 100, 72, true),
          fixed(QStringLiteral("year"), app.fieldYear(), 70, 56, true),
          fixed(QStringLiteral("genre"), app.fieldGenre(), 140, 64, false),
          fixed(QStringLiteral("plays"), app.plays(), 110, 64, true),
          fixed(QStringLiteral("added"), app.dateAdded(), 140, 80, false)};
}

// A key that matches no branch falls through to the title, so a key renamed in songColumns must be
// renamed here too, or its cells repeat the title.
QString songCellText(const Song& song, const QString& column, const SongTextCatalogues& texts) {
  if (column == QLatin1String("artist")) return songArtistText(song, texts.core);
  if (column == QLatin1String("album")) return song.album.value_or(QString());
  if (column == QLatin1String("duration"))
    return song.durationMs <= 0 ? QString() : formatDurationMs(song.durationMs);
  if (column == QLatin1String("year")) return song.year ? QString::number(*song.year) : QString();
  if (column == QLatin1String("genre")) return song.genre.value_or(QString());
  if (column == QLatin1String("plays"))
    return song.playCount <= 0 ? QString() : QString::number(song.playCount);
  if (column == QLatin1String("added")) {
    if (!song.addedAt.isValid()) return QString();
    // Converts to local time before formatting so the day is the user's: a song added at 23:30 UTC
    // shows the next day in a zone two hours ahead.
    return formatDateSkeleton(song.addedAt.toLocalTime(), QStringLiteral("yMd"), texts.app.localeName());
  }
  return song.title;
}

QString songRowLabel(const Song& song, bool playing, bool reachable, const SongTextCatalogues& texts) {
  const QString duration = song.durationMs <= 0 ? QString() : formatDurationMs(song.durationMs);
  QString label = texts.core.joinThreeWithCommas(song.title, songArtistText(song, texts.core), duration);
  if (song.album && !song.album->isEmpty()) label = texts.core.joinWithDot(label, *song.album);
  if (playing) label = texts.app.nowPlayingSuffix(label);
  // Returns before the reachability check, so a song without a file gets the cloud suffix and not
  // the text about an unavailable folder.
  if (!song.hasFile) return texts.core.onlyInTheCloudSuffix(label);
  if (!reachable) label = texts.core.joinWithDot(label, texts.app.songFolderUnavailable());
  return label;
}

namespace {

// One decimal in the locale's symbols: the whole part grouped, then its separator.
QString songTextsOneDecimal(double value, const QString& localeName) {
  // Rounds to whole tenths before splitting, so a carry reaches the whole part: 9.96 becomes 100
  // tenths and reads 10.0.
  const qint64 tenths = qint64(std::llround(value * 10));
  QString separator = QStringLiteral(".");
  try {
    const QString sample = formatDecimalNumber(1.5, localeName);
    // Takes what stands between the first and last character of the formatted 1.5, so 1,5 yields a
    // comma. A shorter sample keeps the point.
    if (sample.size() >= 3) separator = sample.mid(1, sample.size() - 2);
    return formatDecimalInteger(tenths / 10, localeName) + separator + QString::number(tenths % 10);
  } catch (const InvalidLocaleError&) {
    // A locale name the formatter rejects still gives a readable number, in plain ungrouped
    // digits.
    return QString::number(tenths / 10) + separator + QString::number(tenths % 10);
  }
}

QString songTextsWhole(qint64 value, const QString& localeName) {
  try {
    return formatDecimalInteger(value, localeName);
  } catch (const InvalidLocaleError&) {
    return QString::number(value);
  }
}

}  // namespace

QString formatSongSize(qint64 bytes, const VelodiaCoreLocalizations& core) {
  const QString locale = core.localeName();
  if (bytes < 1000) return core.sizeInBytes(songTextsWhole(std::max<qint64>(0, bytes), locale));
  // The limit sits where rounding would reach 1000 KB: 999,499 bytes still give 999 KB, while
  // 999,500 go on to the next branch and read 1.0 MB.
  if (bytes < 999'500) return core.sizeInKilobytes(songTextsWhole(std::llround(bytes / 1000.0), locale));
  // The same idea at one decimal: 999,950,000 bytes would round to 1000.0 MB, so they are shown as
  // 1.0 GB.
  if (bytes < 999'950'000) return core.sizeInMegabytes(songTextsOneDecimal(bytes / 1e6, locale));
  return core.sizeInGigabytes(songTextsOneDecimal(bytes / 1e9, locale));
}

QString songCountAndDuration(qint64 count, qint64 totalDurationMs, const VelodiaCoreLocalizations& core) {
  // Rounds before splitting into hours and minutes, so 3,599,000 ms becomes 60 minutes and reads
  // as 1 hour 0 minutes, not as 60 minutes. A negative total counts as 0.
  const qint64 minutes = std::llround(std::max<qint64>(0, totalDurationMs) / 60000.0);
  const QString duration =
      minutes < 60 ? core.durationMinutes(minutes) : core.durationHoursMinutes(minutes / 60, minutes % 60);
  return core.joinWithDot(core.songCount(count), duration);
}

}  // namespace velodia
