/*
 * Converts values, method calls and replies to bytes and back. Writer and Reader mirror each other
 * tag by tag, so a change to one needs the same change in the other. Writer appends to a buffer
 * that is taken once at the end; Reader moves a position through bytes it doesn't own and throws
 * CodecException as soon as something does not fit. The decode functions finish by checking that
 * no bytes are left over, so a valid value followed by extra data is refused.
 */
#include "seam/codec.h"

#include <QtEndian>

#include <cstring>

namespace velodia::seam {

MethodReply MethodReply::success(Value value) {
  MethodReply r;
  r.kind = Kind::Success;
  r.value = std::move(value);
  return r;
}

MethodReply MethodReply::error(QString code, std::optional<QString> message, Value details) {
  MethodReply r;
  r.kind = Kind::Error;
  r.code = std::move(code);
  r.message = std::move(message);
  r.details = std::move(details);
  return r;
}

namespace codec {
namespace {

// These numbers are the wire format itself, so changing one breaks every peer that still uses the
// old number.
enum Tag : quint8 {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kText = 7,
  kBytes = 8,
  kList = 12,
  kMap = 13,
};

// Nesting deeper than this is refused rather than recursed into.
constexpr int kMaxDepth = 64;

class Writer {
 public:
  void byte(quint8 b) { out_.append(char(b)); }
  template <typename T>
  void little(T v) {
    char buf[sizeof(T)];
    qToLittleEndian(v, buf);
    out_.append(buf, sizeof(T));
  }
  // Bytes 254 and 255 announce a wider size, so 253 is the largest that fits in one byte. 254 is
  // written as 254, 254, 0 and 300 as 254, 44, 1.
  void size(qsizetype n) {
    if (n < 254) {
      byte(quint8(n));
    } else if (n <= 0xffff) {
      byte(254);
      little<quint16>(quint16(n));
    } else {
      byte(255);
      little<quint32>(quint32(n));
    }
  }
  void raw(const QByteArray& b) {
    size(b.size());
    out_.append(b);
  }
  void value(const Value& v) {
    switch (v.kind()) {
      case Value::Kind::Null: byte(kNull); break;
      case Value::Kind::Bool: byte(v.toBool() ? kTrue : kFalse); break;
      case Value::Kind::Int: {
        const qint64 i = v.toInt();
        // The smaller form is used whenever the number fits: 5 takes five bytes with its tag,
        // 2147483648 takes nine. Both are read back as qint64, so the width is not visible to the
        // receiver.
        if (i >= std::numeric_limits<qint32>::min() && i <= std::numeric_limits<qint32>::max()) {
          byte(kInt32);
          little<qint32>(qint32(i));
        } else {
          byte(kInt64);
          little<qint64>(i);
        }
        break;
      }
      case Value::Kind::Text:
        byte(kText);
        raw(v.toText().toUtf8());
        break;
      case Value::Kind::Bytes:
        byte(kBytes);
        raw(v.toBytes());
        break;
      case Value::Kind::List:
        byte(kList);
        size(v.toList().size());
        for (const Value& item : v.toList()) value(item);
        break;
      case Value::Kind::Map: {
        byte(kMap);
        const ValueMap& m = v.toMap();
        size(m.size());
        for (auto it = m.constBegin(); it != m.constEnd(); ++it) {
          // Keys carry a text tag like any other text, and Reader insists on it.
          byte(kText);
          raw(it.key().toUtf8());
          value(it.value());
        }
        break;
      }
    }
  }
  // Moves the buffer out, so the writer is finished after this call.
  QByteArray take() { return std::move(out_); }

 private:
  QByteArray out_;
};

// Holds a reference to the input, so the bytes must outlive the reader.
class Reader {
 public:
  explicit Reader(const QByteArray& in) : in_(in) {}

