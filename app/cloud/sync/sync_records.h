#pragma once

#include "app/cloud/ordered_json.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace velodia {

// A family sync reply with a field missing or of another type. The pass
// reports it as an internal failure.
class SyncReplyFormatException : public std::runtime_error {
 public:
  explicit SyncReplyFormatException(const QString& field)
      : std::runtime_error("SyncReplyFormatException: " + field.toStdString()) {}
};

// JSON with every object's keys in ascending UTF-16 code-unit order, lists in
// order; an absent value is "null".
QString canonicalJson(const std::optional<QJsonValue>& value);

// One version of one record.
struct SyncChange {
  QString entity;
  QString uid;
  QString hlc;
  bool deleted = false;
  int schemaVersion = 1;
  std::optional<QJsonObject> payload;

  bool operator==(const SyncChange&) const = default;
  // The wire object, keys in their fixed order; no payload is written as null.
  JsonObjectWriter toJson() const;
  // A payload that is not an object reads as none.
  static SyncChange read(const QJsonValue& value);
  QString debugText() const;
};

// A change read from a pull page; the device is absent when the server did
// not say (and then counts as another device).
struct PulledChange {
  SyncChange change;
  std::optional<QString> deviceId;

  static PulledChange read(const QJsonValue& value);
};

struct PushRequest {
  QString batchId;
  qint64 cursor = 0;
  QList<SyncChange> changes;

  QByteArray toJson() const;
};

struct PushResult {
  QList<int> rejected;  // positions in the request's changes
  qint64 acceptedUntilSeq = 0;
  qint64 firstSeq = 0;
  qint64 serverTime = 0;
  qint64 maxSchemaVersion = 0;
  bool replayed = false;

  static PushResult read(const QJsonObject& reply);
};

struct PullPage {
  QList<PulledChange> changes;
  qint64 nextCursor = 0;
  bool hasMore = false;
  qint64 maxSchemaVersion = 0;

  static PullPage read(const QJsonObject& reply);
};

struct SnapshotPage {
  QList<SyncChange> state;
  std::optional<QString> nextAfter;
  bool hasMore = false;
  qint64 cursor = 0;
  qint64 maxSchemaVersion = 0;

  static SnapshotPage read(const QJsonObject& reply);
};

enum class ApplyOutcome { applied, parked, skippedOlder, skippedUnknownEntity, tieKeptLocal };
QString applyOutcomeDebugText(ApplyOutcome outcome);

// The greater stamp; the first when equal, the present one when one is absent.
std::optional<QString> newerHlc(const std::optional<QString>& a, const std::optional<QString>& b);

// The value of one record version, for ties of zero-device stamps: a deletion
// is greater than a value, two deletions are equal, else the canonical texts.
int compareRecordValues(bool aDeleted, const std::optional<QJsonObject>& aPayload, bool bDeleted,
                        const std::optional<QJsonObject>& bPayload);

// A version held here: the live state or a parked record.
struct HeldRecordVersion {
  QString hlc;
  bool deleted = false;
  std::optional<QJsonObject> payload;
};

enum class IncomingVerdict { apply, skippedOlder, tieKeptLocal };

// Whether a pulled record beats what is held here (the live state and the
// parked copy, either possibly absent).
IncomingVerdict judgeIncomingRecord(const SyncChange& incoming, const std::optional<HeldRecordVersion>& live,
                                    const std::optional<HeldRecordVersion>& parked);

// Readers of the strict reply fields.
qint64 syncRequiredInt(const QJsonObject& object, const QString& key);
bool syncRequiredBool(const QJsonObject& object, const QString& key);
QString syncRequiredText(const QJsonObject& object, const QString& key);
// A JSON number with no fraction, as an integer.
std::optional<qint64> syncIntegerOf(const QJsonValue& value);

}  // namespace velodia
