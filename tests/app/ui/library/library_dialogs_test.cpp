/*
 * Drives the playlist name dialog and the song edit form with key events and clicks, then reads
 * the result from the task that opening the dialog returned. A test opens a dialog, drains the
 * event loop, types or clicks, and then awaits the answer or checks that it is still pending.
 * Widgets are looked up in the top modal layer, so the same helpers reach whichever dialog is in
 * front. The song tests hold each write open, which lets them decide when a save succeeds or fails
 * and what the user does in the meantime.
 */
#include "app/core/log.h"
#include "app/ui/library/playlist_name_dialog.h"
#include "app/ui/library/song_edit_form.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_modal_layer.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/harbeck/hb_text_field.h"
#include "kits/quillon/ql_motion.h"
#include "tests/support/await.h"
#include "tests/support/ui/dialog_window_rig.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

using namespace velodia;
using velodia::testing::click;
using velodia::testing::drainEvents;
using velodia::testing::findByKey;
using velodia::testing::key;

namespace {

// Nothing is cached: each call searches again, so the helpers keep working after one dialog closes
// and another opens in the same test.
class DialogsRig : public velodia::testing::DialogWindowRig {
 protected:
  // Closed layers go on a later turn: look in the open one on top.
  harbeck::HbTextField* field(const QString& k) { return findByKey<harbeck::HbTextField>(topLayer(), k); }
  harbeck::HbButton* button(const QString& k) { return findByKey<harbeck::HbButton>(topLayer(), k); }
  // Types as the user does: the line edit has focus and gets the keys.
  void type(const QString& k, const QString& text) {
    QLineEdit* edit = field(k)->lineEdit();
    // With the default focus reason QLineEdit does not select its text, so characters go in at the
    // cursor: "s" turns "Band" into "Bands".
    edit->setFocus();
    // One key event per character, so letters outside ASCII type too.
    for (const QChar c : text) {
      // QLineEdit inserts the text of the event, so the key code can stay 0.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(edit, &press);
    }
  }
  void erase(const QString& k, int count = 1) {
    for (int i = 0; i < count; ++i) QTest::keyClick(field(k)->lineEdit(), Qt::Key_Backspace);
  }
  // No error becomes a null QString, which compares equal to "", so tests write "" for "no error
  // shown".
  QString errorOf(const QString& k) { return field(k)->errorText().value_or(QString()); }
  harbeck::HbButton* labelled(QWidget* root, const QString& label) {
    for (auto* b : root->findChildren<harbeck::HbButton*>())
      if (b->label() == label) return b;
    // gtest's fatal assertions need a function returning void, hence the non-fatal failure here.
    ADD_FAILURE() << "no button " << label.toStdString();
    return nullptr;
  }
  // Searches the whole window, not only the top layer, so a message behind an open question is
  // found too. Hidden blocks do not count.
  bool shows(const QString& text) {
    for (auto* t : window()->findChildren<harbeck::HbTextBlock*>())
      if (t->isVisible() && t->text() == text) return true;
    return false;
  }
};

// ---- playlist name

class PlaylistNameDialogTest : public DialogsRig {
 protected:
  Task<std::optional<QString>> open(QString initial = {}, std::optional<QString> key = std::nullopt) {
    // The taken names are given in lower case and without accents, and typed names are matched in
    // that form: "Café" collides with "cafe".
    auto task = showPlaylistNameDialog(window(), {"rock", "cafe"}, initial, key);
    drainEvents();
    return task;
  }
};

TEST_F(PlaylistNameDialogTest, ANewNameStartsEmptyAndShowsTheEmptyErrorOnlyAfterTyping) {
  auto answer = open();
  EXPECT_TRUE(shows("New playlist"));
  EXPECT_EQ(button("playlist-name-confirm")->label(), "Create");
  EXPECT_TRUE(field("playlist-name-field")->lineEdit()->hasFocus());
  EXPECT_EQ(errorOf("playlist-name-field"), "");
  EXPECT_FALSE(button("playlist-name-confirm")->isActionEnabled());

  type("playlist-name-field", "a");
  EXPECT_TRUE(button("playlist-name-confirm")->isActionEnabled());
  erase("playlist-name-field");
  // The field is as empty as when it opened, yet now the error shows: it depends on an edit having
  // happened, not on the value alone.
  EXPECT_EQ(errorOf("playlist-name-field"), "Give the playlist a name.");
  EXPECT_FALSE(button("playlist-name-confirm")->isActionEnabled());
  // Enter with an invalid name keeps the dialog open.
  QTest::keyClick(field("playlist-name-field")->lineEdit(), Qt::Key_Return);
  // Lets any close that Enter had started finish first, so that isDone() below would see it.
  drainEvents();
  EXPECT_FALSE(answer.isDone());
}

TEST_F(PlaylistNameDialogTest, ErrorsFollowTheRulesAsTyped) {
  auto answer = open();
  // Blanks alone count as empty, 60 characters is the longest name accepted and 61 the first
  // refused.
  const struct {
    QString text;
    QString error;
  } cases[] = {
      {"   ", "Give the playlist a name."},
      {QString(60, 'x'), ""},
      {QString(61, 'x'), "Use up to 60 characters."},
      {"Rock", "There’s already a playlist with this name."},
      {"Café", "There’s already a playlist with this name."},
      {"Jazz", ""},
  };
  for (const auto& c : cases) {
    // Typing adds to what is there, so without this the 61 x's would land behind the 60 of the
    // case before.
    field("playlist-name-field")->lineEdit()->clear();
    type("playlist-name-field", c.text);
    EXPECT_EQ(errorOf("playlist-name-field"), c.error) << c.text.toStdString();
    // Holds because every case types something; a freshly opened dialog shows no error and still
    // has the button off.
    EXPECT_EQ(button("playlist-name-confirm")->isActionEnabled(), c.error.isEmpty()) << c.text.toStdString();
  }
}

TEST_F(PlaylistNameDialogTest, EnterAnswersTheTrimmedName) {
  auto answer = open();
  type("playlist-name-field", "  Road trip  ");
  QTest::keyClick(field("playlist-name-field")->lineEdit(), Qt::Key_Return);
  // Only the outer spaces go; the one between the words stays.
  EXPECT_EQ(velodia::testing::await(answer), std::optional<QString>("Road trip"));
}

TEST_F(PlaylistNameDialogTest, RenamingSelectsTheNameAndAcceptsItsOwnKey) {
  // The second argument is the playlist's own key. Without it "Rock" would be refused as taken, as
  // in the rules test above.
  auto answer = open("rock", QString("rock"));
  EXPECT_TRUE(shows("Rename playlist"));
  EXPECT_EQ(button("playlist-name-confirm")->label(), "Save");
  EXPECT_EQ(field("playlist-name-field")->lineEdit()->selectedText(), "rock");
  // Typing replaces the selected name.
  QTest::keyClicks(field("playlist-name-field")->lineEdit(), "Rock");
  EXPECT_EQ(field("playlist-name-field")->text(), "Rock");
  EXPECT_EQ(errorOf("playlist-name-field"), "");
  click(button("playlist-name-confirm"));
  EXPECT_EQ(velodia::testing::await(answer), std::optional<QString>("Rock"));
}

TEST_F(PlaylistNameDialogTest, CancelEscapeAndTheBarrierCloseWithoutAName) {
  for (int way = 0; way < 3; ++way) {
    auto answer = open();
    type("playlist-name-field", "Jazz");
    if (way == 0) click(button("playlist-name-cancel"));
    if (way == 1) key(Qt::Key_Escape);
    // A point near the corner of the layer, outside the dialog, so the click lands on the barrier.
    if (way == 2) click(topLayer(), QPoint(4, 4));
    EXPECT_EQ(velodia::testing::await(answer), std::nullopt) << way;
    // The closed layer leaves on a later turn; draining lets it go before the next round opens its
    // dialog.
    drainEvents();
  }
}

TEST_F(PlaylistNameDialogTest, WithReducedMotionTheDialogIsInPlaceAtOnce) {
  quillon::setAnimationsOff(true);
  harbeck::HbDialog* dialog = nullptr;
  // Called directly because open() drains events, and here no turn of the loop may pass between
  // showing the dialog and measuring it.
  auto answer = showPlaylistNameDialog(window(), {}, {}, std::nullopt, &dialog);
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->geometry(), topLayer()->contentRectFor(topLayer()->size()));
  quillon::setAnimationsOff(false);
}

