// Paints the notices strip and the cloud Trash page in the light and dark
// schemes, in English, German and Japanese. With VELODIA_SHOTS set it writes
// them there as PNGs to look at; without, it is skipped.

#include "app/messages/localization_scope.h"
#include "app/ui/notices/notice_sources.h"
#include "app/ui/notices/notices_panel.h"
#include "app/ui/settings/cloud_trash_page.h"
#include "kits/harbeck/hb_modal_layer.h"
#include "kits/harbeck/hb_toaster.h"
#include "kits/quillon/ql_app_theme.h"
#include "kits/quillon/ql_color_scheme.h"
#include "tests/support/await.h"
#include "tests/support/ui/kit_ui_rig.h"
#include "tests/support/ui/screen_schemes.h"

#include <QDateTime>
#include <QPainter>
#include <QVBoxLayout>

using namespace velodia;
using velodia::testing::click;
using velodia::testing::drainEvents;
using velodia::testing::findByKey;

namespace {

// Answers every request at once with true, zero or an empty list, so no card waits for anything.
// What a panel paints depends on `in` alone, which the test fills before it builds the panel.
class ShotNoticeSources : public NoticeSources {
 public:
  NoticeInputs in;
  NoticeInputs inputs() const override { return in; }
  Task<bool> accountBackupEnabled() override { return readyTask(true); }
  Task<int> keepHere(RemoteRemovalNotice) override { return readyTask(0); }
  Task<void> markRemovalSeen(RemoteRemovalNotice) override { return readyTask(); }
  Task<QStringList> requestTitles(QStringList) override { return readyTask(QStringList()); }
  Task<QStringList> contentIdsOfSongs(QList<qint64>) override { return readyTask(QStringList()); }
  Task<int> restoreInCloud(QStringList) override { return readyTask(0); }
  Task<int> approveRemoval(QStringList) override { return readyTask(0); }
  Task<int> keepInAccount(QList<qint64>) override { return readyTask(0); }
  Task<int> removeHere(QList<qint64>) override { return readyTask(0); }
  Task<int> deleteOld(ReplacedFiles) override { return readyTask(0); }
  Task<void> keepBoth(ReplacedFiles) override { return readyTask(); }
  Task<void> clearBackupDeletedElsewhere() override { return readyTask(); }
};

// currentList() hands out whatever `items` holds at the moment of the call. The test uses this to
// open the page twice on one object, first with three entries and then with none.
class ShotCloudTrash : public CloudTrashSources {
 public:
  QList<CloudTrashItem> items;
  void setWatched(bool) override {}
  std::optional<QList<CloudTrashItem>> currentList() const override { return items; }
  Task<QStringList> restoreCloudTrashEntries(QStringList) override { return readyTask(QStringList()); }
  Task<CloudTrashPurge> purgeCloudTrashItems(QStringList) override { return readyTask(CloudTrashPurge{}); }
  Task<QStringList> cloudTrashedContentIds() override { return readyTask(QStringList()); }
};

// The window's background behind the strip.
class ShotBackdrop : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    // The colour comes from the theme that applies to this widget, so the backdrop follows the
    // scheme set on the window and needs no colour of its own per pass.
    QPainter(this).fillRect(rect(), quillon::kitThemeOf(this).background.toQColor());
  }
};

class NoticeScreens : public velodia::testing::KitUiRig {
 protected:
  void SetUp() override {
    KitUiRig::SetUp();
    shots = qEnvironmentVariable("VELODIA_SHOTS");
    // The skip leaves before the window is resized or shown. GoogleTest still calls TearDown()
    // after a skip, so that method has to cope with an empty `shots` too.
    if (shots.isEmpty()) GTEST_SKIP() << "VELODIA_SHOTS not set";
    window()->resize(1000, 700);
    showWindow();
  }
  void TearDown() override {
    // A failed assertion in the test body can leave a page open. Layers already closed are passed
    // over, so none is popped twice.
    for (auto* layer : window()->findChildren<harbeck::HbModalLayer*>())
      if (!layer->isClosed()) layer->pop();
    drainEvents();
    // The dark pass comes last, so the light scheme is put back here. After a skip no scheme was
    // applied and there is nothing to undo.
    if (!shots.isEmpty()) applyScheme(false);
    KitUiRig::TearDown();
  }
  void applyScheme(bool dark) { velodia::testing::applyStandardScheme(window(), dark); }
  // Events are drained before and after the time step: first so that pending layout and show
  // events are handled, then so that whatever the step set off is done before the grab. The grab
  // holds `what` and its children only, not the rest of the window.
  void shoot(QWidget* what, const QString& name) {
    drainEvents();
    advance(600);
    drainEvents();
    what->grab().save(shots + "/" + name + ".png");
  }

  QString shots;
};

