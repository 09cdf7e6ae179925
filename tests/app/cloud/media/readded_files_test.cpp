/*
 * Gives the adopter a file whose song the library already lists without one, and checks that the
 * file is attached to that row instead of becoming a new song. Each case fills fresh databases
 * with one song, and with a delete entry of the account if it asks for one, then adopts a single
 * 3000-byte file as a drop or a folder read. The song row shows whether the file was attached, and
 * the transfer queue over the same database shows whether an upload was queued as well.
 */
#include "app/cloud/media/transfer_queue.h"
#include "app/library/database_adoption_store.h"
#include "app/library/file_adopter.h"
#include "app/storage/app_database.h"
#include "app/storage/library_index_database.h"
#include "tests/app/cloud/media/download_rig.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTemporaryDir>

using namespace velodia;
using velodia::testing::await;
using velodia::testing::downloadRigBytes;
using velodia::testing::downloadRigSha256;

namespace {

// Stands as the hlc of the delete entry and is expected again on the queued upload. Its leading
// number lies 123 above the rig's clock.
const QString kReaddedStamp = QStringLiteral("1700000000123-0000-") + QString(32, QLatin1Char('e'));

// The adopter over the real databases, as the folder read and the drop import
// run it, beside the transfer queue the backup reads.
struct ReaddedRig {
  // The folder is declared first, so it is removed last, after the databases opened in it are
  // closed.
  QTemporaryDir dir;
  AppDatabase database{dir.path()};
  LibraryIndexDatabase index{dir.path()};
  ManualClock clock{1'700'000'000'000};
  TransferQueue queue{&database, &clock};
  DatabaseAdoptionStore store{&database, &index};
  MediaHasher hasher{nullptr};
  // The tag reader is replaced by one that finds no tags; its list still has one entry for each
  // path.
  FileAdopter adopter{&hasher, nullptr, &store, [](QStringList paths) {
                        return readyTask(QList<std::optional<TagRecord>>(paths.size(), std::nullopt));
                      }};

  // Waits for the work to finish, so a row written through it is there for the next step.
  template <typename F>
  auto sql(F work) {
    return await(database.run(std::move(work)));
  }
  // The bytes reach the disk when the local QFile closes on return, so the adopter hashes a
  // complete file.
  QString writeFile(const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return file.fileName();
  }
  // The size of 1 is deliberately unlike the real file's, so a later 3000 can only come from the
  // adoption. A song without a file gets an offload time, one with a file gets null there. The
  // values bind in the order file_hash, content_id, has_file, cloud_trashed_at, offloaded_at.
  qint64 addSong(const QString& contentId, const QString& fileHash, bool hasFile, bool trashed) {
    return sql([=](SqliteConnection& c) {
      c.execute(
          "INSERT INTO song_model (file_name, file_hash, source_name, format, size_bytes, duration_ms, "
          "title, "
          "added_at, content_id, has_file, from_account, cloud_trashed_at, offloaded_at) "
          "VALUES ('known.mp3', ?, 'known.mp3', 'mp3', 1, 1, 'Known', 1600000000, ?, ?, 1, ?, ?)",
          {fileHash, contentId, hasFile, trashed ? SqlValue(qint64(1'650'000'000)) : SqlValue(),
           hasFile ? SqlValue() : SqlValue(qint64(1'650'000'000))});
      return c.lastInsertRowId();
    });
  }
  void deleteInAccount(const QString& contentId) {
    sql([contentId](SqliteConnection& c) {
      c.execute(
          "INSERT INTO catalog_entry_model (entity, entry_key, hlc, op, data_json) VALUES ('media', ?, ?, "
          "'del', "
          "'{}')",
          {contentId, kReaddedStamp});
    });
  }
  // The result is dereferenced unchecked, so the query must return a row; an aggregate does, and
  // so does a plain select while the one song exists.
  qint64 count(const QString& query) {
    return sql([query](SqliteConnection& c) { return c.selectOne(query)->at(0).toInt(); });
  }
};

TEST(ReaddedFilesTest, AFileOfAKnownSongFindsIt) {
  struct Case {
    const char* name;
    bool sameContent;  // the file's SHA-256 is the song's content id
    bool hasFile;
    bool trashed;
    bool deletedInAccount;
    bool dropped;  // a drop import rather than a folder read
    // Follows sameContent in each case: a match by SHA-1 alone attaches nothing.
    bool attached;
    // Takes both a delete in the account and a drop; a folder read of the same deleted song
    // attaches the file but queues nothing.
    bool queuedForUpload;
  } cases[] = {
      {"account-only song, dropped", true, false, false, false, true, true, false},
      {"account-only song, read from a folder", true, false, false, false, false, true, false},
      {"deleted in the account, dropped", true, false, false, true, true, true, true},
      {"deleted in the account, read from a folder", true, false, false, true, false, true, false},
      {"in the cloud Trash, dropped", true, false, true, false, true, true, false},
      {"another version of the song", false, false, false, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaddedRig rig;
    const QByteArray bytes = downloadRigBytes(3000);
    const QString sha1 =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    // For another version the content id comes from different bytes while file_hash holds this
    // file's SHA-1, so the two hashes disagree about the song.
    const QString contentId = c.sameContent ? downloadRigSha256(bytes) : downloadRigSha256("other version");
    // Another version is known by its SHA-1 only.
    const qint64 songId =
        rig.addSong(contentId, c.sameContent ? "cid:" + contentId : sha1, c.hasFile, c.trashed);
    if (c.deletedInAccount) rig.deleteInAccount(contentId);
    const QString path = rig.writeFile("dropped.mp3", bytes);

    const QList<AdoptionResult> results =
        await(rig.adopter.adopt({FileCandidate{path, "dropped.mp3", std::nullopt}},
                                QDateTime::fromMSecsSinceEpoch(rig.clock.nowMs(), Qt::UTC), c.dropped));
    ASSERT_EQ(results.size(), 1);
    const AdoptedFile* adopted = adoptedFile(results[0]);
    EXPECT_EQ(adopted != nullptr, c.attached);
    if (adopted) {
      EXPECT_EQ(adopted->songId, songId);
    }
    EXPECT_EQ(rig.count("SELECT count(*) FROM song_model"), 1);  // no new song
    // No case starts with a file, so a 1 here is the adoption's work.
    EXPECT_EQ(rig.count("SELECT has_file FROM song_model"), c.attached ? 1 : 0);
    if (c.attached) {
      EXPECT_EQ(rig.count("SELECT size_bytes FROM song_model"), 3000);
      // Attaching the file also clears the offload time set by addSong.
      EXPECT_EQ(rig.count("SELECT count(*) FROM song_model WHERE offloaded_at IS NULL"), 1);
    }
    // A drop takes the song out of the cloud Trash, while a folder read would leave its trash time
    // in place.
    if (c.trashed) {
      EXPECT_EQ(rig.count("SELECT count(*) FROM song_model WHERE cloud_trashed_at IS NULL"),
                c.dropped ? 1 : 0);
    }

    const QList<TransferRow> uploads = await(rig.queue.loadTransferRows(TransferDirection::up));
    // Asserted rather than expected, since the lines below index the first row.
    ASSERT_EQ(uploads.size(), c.queuedForUpload ? 1 : 0);
    if (c.queuedForUpload) {
      EXPECT_EQ(uploads[0].contentId, contentId);
      // The upload carries the stamp of the very delete it overrides, not just a flag.
      EXPECT_EQ(uploads[0].releasedFor, kReaddedStamp);
      EXPECT_EQ(uploads[0].state, TransferState::waiting);
    }
  }
}

}  // namespace
