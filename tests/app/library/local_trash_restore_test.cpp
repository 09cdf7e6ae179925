/*
 * Brings songs back by two routes: receipts restored after they have settled, and an undo holder
 * that reports to a window. On the first route a real FileAdopter takes the returned files in,
 * hashing them through a second host channel and storing songs in memory. On the second,
 * LocalTrashUndo numbers each kept move, undoes it once and tells the result by toasts. Both
 * routes start from a move made with the shared fixture.
 */
#include <gtest/gtest.h>
#include "app/library/action_window.h"
#include "app/library/artwork_store.h"
#include "app/library/file_adopter.h"
#include "app/library/local_trash_undo.h"
#include "app/library/media_hasher.h"
#include "app/messages/app_localizations.h"
#include "app/messages/velodia_core_localizations.h"
#include "host/channels/hash_channel.h"
#include "tests/app/library/id3_builder.h"
#include "tests/app/library/local_trash_fixture.h"
#include "tests/app/library/memory_adoption_store.h"

namespace vt = velodia::testing;
using velodia::LibraryToastKind;
using velodia::LibraryTrashReceiptRow;
using velodia::TrashOutcome;

namespace {

// Answers yes to both kinds of dialog and records toasts in order, without their action. The
// catalogues are English, which the expected texts rely on.
class ToastWindow : public velodia::ActionWindow {
 public:
  bool shownFlag = true;
  QList<QPair<QString, LibraryToastKind>> toasts;
  std::unique_ptr<velodia::AppLocalizations> catalogue = velodia::lookupAppLocalizations({"en"});
  bool isShown() const override { return shownFlag; }
  std::unique_ptr<velodia::VelodiaCoreLocalizations> core = velodia::lookupVelodiaCoreLocalizations({"en"});
  const velodia::AppLocalizations& texts() const override { return *catalogue; }
  const velodia::VelodiaCoreLocalizations& coreTexts() const override { return *core; }
  velodia::Task<bool> confirmDestructiveDialog(QString, QString, QString) override {
    return velodia::readyTask(true);
  }
  void showToast(const QString& text, LibraryToastKind kind, const QString&, std::function<void()>) override {
    toasts.append({text, kind});
  }
  velodia::Task<bool> confirmDialog(QString, QString, QString) override { return velodia::readyTask(true); }
};

struct LocalTrashRestoreTest : vt::LocalTrashFixture {
  velodia::MediaHasher hasher{hub.app()};
  std::unique_ptr<velodia::ArtworkStore> artwork;
  vt::MemoryAdoptionStore adoptionStore;
  std::unique_ptr<velodia::FileAdopter> fileAdopter;

  // Called from SetUp() while LocalTrash is being built, so the hash channel is in place before a
  // file can be adopted. The fixture keeps ownership of the adopter; TearDown() drops the Trash
  // before these members go.
  velodia::FileAdopter* adopter() override {
    velodia::host::installChannel(hub.host(), "velodia/hash", std::make_shared<velodia::host::HashChannel>());
    artwork = std::make_unique<velodia::ArtworkStore>(dir.filePath("artwork"));
    fileAdopter = std::make_unique<velodia::FileAdopter>(&hasher, artwork.get(), &adoptionStore);
    return fileAdopter.get();
  }
  void makeAudio(const QString& path) {
    // QFile::copy() does not overwrite, and addSong() has already put a text file at this path.
    QFile::remove(path);
    ASSERT_TRUE(QFile::copy(vt::audioFixture("tone.mp3"), path));
  }
};

TEST_F(LocalTrashRestoreTest, RestoredReceiptsAreAdoptedWithTheOriginOfTheirRoot) {
  // The index says downloaded, yet the file comes back as dropped: the new origin follows the kind
  // of root, not the old row.
  const qint64 dropped = addSong("app", {"dropped.mp3"}, "downloaded");
  const qint64 marked = addSong("r1", {"marked.mp3"});
  makeAudio(appFolder + "/dropped.mp3");
  makeAudio(music + "/marked.mp3");
  QFile marker(music + "/marked.mp3");
  ASSERT_TRUE(marker.open(QIODevice::Append));
  // Both files are copies of tone.mp3; the extra byte gives them different hashes, so they count
  // as two songs in the adoption store.
  marker.write("x");  // other content than the first
  marker.close();
  const TrashOutcome outcome = vt::await(trash->moveSongsToSystemTrash({dropped, marked}));
  // After this an undo would no longer work, but restoreTrashReceipts() accepts settled receipts.
  passSettleDelay();
  ASSERT_TRUE(fileRows().isEmpty());

  EXPECT_EQ(vt::await(trash->restoreTrashReceipts(outcome.receiptIds)), 2);
  QMap<QString, QString> origins;
  for (const velodia::LibraryFileRow& row : fileRows())
    origins.insert(row.rootId + ":" + row.relativePath, row.origin);
  EXPECT_EQ(origins, (QMap<QString, QString>{{"app:dropped.mp3", "dropped"}, {"r1:marked.mp3", "folder"}}));
  for (const LibraryTrashReceiptRow& r : receipts()) EXPECT_EQ(r.state, "restored");
  EXPECT_EQ(adoptionStore.songs.size(), 2);
  // Restored receipts are not restored twice.
  EXPECT_EQ(vt::await(trash->restoreTrashReceipts(outcome.receiptIds)), 0);
}

TEST_F(LocalTrashRestoreTest, TheUndoHolderKeepsTheLastMoveForFiveSeconds) {
  int counter = 6;
  // The counter is raised before it is returned, so the first kept move gets 7 and the second gets
  // 8.
  velodia::LocalTrashUndo undo(trash.get(), &clock, [&] { return ++counter; });
  const qint64 a = addSong("r1", {"a.mp3"});
  const qint64 b = addSong("r1", {"b.mp3", "b2.mp3"});
  undo.keep(vt::await(trash->moveSongsToSystemTrash({a, b})));
  EXPECT_EQ(undo.undoNumber(), 7);
  // b2.mp3 cannot come back: something else is at its place now.
  QFile f(music + "/b2.mp3");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();

  auto window = std::make_shared<ToastWindow>();
  vt::await(undo.undoLastTrash(window));
  // Of three moved files a.mp3 and b.mp3 return, one for each song, and b2.mp3 is the one reported
  // as still in the Trash.
  EXPECT_EQ(window->toasts, (QList<QPair<QString, LibraryToastKind>>{
                                {"2 songs came back", LibraryToastKind::success},
                                {"1 file didn't come back: it's in the Trash.", LibraryToastKind::error}}));
  // The undo uses up the kept move even though one file stayed behind.
  EXPECT_EQ(undo.undoNumber(), std::nullopt);
  EXPECT_FALSE(undo.lastOutcome());

  // A later move is forgotten after five seconds.
  const qint64 c = addSong("r1", {"c.mp3"});
  undo.keep(vt::await(trash->moveSongsToSystemTrash({c})));
  EXPECT_EQ(undo.undoNumber(), 8);
  passSettleDelay();
  EXPECT_EQ(undo.undoNumber(), std::nullopt);
  window->toasts.clear();
  // With no move kept, the call ends without a toast.
  vt::await(undo.undoLastTrash(window));
  EXPECT_TRUE(window->toasts.isEmpty());
}

}  // namespace
