#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace velodia::host {

// Keeps one running Velodia per user. The lock and the socket live in the
// user's own runtime folder, so another user or session can neither answer
// for this one nor be reached by it. A second launch tells the first to bring
// its window back and then ends; two launches at the same moment never both
// run.
class SingleInstance : public QObject {
  Q_OBJECT
 public:
  enum class Claim {
    first,       // this process is the instance and listens for later launches
    handedOver,  // the running instance was asked to reopen its window
    failed,      // another instance holds the lock but never answered
  };

  // `folder` holds the lock and the socket; the default is the user's runtime
  // folder.
  explicit SingleInstance(QString folder = defaultFolder(), QObject* parent = nullptr);
  ~SingleInstance() override;

  static QString defaultFolder();

  // Takes the instance lock, or hands over to its holder, waiting up to
  // `waitMs` for a holder that has not started listening yet.
  Claim claim(int waitMs = 10000);

  // The steps of claim(), apart for tests.
  bool tryLock();
  bool listen();
  bool notifyRunningInstance();

 Q_SIGNALS:
  void reopenRequested();

 private:
  QString socketPath() const;

  QString folder_;
  int lockFd_ = -1;
  QLocalServer* server_ = nullptr;
};

}  // namespace velodia::host
