#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace velodia::host {

// Keeps one running Velodia per user. A second launch tells the first to bring
// its window back and then ends.
class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // `name` is the local socket's name; the default is per user.
  explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);
  ~SingleInstance() override;

  static QString defaultName();

  // True when another instance answered and was asked to reopen its window.
  bool notifyRunningInstance();
  // Starts listening for later launches; false when the name cannot be taken.
  bool listen();

 Q_SIGNALS:
  void reopenRequested();

 private:
  QString name_;
  QLocalServer* server_ = nullptr;
};

}  // namespace velodia::host
