/*
 * Converts sync records and server replies between JSON and typed values, and decides whether an
 * incoming record replaces the one held here. Required reply fields go through helpers that throw
 * SyncReplyFormatException with the field's name, so one malformed change refuses its whole page.
 * The verdict rests on the hlc stamps first; canonical JSON text settles just those ties that
 * stamps cannot. The functions keep no state between calls.
 */
#include "app/cloud/sync/sync_records.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velodia {

namespace {

// Writes JSON with sorted keys and no added spaces, so equal values give equal text whatever order
// their keys arrived in. An object with b as an empty array and a as an empty object comes out as
// {"a":{},"b":[]}.
void appendCanonicalJson(QByteArray& out, const QJsonValue& value) {
  if (value.isObject()) {
    const QJsonObject object = value.toObject();
    QStringList keys = object.keys();
    // QString's operator< compares UTF-16 code units.
    std::sort(keys.begin(), keys.end());
    out += '{';
    bool first = true;
    for (const QString& key : keys) {
      if (!first) out += ',';
      first = false;
      out += jsonText(key);
      out += ':';
      appendCanonicalJson(out, object.value(key));
    }
    out += '}';
  } else if (value.isArray()) {
    out += '[';
    bool first = true;
    for (const QJsonValue& item : value.toArray()) {
      if (!first) out += ',';
      first = false;
      appendCanonicalJson(out, item);
    }
    out += ']';
  } else if (value.isUndefined()) {
    out += "null";
  } else {
    out += jsonText(value);
  }
}

// The last 32 characters of a stamp are its device id, and all zeros is the id a device uses
// before its first binding. A shorter stamp does not count as such.
bool isZeroDeviceHlc(const QString& hlc) {
  return hlc.size() >= 32 && hlc.right(32) == QString(32, QLatin1Char('0'));
}

QJsonArray syncRequiredList(const QJsonObject& object, const QString& key) {
  // A missing key reads as undefined, so it fails this test just like a value of the wrong type.
  const QJsonValue v = object.value(key);
  if (!v.isArray()) throw SyncReplyFormatException(key);
  return v.toArray();
}

}  // namespace

QString canonicalJson(const std::optional<QJsonValue>& value) {
  QByteArray out;
  // An absent value gives the text null, the same as an explicit JSON null.
  appendCanonicalJson(out, value.value_or(QJsonValue(QJsonValue::Null)));
  return QString::fromUtf8(out);
}

std::optional<qint64> syncIntegerOf(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double d = value.toDouble();
  // Beyond 2^53 a double can no longer hold every integer, so larger magnitudes are refused. 3.0
  // passes and gives 3; 3.5 and the string "3" give nothing.
  if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9007199254740992.0) return std::nullopt;
  return value.toInteger(qint64(d));
}

qint64 syncRequiredInt(const QJsonObject& object, const QString& key) {
  const std::optional<qint64> v = syncIntegerOf(object.value(key));
  if (!v) throw SyncReplyFormatException(key);
  return *v;
}

bool syncRequiredBool(const QJsonObject& object, const QString& key) {
  const QJsonValue v = object.value(key);
  if (!v.isBool()) throw SyncReplyFormatException(key);
  return v.toBool();
}

QString syncRequiredText(const QJsonObject& object, const QString& key) {
  const QJsonValue v = object.value(key);
  if (!v.isString()) throw SyncReplyFormatException(key);
  return v.toString();
}

// The payload key is written even when there is no payload, as null.
JsonObjectWriter SyncChange::toJson() const {
  JsonObjectWriter w;
  w.add(QStringLiteral("entity"), entity)
      .add(QStringLiteral("uid"), uid)
      .add(QStringLiteral("hlc"), hlc)
      .add(QStringLiteral("deleted"), deleted)
      .add(QStringLiteral("schema_version"), schemaVersion)
      .add(QStringLiteral("payload"), payload ? QJsonValue(*payload) : QJsonValue(QJsonValue::Null));
  return w;
}

