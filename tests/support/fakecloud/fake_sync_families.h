#pragma once

// The family sync endpoints of the fake cloud: "/v1/sync/{family}/push",
// "/pull" and "/snapshot", per account and family, in memory. Families are
// made on first use; a test sets a family's refusal (403, 404), its schema,
// the cursors it has forgotten (410), the change positions it rejects (in
// the reply's list, or one by index with an error status), pushes it answers
// 409 and its snapshot page size. Pushes of stamps ahead of the server's time answer 400
// "hlc_in_future" with the server's time; a batch id sent again answers its
// first reply as replayed.
//
// The notification socket "/v1/sync/velodia/ws" takes a valid bearer token
// (else 401), answers "ping" with "pong", says hello with the family's seq
// and schema on connect (unless told to stall), and after an accepted push
// of "velodia" sends "changed" to the account's sockets of other devices.

#include "tests/support/fakecloud/fake_cloud.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QWebSocket>

#include <memory>
#include <vector>

#include <optional>

namespace velodia::testing {

class FakeSyncFamilies {
 public:
  struct Record {
    QString entity;
    QString uid;
    QString hlc;
    bool deleted = false;
    qint64 schemaVersion = 1;
    QJsonValue payload;  // null for none
    qint64 seq = 0;
    QString deviceId;
  };
  struct Family {
    QList<Record> log;  // every accepted change, in sequence order
    qint64 seq = 0;
    qint64 maxSchemaVersion = 1;
    std::optional<int> refusal;  // every call answers this status
    qint64 forgottenBelow = 0;   // a pull from below answers 410
    QSet<int> rejectPositions;   // listed in "rejected", not stored
    int conflicts = 0;           // that many pushes answer 409
    // The next push holding a change at `index` answers `status` with that
    // index and the message.
    struct Refusal {
      int status = 400;
      int index = 0;
      QString message;
    };
    std::optional<Refusal> refuseChange;
    int snapshotPageSize = 500;
    qint64 futureToleranceMs = 60'000;    // stamps further ahead are refused
    QHash<QString, QJsonObject> batches;  // batch id -> its first reply
  };

  struct Socket {
    QString userId;
    QString deviceId;
    std::unique_ptr<QWebSocket> socket;
  };

  explicit FakeSyncFamilies(FakeCloud& cloud);
  ~FakeSyncFamilies();

  // Accepted sockets stay silent instead of saying hello.
  bool stallHello = false;
  // Every accepted socket is closed by the server at once, this many times.
  int closeOnAccept = 0;
  // Open sockets, in order of acceptance.
  QList<const Socket*> openSockets() const;
  int socketsAccepted() const { return accepted_; }
  QList<QString> socketTexts;  // every text the server received
  // Sends `text` to every open socket of the user.
  void sendToSockets(const QString& userId, const QString& text);
  void closeSockets(const QString& userId);
  QJsonObject helloOf(const QString& userId) const;

  Family& family(const QString& userId, const QString& name) { return families_[userId + '/' + name]; }
  // A change written by another device, given the next sequence number.
  qint64 addChange(const QString& userId, const QString& name, Record record);
  // The newest record of each (entity, uid), in (entity, uid) order.
  QList<Record> state(const QString& userId, const QString& name) const;

 private:
  FakeReply push(const FakeRequest& request);
  FakeReply pull(const FakeRequest& request);
  FakeReply snapshot(const FakeRequest& request);

  void acceptSocket(std::unique_ptr<QWebSocket> socket);

  FakeCloud* cloud_;
  QHash<QString, Family> families_;
  std::vector<std::unique_ptr<Socket>> sockets_;
  int accepted_ = 0;
};

}  // namespace velodia::testing
