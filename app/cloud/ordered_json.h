#pragma once

#include "app/cloud/cloud_errors.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace velodia {

// A JSON object written with its keys in the order they were added;
// QJsonObject would sort them, and the wire forms fix an order.
class JsonObjectWriter {
 public:
  JsonObjectWriter& add(const QString& key, const QJsonValue& value);
  JsonObjectWriter& add(const QString& key, const JsonObjectWriter& object);
  // Compact UTF-8 JSON text.
  QByteArray toJson() const;

 private:
  void addRaw(const QString& key, const QByteArray& json);
  QByteArray body_;
};

// The JSON text of one value, compact.
QByteArray jsonText(const QJsonValue& value);

// The entries of a JSON object text in the order they were written (the
// first place of a key that occurs twice, with the value the parser kept);
// none when the text is not UTF-8 JSON holding an object.
std::optional<JsonEntries> readJsonObjectEntries(const QByteArray& utf8);

}  // namespace velodia