SyncChange SyncChange::read(const QJsonValue& value) {
  if (!value.isObject()) throw SyncReplyFormatException(QStringLiteral("change"));
  const QJsonObject o = value.toObject();
  SyncChange change;
  change.entity = syncRequiredText(o, QStringLiteral("entity"));
  change.uid = syncRequiredText(o, QStringLiteral("uid"));
  change.hlc = syncRequiredText(o, QStringLiteral("hlc"));
  change.deleted = syncRequiredBool(o, QStringLiteral("deleted"));
  change.schemaVersion = int(syncRequiredInt(o, QStringLiteral("schema_version")));
  // A missing, null or non-object payload is no error here; it leaves the field empty.
  const QJsonValue payload = o.value(QStringLiteral("payload"));
  if (payload.isObject()) change.payload = payload.toObject();
  return change;
}

QString SyncChange::debugText() const {
  return QStringLiteral("SyncChange(%1:%2 hlc=%3 deleted=%4 v%5)")
      .arg(entity, uid, hlc, deleted ? QStringLiteral("true") : QStringLiteral("false"))
      .arg(schemaVersion);
}

PulledChange PulledChange::read(const QJsonValue& value) {
  PulledChange pulled{SyncChange::read(value), std::nullopt};
  const QJsonObject o = value.toObject();
  // The sequence number must be present and whole, but its value is not kept.
  syncRequiredInt(o, QStringLiteral("seq"));
  const QJsonValue device = o.value(QStringLiteral("device_id"));
  if (device.isString())
    pulled.deviceId = device.toString();
  else if (!device.isUndefined() && !device.isNull())
    throw SyncReplyFormatException(QStringLiteral("device_id"));
  return pulled;
}

QByteArray PushRequest::toJson() const {
  QByteArray list = "[";
  for (qsizetype i = 0; i < changes.size(); ++i) {
    if (i > 0) list += ',';
    list += changes[i].toJson().toJson();
  }
  list += ']';
  JsonObjectWriter w;
  w.add(QStringLiteral("batch_id"), batchId).add(QStringLiteral("cursor"), cursor);
  QByteArray head = w.toJson();
  // The head's closing brace is cut off so the array can be spliced in:
  // {"batch_id":"b","cursor":7} becomes {"batch_id":"b","cursor":7,"changes":[]}. The comma is
  // valid because the head has two fields already.
  head.chop(1);
  return head + ",\"changes\":" + list + '}';
}

PushResult PushResult::read(const QJsonObject& reply) {
  PushResult result;
  // The rejected list is read leniently: if it is missing there are no rejections, and entries
  // without a usable index are skipped. The fields after it are required.
  const QJsonValue rejected = reply.value(QStringLiteral("rejected"));
  if (rejected.isArray()) {
    for (const QJsonValue& item : rejected.toArray()) {
      if (!item.isObject()) continue;
      const std::optional<qint64> index = syncIntegerOf(item.toObject().value(QStringLiteral("index")));
      // The range check makes the narrowing to int lossless.
      if (index && *index >= 0 && *index <= std::numeric_limits<int>::max())
        result.rejected.append(int(*index));
    }
  }
  result.acceptedUntilSeq = syncRequiredInt(reply, QStringLiteral("accepted_until_seq"));
  result.firstSeq = syncRequiredInt(reply, QStringLiteral("first_seq"));
  result.serverTime = syncRequiredInt(reply, QStringLiteral("server_time"));
  result.maxSchemaVersion = syncRequiredInt(reply, QStringLiteral("max_schema_version"));
  result.replayed = syncRequiredBool(reply, QStringLiteral("replayed"));
  return result;
}

PullPage PullPage::read(const QJsonObject& reply) {
  PullPage page;
  // A bad change throws before a page is returned, so the caller gets no next cursor that would
  // carry it past unread changes.
  for (const QJsonValue& item : syncRequiredList(reply, QStringLiteral("changes")))
    page.changes.append(PulledChange::read(item));
  page.nextCursor = syncRequiredInt(reply, QStringLiteral("next_cursor"));
  page.hasMore = syncRequiredBool(reply, QStringLiteral("has_more"));
  page.maxSchemaVersion = syncRequiredInt(reply, QStringLiteral("max_schema_version"));
  return page;
}

