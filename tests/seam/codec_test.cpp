/*
 * Pins the codec's byte layout and its refusals. Golden cases run both ways: encoding must give
 * the listed bytes, and decoding those bytes must give the value back. The later tests cover wider
 * size prefixes, input that must throw CodecException, and calls and replies, which carry values
 * in the same encoding. The last one checks how ArgMap reads fields by key and kind.
 */
#include "seam/codec.h"

#include <gtest/gtest.h>

using namespace velodia::seam;

namespace {

QByteArray hex(const char* h) {
  return QByteArray::fromHex(h);
}

struct Golden {
  const char* name;
  Value value;
  const char* bytes;
};

}  // namespace

TEST(Codec, GoldenBytes) {
  // The keys go in as b, then a, while the expected bytes list a first: output order follows the
  // keys, not the insertions.
  ValueMap map;
  map.insert("b", Value(true));
  map.insert("a", Value(QString("é")));
  // A tag comes first, then any payload, with numbers little-endian: 0703616263 is text, three
  // bytes, abc. 2147483647 still fits tag 03 and its four bytes; one more moves to tag 04 and
  // eight bytes.
  const Golden cases[] = {
      {"null", Value(), "00"},
      {"true", Value(true), "01"},
      {"false", Value(false), "02"},
      {"zero", Value(0), "0300000000"},
      {"minus one", Value(-1), "03ffffffff"},
      {"int32 max", Value(qint64(2147483647)), "03ffffff7f"},
      {"int32 min", Value(qint64(-2147483648LL)), "0300000080"},
      {"just past int32", Value(qint64(2147483648LL)), "040000008000000000"},
      {"below int32", Value(qint64(-2147483649LL)), "04ffffff7fffffffff"},
      {"text", Value("abc"), "0703616263"},
      {"utf8 text", Value(QString::fromUtf8("ñ€")), "0705c3b1e282ac"},
      {"empty text", Value(""), "0700"},
      {"bytes", Value(QByteArray("\x00\xff", 2)), "080200ff"},
      {"list", Value(ValueList{Value(1), Value(), Value("x")}), "0c03030100000000070178"},
      {"map keys sorted", Value(map),
       "0d02070161"
       "0702c3a9"
       "070162"
       "01"},
      {"nested", Value(ValueList{Value(ValueList{Value(ValueMap{})})}), "0c010c010d00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codec::encode(c.value).toHex(), QByteArray(c.bytes)) << c.name;
    EXPECT_EQ(codec::decode(hex(c.bytes)), c.value) << c.name;
  }
}

TEST(Codec, LongSizesUseWiderPrefixes) {
  // 300 needs more than the one-byte size, so fe announces two bytes: 0x012c is written 2c 01. For
  // 70000, or 0x00011170, ff announces four: 70 11 01 00.
  const QByteArray text300(300, 'a');
  const QByteArray e300 = codec::encode(Value(QString::fromLatin1(text300)));
  EXPECT_EQ(e300.left(4).toHex(), QByteArray("07fe2c01"));
  const QByteArray big(70000, 'b');
  const QByteArray e70k = codec::encode(Value(big));
  EXPECT_EQ(e70k.left(6).toHex(), QByteArray("08ff70110100"));
  EXPECT_EQ(codec::decode(e70k).toBytes(), big);
}

TEST(Codec, MalformedInputIsRefused) {
  const char* cases[] = {
      "",                    // nothing
      "09",                  // unknown tag
      "0301",                // short int32
      "0705616263",          // text shorter than its size
      "07ffffffff7f",        // huge size, no data
      "0c05",                // list missing items
      "0d0103000000000100",  // map key not text
      "0702c328",            // invalid UTF-8
      "0000",                // trailing bytes
  };
  for (const char* c : cases) EXPECT_THROW(codec::decode(hex(c)), CodecException) << c;

  // A thousand one-item lists around a null are well formed and complete, so only the nesting
  // depth can be the reason to refuse them.
  QByteArray deep;
  for (int i = 0; i < 1000; ++i) deep += hex("0c01");
  deep += hex("00");
  EXPECT_THROW(codec::decode(deep), CodecException);
}

TEST(Codec, CallsAndRepliesRoundTrip) {
  const MethodCall call{"digests", Value(ValueMap{{"path", Value("/x")}})};
  const MethodCall back = codec::decodeCall(codec::encodeCall(call));
  EXPECT_EQ(back.method, call.method);
  EXPECT_EQ(back.argument, call.argument);

  EXPECT_TRUE(codec::encodeReply(MethodReply::notImplemented()).isEmpty());
  // Empty bytes are a valid reply meaning not implemented, although decode refuses them as a
  // value.
  EXPECT_TRUE(codec::decodeReply({}).isNotImplemented());

  const MethodReply ok = codec::decodeReply(codec::encodeReply(MethodReply::success(Value(7))));
  ASSERT_TRUE(ok.isSuccess());
  EXPECT_EQ(ok.value.toInt(), 7);

  const MethodReply err = codec::decodeReply(
      codec::encodeReply(MethodReply::error("create", QString("NSCocoaErrorDomain 4"), Value(1))));
  ASSERT_TRUE(err.isError());
  EXPECT_EQ(err.code, "create");
  EXPECT_EQ(err.message, QString("NSCocoaErrorDomain 4"));
  EXPECT_EQ(err.details, Value(1));

  const MethodReply bare = codec::decodeReply(codec::encodeReply(MethodReply::error("io")));
  EXPECT_FALSE(bare.message.has_value());
  EXPECT_TRUE(bare.details.isNull());

  // 01 marks the error, 0702696f is the text io, and the two 00 bytes are nulls for the absent
  // message and details.
  EXPECT_EQ(codec::encodeReply(MethodReply::error("io")).toHex(), QByteArray("010702696f0000"));
  EXPECT_THROW(codec::decodeReply(hex("02")), CodecException);
  // A call starts with its method name as text; here an int32 zero stands in that place, before a
  // null argument.
  EXPECT_THROW(codec::decodeCall(hex("0300000000"
                                     "00")),
               CodecException);
}

TEST(ArgMapTest, WrongKindsCountAsMissing) {
  ArgMap none{Value("not a map")};
  EXPECT_FALSE(none.text("path"));
  ArgMap args{Value(ValueMap{{"path", Value(3)}, {"sha1", Value(false)}, {"extra", Value("x")}})};
  EXPECT_FALSE(args.text("path"));
  EXPECT_EQ(args.boolean("sha1"), false);
  EXPECT_FALSE(args.boolean("sha256"));
}
