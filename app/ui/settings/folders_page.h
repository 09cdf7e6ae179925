#pragma once

#include "app/ui/settings/settings_dialog.h"

#include <QHash>
#include <QWidget>

class QVBoxLayout;

namespace harbeck {
class HbButton;
class HbFormRow;
class HbTextBlock;
}  // namespace harbeck

namespace velodia {

class AppLocalizations;
class SettingsLiveText;
class VelodiaCoreLocalizations;

// How many file keys each root holds (a file under two roots counts for both).
QHash<QString, int> songCountsByRoot(const ImportState& state);
// The storage row's value: empty before the first snapshot.
QString storageUsedText(const LibrarySnapshotPtr& snapshot, const AppLocalizations& app,
                        const VelodiaCoreLocalizations& core);
// The detail line of a root row.
QString rootDetailLine(const LibraryRoot& root, int songs, const AppLocalizations& app,
                       const VelodiaCoreLocalizations& core);

// The library section: the marked folders, the app folder, the space the
// library takes and the play history. It acts at once, through the actions.
class FoldersPage : public QWidget {
  Q_OBJECT
 public:
  FoldersPage(std::shared_ptr<SettingsLibrarySources> sources, SettingsFolderActions actions,
              QWidget* parent = nullptr);

 private:
  void onImportState();
  void onSnapshot();
  void rebuildRoots(const ImportState& state);

  std::shared_ptr<SettingsLibrarySources> sources_;
  SettingsFolderActions actions_;
  QVBoxLayout* rootsColumn_ = nullptr;
  QWidget* roots_ = nullptr;
  harbeck::HbButton* rescan_ = nullptr;
  SettingsLiveText* progress_ = nullptr;
  QWidget* progressGap_ = nullptr;
  QWidget* appFolderHolder_ = nullptr;
  QWidget* appFolderRow_ = nullptr;
  harbeck::HbTextBlock* space_ = nullptr;
  // What the rows show now, so an unchanged state builds nothing.
  std::optional<bool> shownReady_;
  std::optional<QList<LibraryRoot>> shownRoots_;
  QHash<QString, int> shownCounts_, counts_;
  QHash<QString, QSet<QString>> countedFrom_;
  bool countsValid_ = false;
  std::optional<LibraryRoot> shownAppFolder_;
  bool appFolderShown_ = false;
};

}  // namespace velodia
