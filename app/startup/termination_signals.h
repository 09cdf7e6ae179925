#pragma once

#include <QObject>

class QSocketNotifier;

namespace velodia {

// The ways the system asks the program to end: SIGTERM (logout, shutdown),
// SIGINT, SIGHUP, and the session manager's end of the session. Each becomes
// quitRequested on the thread of this object, where the program quits as
// File → Quit does. A signal handler may only write a byte: it does so into a
// pipe that a notifier on this thread reads.
class TerminationSignals : public QObject {
  Q_OBJECT
 public:
  // One at a time per process: the handlers share one pipe.
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

 Q_SIGNALS:
  void quitRequested();

 private:
  void readPipe();

  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace velodia
