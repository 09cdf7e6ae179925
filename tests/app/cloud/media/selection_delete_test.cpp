#include "app/cloud/media/selection_delete.h"

#include "app/cloud/sync/hybrid_clock.h"

#include "app/library/action_window.h"
#include "app/messages/app_localizations.h"
#include "app/messages/velodia_core_localizations.h"
#include "tests/support/await.h"

#include <gtest/gtest.h>

using namespace velodia;

namespace {

const QString kSelectionDevice = QString(32, QLatin1Char('d'));

QString selectionContentId(int n) {
  return QStringLiteral("%1").arg(n, 64, 16, QLatin1Char('0'));
}
QString selectionSha(int n) {
  return QStringLiteral("%1").arg(n, 40, 16, QLatin1Char('a'));
}

CatalogEntry selectionMedia(int n, std::optional<qint64> trashedAt = std::nullopt) {
  MediaEntry m;
  m.contentId = selectionContentId(n);
  m.format = "mp3";
  m.mime = "audio/mpeg";
  m.name = QStringLiteral("song%1.mp3").arg(n);
  m.size = 100;
  m.sha1 = selectionSha(n);
  m.tags.title = QStringLiteral("Song %1").arg(n);
  m.addedAt = 1'600'000'000'000;
  m.trashedAt = trashedAt;
  return putEntry(encodeMediaEntry(m), "media", formatHlc({1'600'000'000'000, 0, kSelectionDevice}),
                  selectionContentId(n));
}

// Songs 1 and 2 live in the account, 3 is in the cloud Trash, 4 was deleted,
// 5 is a put whose data is no media entry.
Catalog selectionCatalog() {
  return catalogFromEntries(
      {selectionMedia(1), selectionMedia(2), selectionMedia(3, 1'650'000'000'000),
       delEntry("media", formatHlc({1'600'000'000'000, 1, kSelectionDevice}), selectionContentId(4)),
       putEntry(QJsonObject{{"kind", "video"}}, "media", formatHlc({1'600'000'000'000, 2, kSelectionDevice}),
                selectionContentId(5))});
}

SelectionDeleteInput linked(qint64 id, int media, bool hasFile) {
  return SelectionDeleteInput{id, selectionContentId(media), hasFile, selectionSha(media)};
}
SelectionDeleteInput unlinked(qint64 id, QString hash) {
  return SelectionDeleteInput{id, std::nullopt, true, std::move(hash)};
}

}  // namespace

TEST(SelectionDeletePlan, SortsEachSongByWhereItLives) {
  struct Case {
    const char* name;
    QList<SelectionDeleteInput> inputs;
    DeletePlan plan;
  };
  const std::vector<Case> cases{
      {"in the account, here and not here", {linked(1, 1, true), linked(2, 2, false)}, {{1}, {2}, {}, {}}},
      {"in the cloud Trash, with a file", {linked(3, 3, true)}, {{}, {}, {3}, {}}},
      {"in the cloud Trash, without a file", {linked(3, 3, false)}, {}},
      {"a deleted entry", {linked(4, 4, true), linked(5, 4, false)}, {{}, {}, {4}, {}}},
      {"no entry at all", {linked(6, 9, true)}, {{}, {}, {6}, {}}},
      {"a put the catalogue cannot read as media", {linked(7, 5, true)}, {{7}, {}, {}, {}}},
      {"unlinked, the same file is in the account", {unlinked(8, selectionSha(2))}, {{}, {}, {}, {8}}},
      {"unlinked, the hash in upper case", {unlinked(8, selectionSha(2).toUpper())}, {{}, {}, {}, {8}}},
      {"unlinked, the same file is in the cloud Trash", {unlinked(9, selectionSha(3))}, {{}, {}, {9}, {}}},
      {"unlinked, unknown file", {unlinked(10, selectionSha(7))}, {{}, {}, {10}, {}}},
      {"unlinked without a hash", {unlinked(11, QString())}, {{}, {}, {11}, {}}},
      {"mixed, in selection order",
       {unlinked(20, "0"), linked(21, 2, true), unlinked(22, selectionSha(1)), linked(23, 1, true),
        linked(24, 3, true), linked(25, 1, false)},
       {{21, 23}, {25}, {20, 24}, {22}}},
  };
  const Catalog catalog = selectionCatalog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(planSelectionDelete(c.inputs, catalog), c.plan);
  }
}

