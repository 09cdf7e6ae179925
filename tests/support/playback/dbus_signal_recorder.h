/*
 * Subscribes to a D-Bus signal on construction and appends each delivered message to a public
 * list. Delivery goes through the Qt event loop, so a test has to let that run before it looks at
 * the list.
 */
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>

namespace velodia::testing {

// Keeps every D-Bus signal of one interface and member that reaches it.
class DbusSignalRecorder : public QObject {
  Q_OBJECT

 public:
  DbusSignalRecorder(QDBusConnection connection, const QString& service, const QString& path,
                     const QString& interface, const QString& member)
      : connection_(connection) {
    // The string-based SLOT needs `take` to be a declared slot; its QDBusMessage parameter lets it
    // receive signals whatever their arguments.
    connected_ = connection_.connect(service, path, interface, member, this, SLOT(take(QDBusMessage)));
  }
  bool connected() const { return connected_; }
  QList<QDBusMessage> messages;

 public Q_SLOTS:
  void take(const QDBusMessage& message) { messages.append(message); }

 private:
  QDBusConnection connection_;
  bool connected_ = false;
};

}  // namespace velodia::testing
