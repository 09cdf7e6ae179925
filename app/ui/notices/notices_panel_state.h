#pragma once

#include "app/core/task.h"
#include "app/ui/notices/notice_sources.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace velodia {

class AppLocalizations;
class Clock;
class VelodiaCoreLocalizations;

// What the card's actions need of the view that shows it.
class NoticesPanelHost {
 public:
  virtual ~NoticesPanelHost() = default;
  // In a shown window: after a wait, nothing is asked or told once false.
  virtual bool isShown() const = 0;
  virtual const AppLocalizations& appTexts() const = 0;
  virtual const VelodiaCoreLocalizations& coreTexts() const = 0;
  virtual Task<bool> confirmDestructive(QString confirmLabel, QString body, QString title) = 0;
  virtual Task<void> showMessage(QString title, QString body) = 0;
  virtual void showToast(QString text, bool error) = 0;
  virtual void openBackupSettings() = 0;
  virtual void openSignIn() = 0;
};

struct NoticesPanelViewState {
  std::optional<Notice> notice;
  bool busy = false;

  bool operator==(const NoticesPanelViewState&) const = default;
};

// The card to show and its actions, one at a time.
class NoticesPanelState : public QObject {
  Q_OBJECT
 public:
  static constexpr int kRequestTitlesShown = 100;

  NoticesPanelState(NoticeSources* sources, NoticesPanelHost* host, QObject* parent = nullptr);

  const NoticesPanelViewState& state() const { return state_; }
  void rebuild();

  // Does nothing while an action runs. `notice` is the card's as it was
  // built.
  Task<void> runAction(BackupCardAction action, Notice notice);
  // The close button: the remote-removal card marks its removal seen
  // through the runner; the others are hidden until the program restarts.
  Task<void> close(Notice notice);

  // The notices closed in this run, shared by every panel.
  static QSet<QString>& dismissedNotices();

 Q_SIGNALS:
  void stateChanged();

 private:
  Task<void> runBackupCardAction(std::function<Task<void>()> action);
  Task<void> perform(BackupCardAction action, Notice notice);
  Task<void> deleteHere(Notice notice);
  void setBusy(bool busy);
  void publish(NoticesPanelViewState next);

  NoticeSources* sources_;
  NoticesPanelHost* host_;
  NoticesPanelViewState state_;
};

}  // namespace velodia
