#pragma once

#include "app/library/app_folder.h"

namespace velodia {

// "audio (*.mp3 *.m4a …)": the open-files dialog's one type group.
QString audioFilesFilter();
// The desktop's folder dialog; none when cancelled.
Task<std::optional<QString>> pickDirectoryWithDialog(std::optional<QString> startFolder);

// The desktop's file dialogs for the app folder and for picking audio files.
class QtFilePanels : public AppFolderPanels {
 public:
  Task<std::optional<QString>> pickSavePath(std::optional<QString> startFolder,
                                            QString suggestedName) override;
  Task<QStringList> pickAudioFiles(std::optional<QString> startFolder) override;
};

}  // namespace velodia