  bool atEnd() const { return pos_ == in_.size(); }
  void expectEnd() const {
    if (!atEnd()) throw CodecException("trailing bytes");
  }
  quint8 byte() {
    need(1);
    return quint8(in_[pos_++]);
  }
  template <typename T>
  T little() {
    need(sizeof(T));
    T v = qFromLittleEndian<T>(in_.constData() + pos_);
    pos_ += sizeof(T);
    return v;
  }
  qsizetype size() {
    const quint8 b = byte();
    if (b < 254) return b;
    if (b == 254) return little<quint16>();
    const quint32 n = little<quint32>();
    // A count can never exceed what is left to read; checking here keeps a
    // hostile count from making us reserve gigabytes.
    if (n > quint32(in_.size() - pos_)) throw CodecException("size beyond end");
    return qsizetype(n);
  }
  QByteArray raw() {
    const qsizetype n = size();
    // Needed before mid(), which would return a shorter array instead of failing.
    need(n);
    QByteArray b = in_.mid(pos_, n);
    pos_ += n;
    return b;
  }
  QString text() {
    const QByteArray b = raw();
    QString s = QString::fromUtf8(b);
    // fromUtf8() replaces invalid sequences instead of reporting them. Encoding the result again
    // shows the difference: a lone 0xFF comes back as the three bytes EF BF BD.
    if (s.toUtf8() != b) throw CodecException("text is not UTF-8");
    return s;
  }
  Value value(int depth = 0) {
    // The outermost value has depth 0, so depth 64 is still read and 65 throws. This bounds the
    // stack that nested input can use.
    if (depth > kMaxDepth) throw CodecException("nesting too deep");
    switch (byte()) {
      case kNull: return Value();
      case kTrue: return Value(true);
      case kFalse: return Value(false);
      case kInt32: return Value(qint64(little<qint32>()));
      case kInt64: return Value(little<qint64>());
      case kText: return Value(text());
      case kBytes: return Value(raw());
      case kList: {
        const qsizetype n = size();
        ValueList list;
        for (qsizetype i = 0; i < n; ++i) list.append(value(depth + 1));
        return Value(std::move(list));
      }
      case kMap: {
        const qsizetype n = size();
        ValueMap map;
        for (qsizetype i = 0; i < n; ++i) {
          if (byte() != kText) throw CodecException("map key is not text");
          QString key = text();
          map.insert(key, value(depth + 1));
        }
        return Value(std::move(map));
      }
      default: throw CodecException("unknown tag");
    }
  }

 private:
  void need(qsizetype n) const {
    // Compares with what remains instead of adding to the position, so a huge size cannot overflow
    // the sum.
    if (n < 0 || in_.size() - pos_ < n) throw CodecException("unexpected end");
  }
  const QByteArray& in_;
  qsizetype pos_ = 0;
};

}  // namespace

QByteArray encode(const Value& value) {
  Writer w;
  w.value(value);
  return w.take();
}

Value decode(const QByteArray& bytes) {
  Reader r(bytes);
  Value v = r.value();
  r.expectEnd();
  return v;
}

// Method "play" with a null argument becomes 07 04 70 6C 61 79 00.
QByteArray encodeCall(const MethodCall& call) {
  Writer w;
  w.value(Value(call.method));
  w.value(call.argument);
  return w.take();
}

MethodCall decodeCall(const QByteArray& bytes) {
  Reader r(bytes);
  Value method = r.value();
  if (!method.isText()) throw CodecException("method is not text");
  MethodCall call{method.toText(), r.value()};
  r.expectEnd();
  return call;
}

QByteArray encodeReply(const MethodReply& reply) {
  Writer w;
  switch (reply.kind) {
    // Nothing is written, and the empty result is the answer. A success holding null is two zero
    // bytes, so the two stay distinct.
    case MethodReply::Kind::NotImplemented: break;
    case MethodReply::Kind::Success:
      w.byte(0);
      w.value(reply.value);
      break;
    case MethodReply::Kind::Error:
      w.byte(1);
      w.value(Value(reply.code));
      w.value(reply.message ? Value(*reply.message) : Value());
      w.value(reply.details);
      break;
  }
  return w.take();
}

MethodReply decodeReply(const QByteArray& bytes) {
  // Has to come before the first read, which would throw on empty input.
  if (bytes.isEmpty()) return MethodReply::notImplemented();
  Reader r(bytes);
  const quint8 kind = r.byte();
  MethodReply reply;
  if (kind == 0) {
    reply = MethodReply::success(r.value());
  } else if (kind == 1) {
    Value code = r.value();
    Value message = r.value();
    if (!code.isText() || !(message.isText() || message.isNull()))
      throw CodecException("malformed error reply");
    // The details are the last part on the wire. Code and message were read above, so this is the
    // only read among the arguments and their evaluation order does not matter.
    reply = MethodReply::error(code.toText(),
                               message.isNull() ? std::nullopt : std::optional(message.toText()), r.value());
  } else {
    throw CodecException("unknown reply kind");
  }
  r.expectEnd();
  return reply;
}

}  // namespace codec
}  // namespace velodia::seam
