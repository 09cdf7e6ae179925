/*
 * Fills sixteen bytes one by one, each 0 to 255, and spells them as text.
 */
#include "app/storage/hex_id.h"

#include <QByteArray>
#include <QRandomGenerator>

namespace velodia {

QString newHexId() {
  QByteArray bytes(16, Qt::Uninitialized);
  for (char& b : bytes) b = char(QRandomGenerator::system()->bounded(256));
  return QString::fromLatin1(bytes.toHex());
}

}  // namespace velodia