// ---- song edit

class SongEditFaultError : public std::runtime_error {
 public:
  SongEditFaultError() : std::runtime_error("disk I/O error") {}
};

// Opens the form on a stored song with a write function that records its arguments and then stays
// pending until the test settles it.
class SongEditFormTest : public DialogsRig {
 protected:
  void SetUp() override {
    DialogsRig::SetUp();
    song.id = 7;
    song.title = "Lullaby";
    song.artist = "Band";
    song.album = "Night";
    song.year = 1999;
    song.trackNumber = 3;
    setLogSink([this](const QString& line) { logged << line; });
  }
  void TearDown() override {
    // The sink captures this fixture, so it is removed before the fixture goes away.
    setLogSink({});
    DialogsRig::TearDown();
  }
  Task<bool> open(harbeck::HbDialog** dialog = nullptr) {
    auto task = showSongEditDialog(
        window(), song,
        [this](qint64 id, TagEdit edit) -> Task<void> {
          // Recorded before the outcome is known, so failed attempts count in writes as well.
          writes.emplace_back(id, edit);
          // Replaces the source of the previous attempt, giving a retry its own pending task.
          // Until the first save there is no source, so a test must save and drain before it
          // settles one.
          held.emplace();
          return held->task();
        },
        dialog);
    drainEvents();
    return task;
  }

