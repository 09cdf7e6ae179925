#include "app/cloud/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace velodia {

QByteArray jsonText(const QJsonValue& value) {
  const QByteArray list = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return list.mid(1, list.size() - 2);
}

JsonObjectWriter& JsonObjectWriter::add(const QString& key, const QJsonValue& value) {
  addRaw(key, jsonText(value));
  return *this;
}

JsonObjectWriter& JsonObjectWriter::add(const QString& key, const JsonObjectWriter& object) {
  addRaw(key, object.toJson());
  return *this;
}

void JsonObjectWriter::addRaw(const QString& key, const QByteArray& json) {
  if (!body_.isEmpty()) body_ += ',';
  body_ += jsonText(key);
  body_ += ':';
  body_ += json;
}

QByteArray JsonObjectWriter::toJson() const {
  return '{' + body_ + '}';
}

namespace {

bool isJsonBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The end of the string that starts at `pos` (its opening quote), just past
// the closing quote.
qsizetype skipJsonString(const QByteArray& text, qsizetype pos) {
  for (qsizetype i = pos + 1; i < text.size(); ++i) {
    if (text[i] == '\\')
      ++i;
    else if (text[i] == '"')
      return i + 1;
  }
  return text.size();
}

// The end of the value that starts at `pos`: the first ',' or '}' outside
// any nested value or string.
qsizetype skipJsonValue(const QByteArray& text, qsizetype pos) {
  int depth = 0;
  qsizetype i = pos;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      i = skipJsonString(text, i);
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') {
      if (depth == 0) return i;
      --depth;
    }
    if (c == ',' && depth == 0) return i;
    ++i;
  }
  return i;
}

}  // namespace

std::optional<JsonEntries> readJsonObjectEntries(const QByteArray& utf8) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(utf8, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject object = doc.object();

  // The text parsed, so it is well formed: only the keys' places are read here.
  JsonEntries entries;
  QSet<QString> seen;
  qsizetype i = utf8.indexOf('{') + 1;
  while (i < utf8.size()) {
    while (i < utf8.size() && (isJsonBlank(utf8[i]) || utf8[i] == ',')) ++i;
    if (i >= utf8.size() || utf8[i] != '"') break;
    const qsizetype end = skipJsonString(utf8, i);
    const QString key = QJsonDocument::fromJson('[' + utf8.mid(i, end - i) + ']').array().at(0).toString();
    i = utf8.indexOf(':', end) + 1;
    i = skipJsonValue(utf8, i);
    if (!seen.contains(key)) {
      seen.insert(key);
      entries.append({key, object.value(key)});
    }
  }
  return entries;
}

}  // namespace velodia
