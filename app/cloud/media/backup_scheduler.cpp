/*
 * Passes messages between named ports in one process, runs the backup cycles a worker asks for and
 * keeps a single wake-up timer. A request enters through the host port, is checked in
 * onHostMessage and goes to runRequested, which waits for a handler, runs it and answers "done".
 * Stopping the worker sends "stop" with a temporary reply port and waits a limited time for the
 * answer. Registration and stopping each start once; later callers get the stored task.
 */
#include "app/cloud/media/backup_scheduler.h"

#include "app/core/clock.h"
#include "app/core/log.h"

#include <QMetaObject>
#include <QVariant>

namespace velodia {

void BackupPortSink::send(QVariantList message) const {
  QPointer<BackupReceivePort> target = target_;
  // The port can also be deleted while the call is queued, so the lambda tests the pointer again
  // before it emits.
  if (!target) return;
  QMetaObject::invokeMethod(
      target.data(),
      [target, message] {
        if (target) Q_EMIT target->received(message);
      },
      Qt::QueuedConnection);
}

Task<QVariantList> BackupReceivePort::firstMessage() {
  TaskSource<QVariantList> source;
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection =
      connect(this, &BackupReceivePort::received, this, [source, connection](const QVariantList& m) {
        // Disconnecting first keeps a second message from setting the source again. The connection
        // is held through a shared pointer because the lambda is built before connect returns it.
        QObject::disconnect(*connection);
        source.setValue(m);
      });
  return source.task();
}

bool BackupPortRegistry::registerPortWithName(const QString& name, BackupSendPort port) {
  if (ports_.contains(name)) return false;
  ports_.insert(name, std::move(port));
  return true;
}

QString encodeBackgroundSchedule(const BackgroundSchedule& schedule) {
  return QString(schedule.mobileData ? QLatin1Char('1') : QLatin1Char('0')) +
         (schedule.chargingOnly ? QLatin1Char('1') : QLatin1Char('0'));
}

// Mobile data comes first, so "10" allows mobile data and does not require charging. Another
// length gives no schedule, and a character other than '1' counts as false.
std::optional<BackgroundSchedule> decodeBackgroundSchedule(const QString& text) {
  if (text.size() != 2) return std::nullopt;
  return BackgroundSchedule{text.at(0) == QLatin1Char('1'), text.at(1) == QLatin1Char('1')};
}

Task<bool> awaitAtMost(Task<void> task, Clock& clock, qint64 limitMs) {
  TaskSource<bool> source;
  auto timer = std::make_shared<std::unique_ptr<Timer>>();
  *timer = clock.startTimer(limitMs, [source, timer]() mutable {
    source.setValue(false);
    timer.reset();
  });
  task.state()->onDone([source, timer] {
    source.setValue(true);
    timer->reset();
  });
  return source.task();
}

BackupScheduler::BackupScheduler(BackupPortRegistry& ports, Clock& clock, SettingsStore settings,
                                 QObject* parent)
    : QObject(parent), ports_(ports), clock_(clock), settings_(settings) {}

BackupScheduler::~BackupScheduler() = default;

void BackupScheduler::setSchedulerHandler(Handler handler) {
  handler_ = std::move(handler);
  if (handler_) {
    if (!ready_.isDone()) ready_.setValue();
  } else if (ready_.isDone()) {
    // Once the handler is removed, a fresh source makes new requests wait for the next handler
    // instead of passing a wait that is already over.
    ready_ = TaskSource<void>();
  }
}

Task<void> BackupScheduler::registerBackupHostPort() {
  if (!registration_) registration_ = registerHost();
  return *registration_;
}

Task<void> BackupScheduler::registerHost() {
  try {
    hostPort_ = new BackupReceivePort(this);
    connect(hostPort_, &BackupReceivePort::received, this, &BackupScheduler::onHostMessage);
    // The old mapping goes first because registerPortWithName refuses a name that is taken.
    ports_.removePortNameMapping(QString::fromLatin1(kBackupHostPortName));
    ports_.registerPortWithName(QString::fromLatin1(kBackupHostPortName), hostPort_->sendPort());
  } catch (const std::exception& e) {
    logLine(QStringLiteral("backup"),
            QStringLiteral("o aperto de mão com o fundo falhou: ") + errorTypeName(e));
  }
  return readyTask();
}

void BackupScheduler::onHostMessage(const QVariantList& message) {
  if (message.size() < 4) return;
  if (message.at(0).typeId() != QMetaType::QString || message.at(0).toString() != QLatin1String("cycle"))
    return;
  if (!message.at(1).canConvert<BackupSendPort>() ||
      message.at(1).metaType() != QMetaType::fromType<BackupSendPort>())
    return;
  const QVariant& deadline = message.at(2);
  const int type = deadline.typeId();
  if (type != QMetaType::Int && type != QMetaType::LongLong && type != QMetaType::UInt &&
      type != QMetaType::ULongLong)
    return;
  // A flag that is not a bool counts as false, while a bad value in the first three places drops
  // the message without a reply.
  const bool forced = message.at(3).typeId() == QMetaType::Bool && message.at(3).toBool();
  const BackupSendPort reply = message.at(1).value<BackupSendPort>();
  if (!reply) return;
  runRequested(reply, deadline.toLongLong(), forced);
}

Task<void> BackupScheduler::runRequested(BackupSendPort reply, qint64 deadlineMs, bool forced) {
  co_await bindTo(this);
  try {
    if (!handler_) {
      // A request can arrive before the handler is set, so it waits up to 30 seconds. If there is
      // still none, the run is skipped, but "done" is sent all the same, as it is after a failed
      // run.
      Task<bool> waiting = awaitAtMost(ready_.task(), clock_, 30'000);
      co_await waiting;
    }
  } catch (const std::exception&) {
  }
  if (handler_) {
    Task<Settled<void>> running = settle(handler_(forced, deadlineMs));
    const Settled<void> ran = co_await running;
    if (ran.failed()) {
      try {
        ran.result();
      } catch (const std::exception& e) {
        logLine(QStringLiteral("backup"),
                QStringLiteral("o ciclo pedido pelo fundo falhou: ") + errorTypeName(e));
      } catch (...) {
      }
    }
  }
  reply->send(QVariantList{QStringLiteral("done")});
}

Task<void> BackupScheduler::stopBackgroundWorker() {
  if (!workerStop_) workerStop_ = stopWorker();
  return *workerStop_;
}

Task<void> BackupScheduler::stopWorker() {
  co_await bindTo(this);
  Task<void> registering = registerBackupHostPort();
  co_await registering;
  const BackupSendPort worker = ports_.lookupPortByName(QString::fromLatin1(kBackupWorkerPortName));
  if (!worker) co_return;
  auto* replyPort = new BackupReceivePort(this);
  Task<QVariantList> answer = replyPort->firstMessage();
  worker->send(QVariantList{QStringLiteral("stop"), QVariant::fromValue(replyPort->sendPort())});
  TaskSource<void> answered;
  answer.state()->onDone([answered] { answered.setValue(); });
  Task<bool> waiting = awaitAtMost(answered.task(), clock_, 20'000);
  co_await waiting;
  // Deleting the port after an answer or 20 seconds means that a later reply is dropped.
  delete replyPort;
}

Task<std::optional<BackgroundSchedule>> BackupScheduler::readBackgroundSchedule() {
  Task<std::optional<QString>> reading = settings_.readSetting(QString::fromLatin1(kBackgroundScheduleKey));
  const std::optional<QString> text = co_await reading;
  if (!text) co_return std::nullopt;
  co_return decodeBackgroundSchedule(*text);
}

Task<void> BackupScheduler::writeBackgroundSchedule(std::optional<BackgroundSchedule> schedule) {
  if (!schedule) return settings_.removeSetting(QString::fromLatin1(kBackgroundScheduleKey));
  return settings_.writeSettingRaw(QString::fromLatin1(kBackgroundScheduleKey),
                                   encodeBackgroundSchedule(*schedule));
}

void BackupScheduler::scheduleWakeUp(std::optional<qint64> atMs) {
  wakeTimer_.reset();
  if (!atMs || *atMs - clock_.nowMs() <= 0) return;
  // The timer fires 5 seconds after the given time: with now at 50,000 and atMs at 60,000 the
  // delay is 15,000 ms. A missing time, or one not in the future, only cancels the old timer.
  wakeTimer_ = clock_.startTimer(*atMs - clock_.nowMs() + 5'000, [this] {
    wakeTimer_.reset();
    if (wake_) wake_();
  });
}

void BackupScheduler::cancelWakeUp() {
  wakeTimer_.reset();
}

bool BackupScheduler::wakeUpArmed() const {
  return wakeTimer_ && wakeTimer_->isActive();
}

}  // namespace velodia
