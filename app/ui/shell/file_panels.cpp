#include "app/ui/shell/file_panels.h"

#include "app/library/drop_importer.h"

#include <QDir>
#include <QFileDialog>

namespace velodia {

Task<std::optional<QString>> QtFilePanels::pickSavePath(std::optional<QString> startFolder,
                                                        QString suggestedName) {
  const QString start = startFolder.value_or(QDir::homePath()) + QLatin1Char('/') + suggestedName;
  const QString path = QFileDialog::getSaveFileName(nullptr, QString(), start);
  return readyTask(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
}

Task<QStringList> QtFilePanels::pickAudioFiles(std::optional<QString> startFolder) {
  QStringList patterns;
  for (const QString& ext : dropImportExtensions()) patterns << QStringLiteral("*.") + ext;
  const QString filter = QStringLiteral("(") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  return readyTask(
      QFileDialog::getOpenFileNames(nullptr, QString(), startFolder.value_or(QDir::homePath()), filter));
}

}  // namespace velodia