// The index follows the order of `kinds` in the test: 0 removed, 1 brake, 2 replaced, and 3 falls
// to the default branch, the budget. Each case fills just the one source its card needs, so no
// other notice competes with it.
NoticeInputs shotInputs(int which) {
  NoticeInputs in;
  in.signedIn = true;
  switch (which) {
    case 0: {
      RemoteRemovalNotice n;
      n.deviceName = QStringLiteral("Pixel 8");
      n.songIds = {1, 2, 3};
      n.noticeIds = {"a@1", "b@1", "c@1"};
      in.removals = {n};
      break;
    }
    case 1: in.deletes.brakeGroups = {BrakeGroup{QStringLiteral("iPad"), {"c1", "c2"}, {1, 2}}}; break;
    case 2: in.replaced = {{5}, {"a.flac"}}; break;
    default:
      in.status.waitKind = BackupWait::budget;
      in.status.resumeAt = QDateTime(QDate(2026, 12, 17), QTime(23, 30)).toMSecsSinceEpoch();
      break;
  }
  return in;
}

TEST_F(NoticeScreens, PaintsTheStripAndTheCloudTrashPage) {
  // The size of this list sets how many panels are stacked, and each index goes to shotInputs(). A
  // new kind needs a new case there, else it paints the budget card again.
  const QStringList kinds{"removed", "brake", "replaced", "budget"};
  for (const char* code : {"en", "de", "ja"}) {
    const QString language = QString::fromLatin1(code);
    LocalizationScope::install(window(), Locale{language, {}, {}});
    for (bool dark : {false, true}) {
      applyScheme(dark);
      const QString suffix = language + "-" + (dark ? "dark" : "light");
      // Nine in the morning of the day on which the budget case resumes at 23:30, so that card
      // speaks of a later time on the same day.
      clock.setNow(QDateTime(QDate(2026, 12, 17), QTime(9, 0)).toMSecsSinceEpoch());
      // The strip above a stand-in for the section content, each card in turn.
      auto* backdrop = new ShotBackdrop(window());
      backdrop->setGeometry(0, 0, 1000, 700);
      auto* v = new QVBoxLayout(backdrop);
      v->setContentsMargins(0, 0, 0, 0);
      QList<NoticesPanel*> panels;
      // The panels get raw pointers from `s.get()`. This list keeps the sources alive until the
      // end of the pass, after the backdrop and its panels are gone.
      QList<std::shared_ptr<ShotNoticeSources>> sources;
      for (int i = 0; i < kinds.size(); ++i) {
        auto s = std::make_shared<ShotNoticeSources>();
        s->in = shotInputs(i);
        sources.append(s);
        NoticesPanelServices services;
        services.sources = s.get();
        services.clock = &clock;
        auto* panel = new NoticesPanel(services, backdrop);
        v->addWidget(panel);
      }
      v->addStretch(1);
      backdrop->show();
      shoot(backdrop, "notices-" + suffix);
      // The narrowest centre the window leaves: the buttons wrap.
      backdrop->setGeometry(0, 0, 480, 700);
      shoot(backdrop, "notices-narrow-" + suffix);
      // Takes the four panels with it as its children, while their sources still exist, and clears
      // the window for the Trash page.
      delete backdrop;

      auto trash = std::make_shared<ShotCloudTrash>();
      const auto item = [](QString id, QString title, std::optional<QString> artist, int days, bool here) {
        CloudTrashItem i;
        i.contentId = id;
        i.title = title;
        i.artist = artist;
        i.daysLeft = days;
        i.hasFile = here;
        return i;
      };
      // Three different rows: one with a file and an artist, one with a title too long for a line,
      // and one with no artist and zero days left.
      trash->items = {item("c1", "Blue in Green", QString("Miles Davis"), 29, true),
                      item("c2",
                           "A very long title that goes on and on until it needs a second line to fit "
                           "in the row, and then some more words",
                           QString("Orchestra"), 12, false),
                      item("c3", "Untitled", std::nullopt, 0, false)};
      CloudTrashPage* page = nullptr;
      Task<void> open = openCloudTrashPage(window(), CloudTrashPageServices{trash, nullptr}, &page);
      drainEvents();
      // The page comes back through the third argument. Without it the click below would have no
      // row to find.
      ASSERT_TRUE(page);
      click(findByKey<QWidget>(page, "cloud-trash-row-c1"));
      shoot(window(), "cloud-trash-" + suffix);
      harbeck::HbModalLayer::topOf(window())->pop();
      drainEvents();
      // Emptied only after the first page is popped, so the second opening finds an empty list.
      trash->items = {};
      Task<void> empty = openCloudTrashPage(window(), CloudTrashPageServices{trash, nullptr}, &page);
      shoot(window(), "cloud-trash-empty-" + suffix);
      harbeck::HbModalLayer::topOf(window())->pop();
      drainEvents();
    }
  }
}

}  // namespace
