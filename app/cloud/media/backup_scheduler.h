#pragma once

#include "app/core/task.h"
#include "app/platform/settings_store.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace velodia {

class Clock;
class Timer;
class BackupReceivePort;

// The sending side of a port: a copy of each message arrives at its receive
// port on a later turn of the event loop, or nowhere once that is closed.
class BackupPortSink {
 public:
  explicit BackupPortSink(BackupReceivePort* target) : target_(target) {}
  void send(QVariantList message) const;

 private:
  QPointer<BackupReceivePort> target_;
};
using BackupSendPort = std::shared_ptr<BackupPortSink>;

class BackupReceivePort : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  BackupSendPort sendPort() { return std::make_shared<BackupPortSink>(this); }
  // The first message that arrives.
  Task<QVariantList> firstMessage();

 Q_SIGNALS:
  void received(const QVariantList& message);
};

// Ports found by name within the process. Linux has no scheduler of
// background work, so the worker's side, when there is one, lives here too.
class BackupPortRegistry {
 public:
  bool registerPortWithName(const QString& name, BackupSendPort port);
  void removePortNameMapping(const QString& name) { ports_.remove(name); }
  BackupSendPort lookupPortByName(const QString& name) const { return ports_.value(name); }

 private:
  QHash<QString, BackupSendPort> ports_;
};

inline constexpr char kBackupHostPortName[] = "velodia.backup.host";
inline constexpr char kBackupWorkerPortName[] = "velodia.backup.worker";
inline constexpr char kBackgroundScheduleKey[] = "backup_background_schedule";

// The conditions under which background work may run.
struct BackgroundSchedule {
  bool mobileData = false;
  bool chargingOnly = false;
  bool operator==(const BackgroundSchedule&) const = default;
};
QString encodeBackgroundSchedule(const BackgroundSchedule& schedule);
std::optional<BackgroundSchedule> decodeBackgroundSchedule(const QString& text);

// The application's side of the background worker's ports, and the wake-up
// at the end of a budget or rate-limit wait.
class BackupScheduler : public QObject {
  Q_OBJECT

 public:
  using Handler = std::function<Task<void>(bool forced, qint64 deadlineMs)>;

  BackupScheduler(BackupPortRegistry& ports, Clock& clock, SettingsStore settings, QObject* parent = nullptr);
  ~BackupScheduler() override;

  void setSchedulerHandler(Handler handler);
  Task<void> registerBackupHostPort();
  Task<void> stopBackgroundWorker();

  Task<std::optional<BackgroundSchedule>> readBackgroundSchedule();
  Task<void> writeBackgroundSchedule(std::optional<BackgroundSchedule> schedule);

  void setWakeCallback(std::function<void()> callback) { wake_ = std::move(callback); }
  void scheduleWakeUp(std::optional<qint64> atMs);
  void cancelWakeUp();
  bool wakeUpArmed() const;

  Clock& clock() const { return clock_; }

 private:
  Task<void> registerHost();
  Task<void> stopWorker();
  void onHostMessage(const QVariantList& message);
  Task<void> runRequested(BackupSendPort reply, qint64 deadlineMs, bool forced);

  BackupPortRegistry& ports_;
  Clock& clock_;
  SettingsStore settings_;
  Handler handler_;
  TaskSource<void> ready_;
  std::optional<Task<void>> registration_;
  std::optional<Task<void>> workerStop_;
  BackupReceivePort* hostPort_ = nullptr;
  std::function<void()> wake_;
  std::unique_ptr<Timer> wakeTimer_;
};

// Ends with true when `task` ends first, false when `limitMs` passes first.
Task<bool> awaitAtMost(Task<void> task, Clock& clock, qint64 limitMs);

}  // namespace velodia

Q_DECLARE_METATYPE(velodia::BackupSendPort)
