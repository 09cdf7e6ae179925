/*
 * Holds what the cloud trash page shows and runs its restore, delete and empty actions. A handler
 * copies the present view state, edits the copy and hands it to publish, which signals when
 * something differs. Lists and failures from the sources arrive between show and close. The
 * actions fix their ids first, the two that destroy songs ask the host to confirm, and the work
 * then goes through run, which lends the action runner an adapter for the busy flag and the error
 * texts. After a wait the host is asked again whether it is shown before its texts or toasts are
 * used.
 */
#include "app/ui/settings/cloud_trash_page_state.h"

#include "app/messages/app_localizations.h"
#include "app/messages/velodia_core_localizations.h"

#include <QPointer>

namespace velodia {

namespace {

const QString kCloudTrashDetailsJoin = QStringLiteral(" · ");

// The engine's action runner over the page's state.
class CloudTrashStatePage : public CloudTrashActionPage {
 public:
  CloudTrashStatePage(CloudTrashPageState* state, CloudTrashPageHost* host) : state_(state), host_(host) {}
  // While the page lives: it outlives a hidden window, and a busy flag left
  // set would freeze it once the window shows again. Toasts ask the view.
  bool isShown() const override { return bool(state_); }
  void setBusy(bool busy) override {
    if (state_) state_->setBusy(busy);
  }
  void showErrorToast(const QString& text) override {
    if (state_ && host_->isShown()) host_->showToast(text, true);
  }
  QString networkFailureText() const override {
    return state_ && host_->isShown() ? host_->coreTexts().noConnectionTryAgainWhenBack() : QString();
  }
  QString generalFailureText() const override {
    return state_ && host_->isShown() ? host_->coreTexts().couldNotFinishPleaseTryAgain() : QString();
  }

