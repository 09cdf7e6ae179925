/*
 * Shows Qt's file dialogs and hands back their results. The static dialog calls block until the
 * user is done, so the returned tasks are already complete. Each picker takes its parent window
 * from an HbFocusReturn and restores focus once the dialog has closed.
 */
#include "app/ui/shell/file_panels.h"

#include "app/library/drop_importer.h"
#include "kits/harbeck/hb_focus_return.h"

#include <QDir>
#include <QFileDialog>

namespace velodia {

Task<std::optional<QString>> QtFilePanels::pickSavePath(std::optional<QString> startFolder,
                                                        QString suggestedName) {
  // Folder and name form one path: "/music" and "mix.txt" give "/music/mix.txt", so the dialog
  // opens in the folder with the name filled in.
  const QString start = startFolder.value_or(QDir::homePath()) + QLatin1Char('/') + suggestedName;
  harbeck::HbFocusReturn focus;
  const QString path = QFileDialog::getSaveFileName(focus.window(), QString(), start);
  focus.restore();
  // Qt returns an empty string on cancel, which becomes nullopt here.
  return readyTask(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
}

// Builds Qt's filter form: extensions "a" and "b" would give "audio (*.a *.b)".
QString audioFilesFilter() {
  QStringList patterns;
  for (const QString& ext : dropImportExtensions()) patterns << QStringLiteral("*.") + ext;
  return QStringLiteral("audio (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

Task<std::optional<QString>> pickDirectoryWithDialog(std::optional<QString> startFolder) {
  harbeck::HbFocusReturn focus;
  const QString path =
      QFileDialog::getExistingDirectory(focus.window(), QString(), startFolder.value_or(QDir::homePath()));
  focus.restore();
  return readyTask(path.isEmpty() ? std::nullopt : std::optional<QString>(path));
}

Task<QStringList> QtFilePanels::pickAudioFiles(std::optional<QString> startFolder) {
  // One type group, "audio", of the eleven extensions.
  const QString filter = audioFilesFilter();
  harbeck::HbFocusReturn focus;
  QStringList files =
      QFileDialog::getOpenFileNames(focus.window(), QString(), startFolder.value_or(QDir::homePath()), filter);
  focus.restore();
  // Cancelling gives an empty list.
  return readyTask(std::move(files));
}

}  // namespace velodia
