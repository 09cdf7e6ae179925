#pragma once

#include "app/messages/app_localizations.h"
#include "app/messages/velodia_core_localizations.h"
#include "app/model/library_search.h"
#include "app/model/song.h"
#include "kits/harbeck/hb_columns.h"

#include <QSet>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace velodia {

// m:ss under an hour, h:mm:ss from an hour; negative counts as 0.
QString formatDuration(std::chrono::microseconds duration);
inline QString formatDurationMs(qint64 ms) {
  return formatDuration(std::chrono::milliseconds(ms));
}

// The name as given when it has more than blanks, else "Unknown artist".
QString artistOrUnknown(const std::optional<QString>& name, const VelodiaCoreLocalizations& core);
// The artist, else the album artist, else "Unknown artist".
QString songArtistText(const Song& song, const VelodiaCoreLocalizations& core);

// A song's file can be played here: it lives only in the account (handled
// apart) or an available root holds its file.
bool songFileReachableIn(const Song& song, const QSet<QString>& availableFileKeys);

// The title of a collection page.
QString collectionTitle(LibraryCollection collection, const AppLocalizations& app);

// The eight columns of every songs table, in display order.
std::vector<harbeck::HbColumn> songColumns(const AppLocalizations& app);

struct SongTextCatalogues {
  const AppLocalizations& app;
  const VelodiaCoreLocalizations& core;
};

QString songCellText(const Song& song, const QString& column, const SongTextCatalogues& texts);

// What a screen reader says for a row.
QString songRowLabel(const Song& song, bool playing, bool reachable, const SongTextCatalogues& texts);

// Decimal units: B below 1,000, whole KB below 999,500, MB with one decimal
// below 999,950,000, GB with one decimal beyond.
QString formatSongSize(qint64 bytes, const VelodiaCoreLocalizations& core);

// "12 songs · 47 min", the total rounded to whole minutes.
QString songCountAndDuration(qint64 count, qint64 totalDurationMs, const VelodiaCoreLocalizations& core);

}  // namespace velodia