 private:
  // Tells whether the state object still lives. The host is a plain pointer, so the methods above
  // test this one before they touch it.
  QPointer<CloudTrashPageState> state_;
  CloudTrashPageHost* host_;
};

}  // namespace

// With an artist, 5 days left and a file here the line has three parts. With neither artist nor
// file it is the days text alone, without a separator.
QString cloudTrashDetailsText(const CloudTrashItem& item, const AppLocalizations& app,
                              const VelodiaCoreLocalizations& core) {
  QStringList parts;
  if (item.artist) parts.append(*item.artist);
  parts.append(core.leavesInDays(item.daysLeft));
  if (item.hasFile) parts.append(app.stillOnThisComputer());
  return parts.join(kCloudTrashDetailsJoin);
}

// Keeps three comma-separated parts in a fixed order: an absent artist is named as unknown rather
// than left out, and the note about the file is joined to the days.
QString cloudTrashRowLabel(const CloudTrashItem& item, const AppLocalizations& app,
                           const VelodiaCoreLocalizations& core) {
  QString days = core.leavesInDays(item.daysLeft);
  if (item.hasFile) days += kCloudTrashDetailsJoin + app.stillOnThisComputer();
  return QStringList{item.title, item.artist.value_or(core.unknownArtist()), days}.join(QStringLiteral(", "));
}

QString cloudTrashDeleteForeverBody(int onThisComputer, const AppLocalizations& app,
                                    const VelodiaCoreLocalizations& core) {
  if (onThisComputer >= 1) return app.theyLeaveCloudNow(onThisComputer);
  return core.leaveCloudNowNoUndo();
}

CloudTrashPageState::CloudTrashPageState(CloudTrashSources* sources, CloudTrashPageHost* host,
                                         QObject* parent)
    : QObject(parent), sources_(sources), host_(host) {}

CloudTrashPageState::~CloudTrashPageState() {
  close();
}

// An equal state is dropped without a signal, so callers may publish without checking first, as
// when the same list arrives twice.
void CloudTrashPageState::publish(CloudTrashPageViewState next) {
  if (next == state_) return;
  state_ = std::move(next);
  Q_EMIT stateChanged();
}

// A second call does nothing. The signals are connected before watching starts, so a list sent
// while it starts is not lost; a list that was already there is then read directly.
void CloudTrashPageState::show() {
  if (watching_ || !sources_) return;
  watching_ = true;
  connections_.push_back(
      connect(sources_, &CloudTrashSources::listChanged, this, &CloudTrashPageState::onList));
  connections_.push_back(
      connect(sources_, &CloudTrashSources::listFailed, this, &CloudTrashPageState::onFailed));
  sources_->setWatched(true);
  if (const std::optional<QList<CloudTrashItem>> items = sources_->currentList()) onList(*items);
}

void CloudTrashPageState::close() {
  if (!watching_) return;
  watching_ = false;
  // Disconnected before the watch ends, so a signal sent while the sources stop no longer reaches
  // this object.
  for (const QMetaObject::Connection& c : connections_) disconnect(c);
  connections_.clear();
  if (sources_) sources_->setWatched(false);
}

void CloudTrashPageState::onList(const QList<CloudTrashItem>& items) {
  CloudTrashPageViewState next = state_;
  next.items = items;
  next.failed = false;
  QSet<QString> listed;
  for (const CloudTrashItem& item : items) listed.insert(item.contentId);
  // Drops chosen ids that have left the list: with a and b selected and a new list of b and c, b
  // stays selected.
  next.selected.intersect(listed);
  publish(std::move(next));
}

void CloudTrashPageState::onFailed() {
  CloudTrashPageViewState next = state_;
  // The items and the selection stay as they were; the next list clears the flag.
  next.failed = true;
  publish(std::move(next));
}

void CloudTrashPageState::setSelected(const QString& contentId, bool selected) {
  if (state_.busy) return;
  CloudTrashPageViewState next = state_;
  if (selected)
    next.selected.insert(contentId);
  else
    next.selected.remove(contentId);
  publish(std::move(next));
}

void CloudTrashPageState::setBusy(bool busy) {
  CloudTrashPageViewState next = state_;
  next.busy = busy;
  publish(std::move(next));
}

// Walks the list and not the set, whose order is not fixed. Before the first list the result is
// empty.
QList<CloudTrashItem> CloudTrashPageState::selectedItems() const {
  QList<CloudTrashItem> picked;
  if (state_.items)
    for (const CloudTrashItem& item : *state_.items)
      if (state_.selected.contains(item.contentId)) picked.append(item);
  return picked;
}

bool CloudTrashPageState::canEmpty() const {
  return state_.items && !state_.items->isEmpty() && !state_.busy;
}

bool CloudTrashPageState::canActOnSelection() const {
  return !selectedItems().isEmpty() && !state_.busy;
}

Task<void> CloudTrashPageState::run(std::function<Task<void>()> action) {
  // The adapter is shared with the runner and can outlive this object; its guarded pointer then
  // reads null.
  return runCloudTrashAction(std::make_shared<CloudTrashStatePage>(this, host_), std::move(action));
}

Task<void> CloudTrashPageState::purgeWithToast(QStringList ids) {
  co_await bindTo(this);
  Task<CloudTrashPurge> purging = sources_->purgeCloudTrashItems(ids);
  const CloudTrashPurge purged = co_await purging;
  // Counts what the sources report as purged, which can differ from the number of ids asked for.
  if (host_->isShown()) host_->showToast(host_->coreTexts().songsDeletedForever(purged.purgedCount), false);
}

// The step may be called later, so it carries its own copy of the ids and a guarded pointer. If
// the state is gone by then, it finishes at once.
std::function<Task<void>()> CloudTrashPageState::purgeStep(QStringList ids) {
  QPointer<CloudTrashPageState> self(this);
  return [self, ids]() -> Task<void> {
    if (!self) return readyTask();
    return self->purgeWithToast(ids);
  };
}

Task<void> CloudTrashPageState::restore() {
  if (!canActOnSelection()) return readyTask();
  // The ids are copied before the action starts, so a new list that trims the selection does not
  // change what is restored.
  QStringList ids;
  for (const CloudTrashItem& item : selectedItems()) ids.append(item.contentId);
  QPointer<CloudTrashPageState> self(this);
  return run([self, ids]() -> Task<void> {
    if (!self) return readyTask();
    return self->restoreSelected(ids);
  });
}

Task<void> CloudTrashPageState::restoreSelected(QStringList ids) {
  co_await bindTo(this);
  Task<QStringList> restoring = sources_->restoreCloudTrashEntries(ids);
  const QStringList restored = co_await restoring;
  if (host_->isShown()) host_->showToast(host_->coreTexts().songsRestored(restored.size()), false);
}

Task<void> CloudTrashPageState::deleteForever() {
  if (!canActOnSelection() || !host_->isShown()) co_return;
  co_await bindTo(this);
  // Picked before the question is asked: the list may change while it is open, but the answer
  // applies to these songs. With three picked and two of them still having a file, the body gets 2
  // and the title 3.
  const QList<CloudTrashItem> picked = selectedItems();
  QStringList ids;
  int here = 0;
  for (const CloudTrashItem& item : picked) {
    ids.append(item.contentId);
    if (item.hasFile) ++here;
  }
  const VelodiaCoreLocalizations& core = host_->coreTexts();
  Task<bool> asking = host_->confirmDestructive(core.deleteForever(),
                                                cloudTrashDeleteForeverBody(here, host_->appTexts(), core),
                                                core.deleteSongsForeverQuestion(ids.size()));
  // The page may have been hidden while the question was open; a yes is then dropped and nothing
  // is deleted.
  if (!co_await asking || !host_->isShown()) co_return;
  Task<void> running = run(purgeStep(ids));
  co_await running;
}

Task<void> CloudTrashPageState::empty() {
  if (!canEmpty() || !host_->isShown()) co_return;
  co_await bindTo(this);
  // The ids come from the account and not from the rows, so the question may name more songs than
  // the page lists: 2 rows and 5 ids give 5.
  Task<QStringList> listing = sources_->cloudTrashedContentIds();
  const QStringList ids = co_await listing;
  if (!host_->isShown()) co_return;
  const VelodiaCoreLocalizations& core = host_->coreTexts();
  Task<bool> asking = host_->confirmDestructive(core.emptyAction(), core.songsLeaveCloudNow(ids.size()),
                                                core.emptyCloudTrashQuestion());
  if (!co_await asking || !host_->isShown()) co_return;
  Task<void> running = run(purgeStep(ids));
  co_await running;
}

}  // namespace velodia
