#include "app/storage/change_journal.h"

#include "app/storage/catalog_tables.h"
#include "app/storage/row_writer.h"

namespace velodia {

void enqueueLibraryChanges(SqliteConnection& connection, const QString& entity, const QString& keyQuery,
                           const SqlArgs& keyArgs) {
  // The seq subquery does not depend on the row, so SQLite evaluates it once,
  // before the first insert: one statement, one seq. The WHERE is always there,
  // since an upsert after INSERT … SELECT needs one.
  const QString sql =
      QLatin1String(
          "INSERT INTO \"library_outbox_model\" (\"entity\", \"entry_key\", \"seq\") "
          "SELECT ?, s.k, (SELECT COALESCE(MAX(\"seq\"), 0) + 1 FROM \"library_outbox_model\") FROM (") +
      keyQuery + QLatin1String(") AS s WHERE s.k IS NOT NULL AND ") + QLatin1String(kCatalogBoundCondition) +
      QLatin1String(" ON CONFLICT (\"entity\", \"entry_key\") DO UPDATE SET \"seq\" = \"excluded\".\"seq\"");
  SqlArgs args;
  args.reserve(keyArgs.size() + 1);
  args.append(entity);
  args.append(keyArgs);
  connection.execute(sql, args);
}

namespace journal {

QString playlistKeyQuery() {
  return QStringLiteral("SELECT \"uid\" AS k FROM \"playlist_model\" WHERE \"id\" = ?");
}

QString playlistItemKeyQuery(int songCount) {
  return QLatin1String(
             "SELECT p.\"uid\" || ':' || s.\"content_id\" AS k FROM \"song_model\" s JOIN \"playlist_model\" "
             "p "
             "ON p.\"uid\" IS NOT NULL WHERE s.\"id\" IN (") +
         placeholders(songCount) +
         QLatin1String(") AND s.\"from_account\" = 1 AND s.\"content_id\" IS NOT NULL AND p.\"id\" = ?");
}

QString songKeyQuery(int songCount, bool fromAccount) {
  return QLatin1String("SELECT \"content_id\" AS k FROM \"song_model\" WHERE \"id\" IN (") +
         placeholders(songCount) + QLatin1String(") AND \"from_account\" = ") +
         QLatin1String(fromAccount ? "1" : "0") + QLatin1String(" AND \"content_id\" IS NOT NULL");
}

QString contentIdKeyQuery() {
  return QStringLiteral("SELECT ? AS k");
}

QString playResetKeyQuery() {
  return QStringLiteral("SELECT 'all' AS k");
}

}  // namespace journal

}  // namespace velodia