TEST(SelectionDeletePlan, SongsInTheAccountComeHereFirst) {
  EXPECT_EQ(songsInAccount(DeletePlan{{3, 1}, {2}, {4}, {5}}), (QList<qint64>{3, 1, 2}));
  EXPECT_TRUE(songsInAccount(DeletePlan{{}, {}, {4}, {5}}).isEmpty());
}

TEST(SelectionDeletePlan, ChoiceTitleCountsEverySongAndTheNoteOnlyWhenSomeAreOnlyHere) {
  struct Case {
    DeletePlan plan;
    CloudDeleteChoiceTexts texts;
  };
  const std::vector<Case> cases{
      {{{1}, {}, {}, {}}, {"Remove 1 song?", std::nullopt}},
      {{{1}, {2, 3}, {}, {9}}, {"Remove 3 songs?", std::nullopt}},
      {{{1}, {}, {2, 3}, {}},
       {"Remove 3 songs?", QString("1 in the cloud · 2 only on this computer: their files go to the Trash")}},
      {{{}, {1}, {2}, {}},
       {"Remove 2 songs?", QString("1 in the cloud · 1 only on this computer: its file goes to "
                                   "the Trash")}},
      {{}, {"Remove?", std::nullopt}},
  };
  const auto app = lookupAppLocalizations(Locale{"en", {}, {}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texts.title.toStdString());
    EXPECT_EQ(cloudDeleteChoiceTexts(c.plan, *app), c.texts);
  }
}

namespace {

// The window the flow reports to.
class SelectionDeleteWindow : public ActionWindow {
 public:
  bool shown = true;
  QStringList toasts;
  std::unique_ptr<AppLocalizations> app = lookupAppLocalizations(Locale{"en", {}, {}});
  std::unique_ptr<VelodiaCoreLocalizations> core = lookupVelodiaCoreLocalizations(Locale{"en", {}, {}});

  bool isShown() const override { return shown; }
  const AppLocalizations& texts() const override { return *app; }
  const VelodiaCoreLocalizations& coreTexts() const override { return *core; }
  void showToast(const QString& text, LibraryToastKind kind, const QString&, std::function<void()>) override {
    toasts << (kind == LibraryToastKind::info ? "info: " : "other: ") + text;
  }
  Task<bool> confirmDialog(QString, QString, QString) override { return readyTask(false); }
  Task<bool> confirmDestructiveDialog(QString, QString, QString) override { return readyTask(false); }
};

// What the flow handed on, one line per step.
struct SelectionDeleteRecorder {
  QStringList steps;
  std::optional<CloudDeleteChoice> answer;
  std::optional<TaskSource<std::optional<CloudDeleteChoice>>> held;  // set: the choice waits
  bool holdChoice = false;
  std::function<void()> onChoice;

  static QString ids(const QList<qint64>& list) {
    QStringList out;
    for (qint64 id : list) out << QString::number(id);
    return out.join(',');
  }

  static QList<qint64> idsOf(const SongList& songs) {
    QList<qint64> list;
    for (const SongPtr& s : songs) list << s->id;
    return list;
  }

  SelectionDeletePorts ports() {
    SelectionDeletePorts p;
    p.catalog = [] { return selectionCatalog(); };
    p.showChoice = [this](std::shared_ptr<ActionWindow>, DeletePlan plan) {
      steps << "choice " + ids(plan.inAccountHere) + "/" + ids(plan.onlyInAccount) + "/" +
                   ids(plan.localOnly);
      if (onChoice) onChoice();
      if (holdChoice) {
        held.emplace();
        return held->task();
      }
      return readyTask(answer);
    };
    p.deleteEverywhere = [this](std::shared_ptr<ActionWindow>, DeletePlan plan) {
      steps << "everywhere " + ids(songsInAccount(plan)) + "/" + ids(plan.localOnly);
      return readyTask();
    };
    p.offloadSongs = [this](std::shared_ptr<ActionWindow>, SongList songs) {
      steps << "offload " + ids(idsOf(songs));
      return readyTask();
    };
    p.removeToTrash = [this](std::shared_ptr<ActionWindow>, SongList songs) {
      steps << "trash " + ids(idsOf(songs));
      return readyTask();
    };
    return p;
  }
};

SongPtr selectionSong(qint64 id, std::optional<int> media, bool hasFile = true, QString hash = {}) {
  auto s = std::make_shared<Song>();
  s->id = id;
  s->title = QStringLiteral("Song %1").arg(id);
  if (media) s->contentId = selectionContentId(*media);
  s->fileHash = hash.isEmpty() && media ? selectionSha(*media) : hash;
  s->hasFile = hasFile;
  return s;
}

}  // namespace