  // A test that needs other stored values changes this before open().
  Song song;
  std::vector<std::pair<qint64, TagEdit>> writes;
  std::optional<TaskSource<void>> held;
  QStringList logged;
};

TEST_F(SongEditFormTest, ClosingUntouchedAnswersFalseAtOnce) {
  auto answer = open();
  EXPECT_TRUE(field("song-edit-title")->lineEdit()->hasFocus());
  EXPECT_FALSE(button("song-edit-save")->isActionEnabled());
  key(Qt::Key_Escape);
  // False means nothing was saved; the form answers true after a successful write.
  EXPECT_FALSE(velodia::testing::await(answer));
}

TEST_F(SongEditFormTest, NumericFieldsTakeFourDigitsAtMost) {
  auto answer = open();
  field("song-edit-year")->lineEdit()->clear();
  // The letter is dropped, 2, 0, 2 and 4 fill the four places, and the final 5 no longer fits.
  type("song-edit-year", "20a245");
  EXPECT_EQ(field("song-edit-year")->text(), "2024");
  field("song-edit-track")->lineEdit()->clear();
  // Four digits fit the field but 1000 is over the limit of 999; erasing the last digit leaves
  // 100, which is valid.
  type("song-edit-track", "1000");
  EXPECT_EQ(errorOf("song-edit-track"), "Use a number from 1 to 999.");
  EXPECT_FALSE(button("song-edit-save")->isActionEnabled());
  erase("song-edit-track");
  EXPECT_EQ(errorOf("song-edit-track"), "");
  EXPECT_TRUE(button("song-edit-save")->isActionEnabled());
}

TEST_F(SongEditFormTest, EscapeAfterAChangeAsksAndKeepEditingKeepsTheText) {
  auto answer = open();
  type("song-edit-artist", "s");
  key(Qt::Key_Escape);
  drainEvents();
  EXPECT_TRUE(shows("Leave without saving?"));
  // The question has a layer of its own on top of the form, and its button is found by label. Once
  // it has closed, field() reaches the form again.
  click(labelled(topLayer(), "Keep Editing"));
  drainEvents();
  EXPECT_FALSE(answer.isDone());
  EXPECT_EQ(field("song-edit-artist")->text(), "Bands");
  // The barrier of the form itself never closes it.
  click(topLayer(), QPoint(4, 4));
  drainEvents();
  EXPECT_FALSE(answer.isDone());
  // Changed back (spaces around count as unchanged): closes unasked.
  erase("song-edit-artist");
  // "Bands" has become "Band" and now "Band ", which equals the stored artist once trimmed.
  type("song-edit-artist", " ");
  EXPECT_FALSE(button("song-edit-save")->isActionEnabled());
  click(button("song-edit-cancel"));
  EXPECT_FALSE(velodia::testing::await(answer));
}

