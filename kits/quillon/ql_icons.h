#pragma once

#include "kits/quillon/ql_color.h"
#include "kits/quillon/ql_config.h"

#include <QImage>
#include <QString>

#include <optional>
#include <vector>

namespace quillon {

// The icons the kit ships, ordered by name without regard to case.
enum class QlIcons {
  at,
  barChart,
  bug,
  chevronDown,
  chevronLeft,
  chevronUp,
  chevronUpDown,
  clock,
  close,
  cloudStorageUpload,
  colorDesignProfile,
  disc,
  editPen,
  folder,
  folderPlus,
  heart,
  heartFilled,
  importData,
  info,
  laptop,
  loading,
  musicNote,
  notes,
  packages,
  panelLeft,
  panelLeftClose,
  person,
  playerPause,
  playerPlay,
  playlistMusicSongSound,
  plus,
  queue,
  reddit,
  reload,
  reorder,
  repeat,
  repeatOne,
  search,
  settings2,
  shuffle,
  signDocument,
  skipNext,
  skipPrevious,
  smartphoneMobilePhone,
  success,
  trashCan,
  verticalEllipses,
  volume,
  volumeOff,
  warning,
};

const std::vector<QlIcons>& allIcons();
QString iconName(QlIcons icon);
// The drawing's file: the name in lower case with "_" before each capital
// and before a trailing number, plus ".svg" (settings2 -> settings_2.svg).
QString iconFileForName(const QString& name);
QString iconFile(QlIcons icon);
// Whether a drawing tuned for 16 px exists.
bool iconHasSmall(QlIcons icon);

// A drawing in a package's assets.
struct QlAsset {
  QString package;
  QString name;
  bool operator==(const QlAsset&) const = default;
};

inline const QString kQuillonPackage = QStringLiteral("quillon");

QlAsset iconAsset(QlIcons icon);
std::optional<QlIcons> iconOfAsset(const QString& assetName);
// The drawing to load for an asset shown at `size` (16-px drawings at 16 px or less).
QlAsset resolveIconAsset(const QlAsset& asset, bool useSmallIcons, double size);
// Where the asset lives in the compiled-in resources.
QString assetResourcePath(const QlAsset& asset);

// The icon `size` x `size` logical pixels at a device pixel ratio, every painted
// pixel in `color`. Empty when the drawing cannot be loaded.
QImage renderIcon(QlIcons icon, int size, const QlColor& color, double devicePixelRatio = 1.0,
                  const QlConfig& config = kitConfigOf());

}  // namespace quillon