TEST(SelectionDeleteFlow, EachSelectionGoesItsWay) {
  using C = CloudDeleteChoice;
  struct Case {
    const char* name;
    SongList songs;
    std::optional<C> answer;
    QStringList steps;
    QStringList toasts;
  };
  const QString checking =
      "info: This song is still being checked against your account. Try again in a moment.";
  const std::vector<Case> cases{
      {"only in the account: no question, deleted everywhere",
       {selectionSong(1, 1, false)},
       std::nullopt,
       {"everywhere 1/"},
       {}},
      {"here and only here, offloaded: the local-only song stays",
       {selectionSong(1, 1), selectionSong(2, std::nullopt, true, "00")},
       C::offload,
       {"choice 1//2", "offload 1"},
       {}},
      {"here and only here, everywhere: the plan goes whole",
       {selectionSong(1, 1), selectionSong(2, std::nullopt, true, "00"), selectionSong(3, 2, false)},
       C::everywhere,
       {"choice 1/3/2", "everywhere 1,3/2"},
       {}},
      {"dismissed", {selectionSong(1, 1)}, std::nullopt, {"choice 1//"}, {}},
      {"only here: the local move",
       {selectionSong(4, 3), selectionSong(5, 9)},
       std::nullopt,
       {"trash 4,5"},
       {}},
      {"still being matched",
       {selectionSong(6, std::nullopt, true, selectionSha(2))},
       std::nullopt,
       {},
       {checking}},
      {"matched and only here: the local move takes the others",
       {selectionSong(6, std::nullopt, true, selectionSha(2)), selectionSong(7, std::nullopt, true, "00")},
       std::nullopt,
       {"trash 7"},
       {}},
      {"nothing left of it", {selectionSong(8, 3, false)}, std::nullopt, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelectionDeleteRecorder recorder;
    recorder.answer = c.answer;
    SelectionDeleter deleter(recorder.ports());
    auto window = std::make_shared<SelectionDeleteWindow>();
    velodia::testing::await(deleter.deleteSelection(window, c.songs));
    EXPECT_EQ(recorder.steps, c.steps);
    EXPECT_EQ(window->toasts, c.toasts);
    EXPECT_FALSE(deleter.busy());
  }
}

TEST(SelectionDeleteFlow, OneFlowAtATimeAndNothingAfterTheWindowWent) {
  SelectionDeleteRecorder recorder;
  recorder.holdChoice = true;
  SelectionDeleter deleter(recorder.ports());
  auto window = std::make_shared<SelectionDeleteWindow>();
  Task<void> first = deleter.deleteSelection(window, {selectionSong(1, 1)});
  EXPECT_TRUE(deleter.busy());
  velodia::testing::await(deleter.deleteSelection(window, {selectionSong(4, 3)}));
  EXPECT_EQ(recorder.steps, QStringList{"choice 1//"});

  // The window closes while the question is open: the answer does nothing.
  window->shown = false;
  recorder.held->setValue(std::optional<CloudDeleteChoice>(CloudDeleteChoice::everywhere));
  velodia::testing::await(std::move(first));
  EXPECT_EQ(recorder.steps, QStringList{"choice 1//"});
  EXPECT_FALSE(deleter.busy());

  // An empty selection does nothing; the flag is free again for the next.
  window->shown = true;
  velodia::testing::await(deleter.deleteSelection(window, {}));
  velodia::testing::await(deleter.deleteSelection(window, {selectionSong(4, 3)}));
  EXPECT_EQ(recorder.steps, (QStringList{"choice 1//", "trash 4"}));
}

TEST(SelectionDeleteFlow, AFailingStepFreesTheFlow) {
  SelectionDeleteRecorder recorder;
  SelectionDeletePorts ports = recorder.ports();
  ports.removeToTrash = [](std::shared_ptr<ActionWindow>, SongList) {
    return Task<void>::fromException(std::runtime_error("boom"));
  };
  SelectionDeleter deleter(ports);
  auto window = std::make_shared<SelectionDeleteWindow>();
  EXPECT_THROW(velodia::testing::await(deleter.deleteSelection(window, {selectionSong(4, 3)})),
               std::runtime_error);
  EXPECT_FALSE(deleter.busy());
}
