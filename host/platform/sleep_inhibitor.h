#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace velodia::host {

// Keeps the computer from suspending on its own while held, through the
// desktop portal's Inhibit (org.freedesktop.portal.Inhibit, suspend only: the
// screen may still blank and lock). Where no portal answers nothing happens.
class SleepInhibitor : public QObject {
  Q_OBJECT
 public:
  explicit SleepInhibitor(QDBusConnection bus, QObject* parent = nullptr);
  ~SleepInhibitor() override;

  void hold(const QString& reason);
  void release();

  // The portal's request that stands for the inhibition; empty while none does.
  const QString& handle() const { return handle_; }

 private:
  void closeHandle();

  QDBusConnection bus_;
  bool held_ = false;
  bool asking_ = false;
  QString handle_;
};

}  // namespace velodia::host
