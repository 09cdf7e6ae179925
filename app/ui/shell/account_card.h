#pragma once

#include "app/ui/shell/window_actions.h"
#include "app/ui/shell/window_commands.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velodia {

class Clock;
class CorvelleSyncLocalizations;
class Timer;

// The card's title: the trimmed display name when not blank, else the e-mail,
// else the display name as stored, else the first 8 characters of the id.
QString accountCardTitle(const WindowAccountUser& user);

// The one-line sync status of the card and of the account page.
QString accountCardSubtitle(const WindowSyncStatus& status, const CorvelleSyncLocalizations& sync,
                            const QDateTime& now);

struct HomeSyncStatusValue {
  std::optional<WindowSyncStatus> shown;
  bool canRefresh = false;
  bool pulled = false;
};

// What the card shows of the engine's status: "Syncing…" only after 500 ms of
// syncing, and then for at least 1 s; the blocking states at once.
class HomeSyncStatus : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kShowDelayMs = 500;
  static constexpr qint64 kMinimumShownMs = 1000;

  HomeSyncStatus(Clock* clock, WindowSyncStatus initial, QObject* parent = nullptr);
  ~HomeSyncStatus() override;

  const HomeSyncStatusValue& value() const { return value_; }
  void onStatus(const WindowSyncStatus& status);
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  void decide();
  void show(std::optional<WindowSyncStatus> shown);

  Clock* clock_;
  WindowSyncStatus latest_;
  HomeSyncStatusValue value_;
  std::unique_ptr<Timer> showDelay_;
  std::unique_ptr<Timer> minimumShown_;
  bool delayElapsed_ = false;
  bool disposed_ = false;
};

// The account button at the bottom of the sidebar ("sidebar-account-card").
class AccountCard : public QWidget {
  Q_OBJECT
 public:
  AccountCard(WindowActions* actions, Clock* clock, AccountCardCommands commands,
              std::function<QWidget*()> avatar, QWidget* parent = nullptr);

  // The account menu as it opens for the shown status.
  harbeck::HbMenuEntries menuEntries() const;
  QString title() const { return title_; }
  std::optional<QString> subtitle() const { return subtitle_; }
  HomeSyncStatus* syncStatus() const { return status_; }
  QWidget* button() const { return button_; }
  void setCommands(AccountCardCommands commands) { commands_ = std::move(commands); }

 private:
  void rebuild();

  QPointer<WindowActions> actions_;
  Clock* clock_;
  AccountCardCommands commands_;
  std::function<QWidget*()> avatar_;
  HomeSyncStatus* status_ = nullptr;
  QWidget* button_ = nullptr;
  QString title_;
  std::optional<QString> subtitle_;
};

}  // namespace velodia
