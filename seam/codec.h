#pragma once

#include "seam/value.h"

#include <stdexcept>

namespace velodia::seam {

// Thrown when bytes do not hold a well-formed encoded value.
class CodecException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MethodCall {
  QString method;
  Value argument;
};

// One answer to a method call.
struct MethodReply {
  enum class Kind { Success, Error, NotImplemented };

  Kind kind = Kind::NotImplemented;
  Value value;                     // success
  QString code;                    // error
  std::optional<QString> message;  // error
  Value details;                   // error

  static MethodReply success(Value value = {});
  static MethodReply error(QString code, std::optional<QString> message = std::nullopt, Value details = {});
  static MethodReply notImplemented() { return {}; }

  bool isSuccess() const { return kind == Kind::Success; }
  bool isError() const { return kind == Kind::Error; }
  bool isNotImplemented() const { return kind == Kind::NotImplemented; }
};

// The wire form of values, calls and replies.
//
// Value tags: 0 null, 1 true, 2 false, 3 int32 (little endian), 4 int64,
// 7 UTF-8 text, 8 bytes, 12 list, 13 map (text keys). Sizes take one byte
// below 254, else 254 and 16 bits, or 255 and 32 bits.
// A call is a text (the method) followed by the argument value.
// A reply is empty (not implemented), 0 and the value (success), or 1, the
// code text, the message (text or null) and the details (error).
namespace codec {

QByteArray encode(const Value& value);
Value decode(const QByteArray& bytes);  // throws CodecException

QByteArray encodeCall(const MethodCall& call);
MethodCall decodeCall(const QByteArray& bytes);  // throws CodecException

QByteArray encodeReply(const MethodReply& reply);
MethodReply decodeReply(const QByteArray& bytes);  // throws CodecException

}  // namespace codec
}  // namespace velodia::seam
