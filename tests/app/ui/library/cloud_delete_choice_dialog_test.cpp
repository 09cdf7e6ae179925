/*
 * Opens the dialog that asks where songs should be deleted, and checks its answers and its
 * wording. showCloudDeleteChoice returns a task that stays open while the dialog is up, so each
 * round starts it, drains events until the dialog can be found, acts on it and awaits the answer.
 * A choice button gives its own value, and closing the dialog in another way gives an empty
 * answer. The last test saves pictures instead of checking anything.
 */
#include "app/ui/library/cloud_delete_choice_dialog.h"
#include "app/messages/localization_scope.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_modal_layer.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/quillon/ql_color_scheme.h"
#include "tests/support/await.h"
#include "tests/support/ui/dialog_window_rig.h"
#include "tests/support/ui/kit_ui_rig.h"

#include <QTest>

using namespace velodia;
using velodia::testing::drainEvents;
using velodia::testing::findByKey;

namespace {

class CloudDeleteChoiceRig : public velodia::testing::DialogWindowRig {
 protected:
  // Collects the text blocks of the topmost modal layer, so a dialog must be open when this is
  // called.
  QStringList textsShown() {
    QStringList texts;
    for (auto* block : topLayer()->findChildren<harbeck::HbTextBlock*>()) texts << block->text();
    return texts;
  }
};

TEST_F(CloudDeleteChoiceRig, EachChoiceAnswersItselfAndClosingAnswersNothing) {
  using C = CloudDeleteChoice;
  struct Case {
    const char* key;  // pressed; none closes with Escape
    // Empty for the cancel button as well as for Escape: the caller can't tell the two apart.
    std::optional<C> answer;
  };
  const std::vector<Case> cases{{"cloud-delete-offload", C::offload},
                                {"cloud-delete-everywhere", C::everywhere},
                                {"cloud-delete-cancel", std::nullopt},
                                {nullptr, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key ? c.key : "Escape");
    // The task is kept, not awaited, as it can't finish before the dialog is answered. Awaiting it
    // here would leave no chance to press a button.
    Task<std::optional<C>> shown = showCloudDeleteChoice(window(), DeletePlan{{1}, {}, {}, {}});
    drainEvents();
    harbeck::HbModalLayer* layer = topLayer();
    ASSERT_NE(layer, nullptr);
    if (c.key) {
      velodia::testing::click(findByKey(layer, c.key));
    } else {
      auto* dialog = findByKey<harbeck::HbDialog>(layer, "cloud-delete-dialog");
      ASSERT_NE(dialog, nullptr);
      // The key goes straight to the dialog, so the result does not depend on which widget has the
      // focus.
      QTest::keyClick(dialog, Qt::Key_Escape);
    }
    EXPECT_EQ(velodia::testing::await(shown), c.answer);
    // What the closing left in the event queue is done before the next round opens a dialog in the
    // same window.
    drainEvents();
  }
}

// The title adds up the lists of the plan: 2 + 1 = 3 in the first case and 1 + 2 = 3 in the
// second. The note comes with songs in the third list and gives the sizes of the first and third,
// here 1 and 2.
TEST_F(CloudDeleteChoiceRig, TitleAndNoteCountTheSongs) {
  struct Case {
    DeletePlan plan;
    QString title;
    std::optional<QString> note;
  };
  const std::vector<Case> cases{
      {{{1, 2}, {3}, {}, {}}, "Remove 3 songs?", std::nullopt},
      {{{1}, {}, {2, 3}, {}},
       "Remove 3 songs?",
       "1 in the cloud · 2 only on this computer: their files go to the Trash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    Task<std::optional<CloudDeleteChoice>> shown = showCloudDeleteChoice(window(), c.plan);
    drainEvents();
    auto* dialog = findByKey<harbeck::HbDialog>(topLayer(), "cloud-delete-dialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->config().title, c.title);
    const QStringList texts = textsShown();
    // One line covers both cases: a text that is expected must be among the blocks, and with no
    // note expected the plain "1 in the cloud" must not be.
    EXPECT_EQ(texts.contains(c.note.value_or("1 in the cloud")), c.note.has_value());
    EXPECT_TRUE(texts.contains("The file goes to the Trash. The song stays in your library, in the cloud."));
    EXPECT_TRUE(
        texts.contains("It leaves all your devices and goes to the cloud Trash for 30 days. Here, the "
                       "file goes to the Trash."));
    EXPECT_EQ(findByKey<harbeck::HbButton>(dialog, "cloud-delete-offload")->label(),
              "Remove from this computer");
    EXPECT_EQ(findByKey<harbeck::HbButton>(dialog, "cloud-delete-everywhere")->label(), "Delete everywhere");
    // Taking the layer away without a choice also finishes the task, with an empty answer.
    topLayer()->pop();
    EXPECT_EQ(velodia::testing::await(shown), std::nullopt);
    drainEvents();
  }
}

// Not a check: with VELODIA_SHOTS set, paints the choice with its note in the
// light and dark schemes, for a person to look at.
TEST_F(CloudDeleteChoiceRig, PaintsTheChoiceWhenAsked) {
  const QString out = qEnvironmentVariable("VELODIA_SHOTS");
  // The skip leaves the test at once, so no dialog is opened in an ordinary run.
  if (out.isEmpty()) GTEST_SKIP() << "VELODIA_SHOTS names no folder";
  const std::vector<std::pair<QString, const quillon::QlColorScheme*>> schemes{
      {"light", &quillon::standardLightScheme()}, {"dark", &quillon::standardDarkScheme()}};
  for (const auto& [name, scheme] : schemes) {
    // The scheme is copied because the shared pointer must own what it holds, while the standard
    // schemes are returned by reference.
    quillon::setSchemeOf(window(), std::make_shared<const quillon::QlColorScheme>(*scheme));
    // The window's own background, as the library window paints it.
    QPalette palette = window()->palette();
    palette.setColor(QPalette::Window, scheme->background.toQColor());
    window()->setPalette(palette);
    window()->setAutoFillBackground(true);
    Task<std::optional<CloudDeleteChoice>> shown =
        showCloudDeleteChoice(window(), DeletePlan{{1}, {}, {2, 3}, {}});
    drainEvents();
    // Time moves on and events run before the grab, so that the picture does not catch the dialog
    // on its way in.
    advance(1000);
    QCoreApplication::processEvents();
    window()->grab().save(QString("%1/cloud-delete-choice-%2.png").arg(out, name));
    // Each round closes its dialog and awaits the task, so the dark picture does not have the
    // light round's dialog beneath it.
    topLayer()->pop();
    velodia::testing::await(shown);
    drainEvents();
  }
}

}  // namespace
