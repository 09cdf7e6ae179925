#pragma once

#include "app/core/task.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velodia {

struct ReleaseNotesEntry {
  QString version;
  QDateTime date;
  // Locale key ("en", "pt", "pt_BR") -> its items, never empty.
  QMap<QString, QStringList> notes;
  bool operator==(const ReleaseNotesEntry&) const = default;
};

inline const QString kReleaseNotesAsset = QStringLiteral(":/velodia/assets/release_notes/release_notes.json");

// The entries of the notes file in file order; malformed elements are
// skipped, a file that is not an object with a "versions" list has none.
std::vector<ReleaseNotesEntry> parseReleaseNotes(const QByteArray& json);
// Newest first.
void sortReleaseNotes(std::vector<ReleaseNotesEntry>& entries);
// The items for language L and country C: "L_C", else "L", else "en", else none.
std::optional<QStringList> notesForLocale(const ReleaseNotesEntry& entry, const QString& language,
                                          const QString& country);

// The asset's text, read once per path for the process; fails when it is missing.
QByteArray loadReleaseNotesAsset(const QString& path);
// Read, parsed and sorted; any failure is logged and gives no entries.
Task<std::vector<ReleaseNotesEntry>> loadReleaseNotes(QString path = kReleaseNotesAsset);

}  // namespace velodia
