/*
 * Converts setting values to text and back, without keeping any state. Readers check the whole
 * text before using it and fall back to a default or to no value, so callers need no error
 * handling. variantText builds on boolText and doubleText and calls itself for the items of a
 * list.
 */
#include "app/platform/settings_text.h"

#include <QLocale>

#include <cmath>

namespace velodia::settings_text {

QString boolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool readBool(const Stored& text, bool defaultValue) {
  // The default decides which word counts: "yes" reads as true when the default is true and as
  // false when it is false.
  if (defaultValue) return !(text && *text == QLatin1String("false"));
  return text && *text == QLatin1String("true");
}

QString intText(qint64 value) {
  return QString::number(value);
}

qint64 readInt(const Stored& text, qint64 defaultValue) {
  if (!text) return defaultValue;
  bool ok = false;
  const qint64 v = text->toLongLong(&ok, 10);
  // Text such as "12x", or a number beyond 64 bits, leaves ok false and gives the default.
  return ok ? v : defaultValue;
}

QString doubleText(double value) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  QString s = QString::number(value, 'g', QLocale::FloatingPointShortest);
  // 260 prints as "260" and becomes "260.0"; a form with an exponent, such as "1e+22", stays as it
  // is.
  if (!s.contains(u'.') && !s.contains(u'e')) s += QStringLiteral(".0");
  return s;
}

double readDouble(const Stored& text, double defaultValue) {
  if (!text) return defaultValue;
  bool ok = false;
  const double v = text->toDouble(&ok);
  // The NaN and infinity forms that doubleText can write read back as the default.
  return ok && std::isfinite(v) ? v : defaultValue;
}

QString instantText(const QDateTime& instant) {
  // The division drops the milliseconds: 1999 ms gives "1".
  return QString::number(instant.toMSecsSinceEpoch() / 1000);
}

std::optional<QDateTime> readInstant(const Stored& text) {
  if (!text) return std::nullopt;
  bool ok = false;
  const qint64 seconds = text->toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

int readEnumIndex(const Stored& text, const QStringList& names, int defaultIndex) {
  if (!text) return defaultIndex;
  const qsizetype dot = text->lastIndexOf(u'.');
  // With the names "light" and "dark", both "Mode.dark" and plain "dark" give 1. The match is
  // case-sensitive.
  const QString name = dot < 0 ? *text : text->mid(dot + 1);
  const qsizetype i = names.indexOf(name);
  return i < 0 ? defaultIndex : int(i);
}

QString linesText(const QStringList& items) {
  return items.join(u'\n');
}

QStringList readLines(const Stored& text) {
  // Splitting empty text would give one empty item, so it is caught here. A list holding a single
  // empty string therefore reads back as an empty list.
  if (!text || text->isEmpty()) return {};
  return text->split(u'\n');
}

QString pairText(const QString& first, const QString& second) {
  return first + u':' + second;
}

std::optional<std::pair<QString, QString>> readPair(const Stored& text) {
  if (!text) return std::nullopt;
  const qsizetype colon = text->indexOf(u':');
  if (colon < 0) return std::nullopt;
  // The first colon splits, so "a:b:c" gives "a" and "b:c". Only the second part may hold a colon
  // if the pair is to read back unchanged.
  return std::pair(text->left(colon), text->mid(colon + 1));
}

QString flagPairText(bool first, bool second) {
  return QString(first ? u'1' : u'0') + QString(second ? u'1' : u'0');
}

std::optional<std::pair<bool, bool>> readFlagPair(const Stored& text) {
  if (!text || text->size() != 2) return std::nullopt;
  return std::pair(text->at(0) == u'1', text->at(1) == u'1');
}

QString variantText(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool: return boolText(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return QString::number(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: return doubleText(value.toDouble());
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
      QStringList parts;
      // Each item goes through this function again, so 1 and true become "[1, true]" and an inner
      // list gets its own brackets.
      for (const QVariant& item : value.toList()) parts.append(variantText(item));
      return u'[' + parts.join(QStringLiteral(", ")) + u']';
    }
    default: return value.toString();
  }
}

}  // namespace velodia::settings_text
