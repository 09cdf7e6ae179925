/*
 * Turns the release notes JSON into entries sorted by date and picks the items that fit a locale.
 * loadReleaseNotes runs the chain in the background: the cached file text, then parsing, then
 * sorting. The lower functions throw when the file is missing or is not JSON, and loadReleaseNotes
 * turns that into a log line and an empty list. The text cache is the only shared state, and a
 * mutex guards it.
 */
#include "app/ui/settings/release_notes.h"

#include "app/core/log.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

#include <algorithm>
#include <stdexcept>

namespace velodia {

namespace {

// The two failures have types of their own because loadReleaseNotes logs the type's name, not the
// message.
class ReleaseNotesAssetMissing : public std::runtime_error {
 public:
  ReleaseNotesAssetMissing() : std::runtime_error("asset missing") {}
};
class ReleaseNotesNotJson : public std::runtime_error {
 public:
  ReleaseNotesNotJson() : std::runtime_error("not json") {}
};

// The value's text form: strings as they are, numbers and the rest as JSON writes them.
QString releaseNotesValueText(const QJsonValue& v) {
  if (v.isString()) return v.toString();
  if (v.isDouble()) return QString::number(v.toDouble(), 'g', 17);
  if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  // Null, arrays, objects and absent values end here; releaseNotesDate reads the empty text as no
  // date.
  return {};
}

// A T or a space marks a date with a time; other text must be a plain ISO date. So "2024-03-05"
// becomes the start of that day in local time. Text that doesn't parse gives nullopt, and the
// parser then skips the entry.
std::optional<QDateTime> releaseNotesDate(const QJsonValue& v) {
  const QString text = releaseNotesValueText(v).trimmed();
  if (text.isEmpty()) return std::nullopt;
  if (text.contains(QLatin1Char('T')) || text.contains(QLatin1Char(' '))) {
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid()) dt = QDateTime::fromString(text, Qt::ISODate);
    if (dt.isValid()) return dt;
    return std::nullopt;
  }
  const QDate d = QDate::fromString(text, Qt::ISODate);
  if (!d.isValid()) return std::nullopt;
  return d.startOfDay();
}

bool releaseNotesBlank(const QString& s) {
  return s.trimmed().isEmpty();
}

}  // namespace

std::vector<ReleaseNotesEntry> parseReleaseNotes(const QByteArray& json) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
  // Only broken JSON throws. Valid JSON of another shape gives an empty list.
  if (error.error != QJsonParseError::NoError) throw ReleaseNotesNotJson();
  std::vector<ReleaseNotesEntry> out;
  if (!doc.isObject()) return out;
  const QJsonValue versions = doc.object().value(QStringLiteral("versions"));
  if (!versions.isArray()) return out;
  for (const QJsonValue& element : versions.toArray()) {
    if (!element.isObject()) continue;
    const QJsonObject o = element.toObject();
    const QJsonValue version = o.value(QStringLiteral("version"));
    if (!version.isString()) continue;
    const std::optional<QDateTime> date = releaseNotesDate(o.value(QStringLiteral("date")));
    if (!date) continue;
    const QJsonValue notes = o.value(QStringLiteral("notes"));
    if (!notes.isObject()) continue;
    ReleaseNotesEntry entry{version.toString(), *date, {}};
    const QJsonObject byKey = notes.toObject();
    for (auto it = byKey.begin(); it != byKey.end(); ++it) {
      if (!it.value().isObject()) continue;
      const QJsonValue items = it.value().toObject().value(QStringLiteral("items"));
      if (!items.isArray()) continue;
      // Items that are not strings or are blank are dropped one by one: ["", "Fix", 3] keeps
      // "Fix". A locale left with nothing is not inserted, so a lookup falls through to the next
      // language instead of finding an empty list.
      QStringList kept;
      for (const QJsonValue& item : items.toArray())
        if (item.isString() && !releaseNotesBlank(item.toString())) kept.append(item.toString());
      if (!kept.isEmpty()) entry.notes.insert(it.key(), kept);
    }
    if (entry.notes.isEmpty()) continue;
    out.push_back(std::move(entry));
  }
  return out;
}

void sortReleaseNotes(std::vector<ReleaseNotesEntry>& entries) {
  // The stable sort keeps entries of the same date in file order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ReleaseNotesEntry& a, const ReleaseNotesEntry& b) { return a.date > b.date; });
}

std::optional<QStringList> notesForLocale(const ReleaseNotesEntry& entry, const QString& language,
                                          const QString& country) {
  // Without a country the first lookup is skipped, as its key would be "pt_" and not "pt".
  if (!country.isEmpty()) {
    const auto it = entry.notes.find(language + QLatin1Char('_') + country);
    if (it != entry.notes.end()) return *it;
  }
  if (const auto it = entry.notes.find(language); it != entry.notes.end()) return *it;
  if (const auto it = entry.notes.find(QStringLiteral("en")); it != entry.notes.end()) return *it;
  return std::nullopt;
}

QByteArray loadReleaseNotesAsset(const QString& path) {
  static QMutex mutex;
  static QHash<QString, QByteArray> cache;
  // Held during the read as well, so two first callers don't both read the file. A failed open
  // throws before the insert, so the next call tries again.
  QMutexLocker lock(&mutex);
  if (const auto it = cache.constFind(path); it != cache.constEnd()) return *it;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw ReleaseNotesAssetMissing();
  const QByteArray text = file.readAll();
  cache.insert(path, text);
  return text;
}

Task<std::vector<ReleaseNotesEntry>> loadReleaseNotes(QString path) {
  Task<std::vector<ReleaseNotesEntry>> work = runInBackground([path] {
    std::vector<ReleaseNotesEntry> entries = parseReleaseNotes(loadReleaseNotesAsset(path));
    sortReleaseNotes(entries);
    return entries;
  });
  // An exception from the background work surfaces at the co_await. The caller gets the same empty
  // list for a failure as for a file without entries.
  try {
    std::vector<ReleaseNotesEntry> entries = co_await work;
    co_return entries;
  } catch (const std::exception& e) {
    logLine(QStringLiteral("notas de versão"), QStringLiteral("falha ao ler: ") + errorTypeName(e));
  }
  co_return std::vector<ReleaseNotesEntry>{};
}

}  // namespace velodia