SnapshotPage SnapshotPage::read(const QJsonObject& reply) {
  SnapshotPage page;
  for (const QJsonValue& item : syncRequiredList(reply, QStringLiteral("state")))
    page.state.append(SyncChange::read(item));
  const QJsonValue after = reply.value(QStringLiteral("next_after"));
  if (after.isString())
    page.nextAfter = after.toString();
  else if (!after.isNull())
    throw SyncReplyFormatException(QStringLiteral("next_after"));
  page.hasMore = syncRequiredBool(reply, QStringLiteral("has_more"));
  page.cursor = syncRequiredInt(reply, QStringLiteral("cursor"));
  page.maxSchemaVersion = syncRequiredInt(reply, QStringLiteral("max_schema_version"));
  return page;
}

QString applyOutcomeDebugText(ApplyOutcome outcome) {
  // Indexed by the enum's numeric value, so the names must stay in the order of ApplyOutcome and
  // grow with it.
  static const char* const names[] = {"applied", "parked", "skippedOlder", "skippedUnknownEntity",
                                      "tieKeptLocal"};
  return QStringLiteral("ApplyOutcome.") + QLatin1String(names[int(outcome)]);
}

// Compares stamps as plain text. An absent stamp gives way to a present one, and equal stamps
// return a.
std::optional<QString> newerHlc(const std::optional<QString>& a, const std::optional<QString>& b) {
  if (!a) return b;
  if (!b) return a;
  return *b > *a ? b : a;
}

// A positive result means a wins. A deletion beats any payload and two deletions are equal;
// otherwise the canonical texts are compared, so {"v":"a"} loses to {"v":"b"}. An absent payload
// reads as null, which sorts below any object because n comes before the opening brace.
int compareRecordValues(bool aDeleted, const std::optional<QJsonObject>& aPayload, bool bDeleted,
                        const std::optional<QJsonObject>& bPayload) {
  if (aDeleted != bDeleted) return aDeleted ? 1 : -1;
  if (aDeleted) return 0;
  const auto asValue = [](const std::optional<QJsonObject>& p) {
    return p ? std::optional<QJsonValue>(*p) : std::nullopt;
  };
  return canonicalJson(asValue(aPayload)).compare(canonicalJson(asValue(bPayload)));
}

IncomingVerdict judgeIncomingRecord(const SyncChange& incoming, const std::optional<HeldRecordVersion>& live,
                                    const std::optional<HeldRecordVersion>& parked) {
  // The newest stamp held counts, live or parked. With live at 5, parked at 7 and incoming at 6,
  // the incoming record is older than the parked one and is skipped.
  const std::optional<QString> known = newerHlc(live ? std::optional(live->hlc) : std::nullopt,
                                                parked ? std::optional(parked->hlc) : std::nullopt);
  if (!known) return IncomingVerdict::apply;
  if (incoming.hlc < *known) return IncomingVerdict::skippedOlder;
  if (incoming.hlc > *known) return IncomingVerdict::apply;
  // The same stamp from a real device is the same change again.
  if (!isZeroDeviceHlc(incoming.hlc)) return IncomingVerdict::skippedOlder;
  // Devices that are not yet bound share the zero id, so equal stamps may carry different
  // contents, and the contents must decide. If live and parked have the same stamp, the live
  // version is compared.
  const bool knownIsLive = live && live->hlc == *known;
  const HeldRecordVersion& held = knownIsLive ? *live : *parked;
  // A held version without a payload counts as deleted, and payloads of deleted versions are left
  // out of the comparison.
  const bool heldDeleted = held.deleted || !held.payload;
  const int order = compareRecordValues(incoming.deleted, incoming.deleted ? std::nullopt : incoming.payload,
                                        heldDeleted, heldDeleted ? std::nullopt : held.payload);
  if (order == 0) return IncomingVerdict::skippedOlder;
  // A live value that wins the tie is reported separately, so the caller can tell it from a stale
  // record; a winning parked version is simply kept.
  if (order < 0) return knownIsLive ? IncomingVerdict::tieKeptLocal : IncomingVerdict::skippedOlder;
  return IncomingVerdict::apply;
}

}  // namespace velodia