TEST_F(SongEditFormTest, AFailedSaveKeepsEveryValueAndTriesAgain) {
  auto answer = open();
  field("song-edit-album")->lineEdit()->clear();
  type("song-edit-album", "  ");
  type("song-edit-genre", "Jazz ");
  QTest::keyClick(field("song-edit-genre")->lineEdit(), Qt::Key_Return);
  drainEvents();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].first, 7);
  EXPECT_EQ(writes[0].second.title, "Lullaby");
  // Two blanks trim to nothing, so the stored album "Night" is cleared rather than replaced by
  // spaces.
  EXPECT_EQ(writes[0].second.album, std::nullopt);
  EXPECT_EQ(writes[0].second.genre, "Jazz");
  EXPECT_EQ(writes[0].second.year, 1999);
  // Save stays off while a write is pending, so a second one cannot start beside it.
  EXPECT_FALSE(button("song-edit-save")->isActionEnabled());

  held->setException(SongEditFaultError());
  drainEvents();
  EXPECT_FALSE(answer.isDone());
  EXPECT_TRUE(shows("Couldn’t save. Try again."));
  // The fields keep the text as typed, spaces included, not the trimmed values that were sent to
  // the write.
  EXPECT_EQ(field("song-edit-album")->text(), "  ");
  EXPECT_EQ(field("song-edit-genre")->text(), "Jazz ");
  EXPECT_EQ(field("song-edit-title")->text(), "Lullaby");
  EXPECT_EQ(logged.filter("editar: não deu para salvar (").size(), 1);
  ASSERT_TRUE(button("song-edit-save")->isActionEnabled());
  click(button("song-edit-save"));
  drainEvents();
  EXPECT_EQ(writes.size(), 2u);
  // The old failure message goes as soon as the retry starts, while the second write is still
  // pending.
  EXPECT_FALSE(shows("Couldn’t save. Try again."));
}

// A close asked for while the write runs must not drop the form: a failure
// would then be shown nowhere.
TEST_F(SongEditFormTest, CloseRequestsWaitForTheSaveWhichClosesTheFormItself) {
  auto answer = open();
  type("song-edit-title", " II");
  click(button("song-edit-save"));
  drainEvents();
  // Neither request closes the form or asks anything yet, since the outcome of the write decides
  // what happens to them.
  key(Qt::Key_Escape);
  click(button("song-edit-cancel"));
  drainEvents();
  EXPECT_FALSE(answer.isDone());
  EXPECT_FALSE(shows("Leave without saving?"));

  // Failed: the held request comes back as the question, the failure behind it.
  held->setException(SongEditFaultError());
  drainEvents();
  EXPECT_FALSE(answer.isDone());
  EXPECT_TRUE(shows("Couldn’t save. Try again."));
  EXPECT_TRUE(shows("Leave without saving?"));
  click(labelled(topLayer(), "Keep Editing"));
  drainEvents();
  EXPECT_EQ(field("song-edit-title")->text(), "Lullaby II");

  click(button("song-edit-save"));
  drainEvents();
  // Asks to close during the retry too. This time the write succeeds, so the request is dropped
  // without a question and the answer is true.
  key(Qt::Key_Escape);
  held->setValue();
  EXPECT_TRUE(velodia::testing::await(answer));
  EXPECT_EQ(writes.back().second.title, "Lullaby II");
  EXPECT_FALSE(shows("Leave without saving?"));
}

TEST_F(SongEditFormTest, ABlankStoredTitleShowsItsErrorAtOnce) {
  song.title = "   ";
  auto answer = open();
  // Shown without any typing, unlike the new playlist dialog, which waits for the first edit.
  EXPECT_EQ(errorOf("song-edit-title"), "Give the song a title.");
  type("song-edit-year", "");
  // This makes the form changed, but the blank title alone is enough to keep Save off.
  type("song-edit-genre", "Pop");
  EXPECT_FALSE(button("song-edit-save")->isActionEnabled());
  // Goes in behind the three stored blanks; "   Tune" is no longer blank, so the title is valid.
  type("song-edit-title", "Tune");
  EXPECT_TRUE(button("song-edit-save")->isActionEnabled());
}

}  // namespace
