#pragma once

#include "app/model/song.h"

#include <QHash>
#include <QString>

namespace velodia {

// The one key for comparing, grouping, searching and sorting names: lower case,
// combining accents dropped, accented Latin letters folded to their base.
QString foldForCompare(const QString& text);

// Folds each distinct text once; for the length of one build.
class FoldCache {
 public:
  QString fold(const QString& text);
  void reserve(qsizetype texts) { folded_.reserve(texts); }

 private:
  QHash<QString, QString> folded_;
};

QString artistKey(const Song& song);
QString albumKey(const Song& song);
std::optional<QString> trimmedArtist(const Song& song);

}  // namespace velodia
