#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <utility>

// The one text form of every setting value. Readers never fail: a value that
// does not read gives the key's default.
namespace velodia::settings_text {

using Stored = std::optional<QString>;

QString boolText(bool value);
// "true" is true; with a default of true only "false" is false.
bool readBool(const Stored& text, bool defaultValue = false);

QString intText(qint64 value);
qint64 readInt(const Stored& text, qint64 defaultValue);

// Shortest round-trip form, always with a fraction ("260.0").
QString doubleText(double value);
double readDouble(const Stored& text, double defaultValue);

// Whole seconds since the epoch.
QString instantText(const QDateTime& instant);
std::optional<QDateTime> readInstant(const Stored& text);

// The text after the last "." names the value; an unknown name gives the default.
int readEnumIndex(const Stored& text, const QStringList& names, int defaultIndex);
template <typename E>
E readEnum(const Stored& text, const QStringList& names, E defaultValue) {
  return E(readEnumIndex(text, names, int(defaultValue)));
}

QString linesText(const QStringList& items);
QStringList readLines(const Stored& text);

// Two parts joined by ":".
QString pairText(const QString& first, const QString& second);
std::optional<std::pair<QString, QString>> readPair(const Stored& text);

// Exactly two characters, each "1" or "0".
QString flagPairText(bool first, bool second);
std::optional<std::pair<bool, bool>> readFlagPair(const Stored& text);

// The text form of a value that another writer stored with its own type.
QString variantText(const QVariant& value);

}  // namespace velodia::settings_text
