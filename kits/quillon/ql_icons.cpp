/*
 * Turns an icon value into a tinted image. The table kIcons is the one source for names, file
 * names and the index from asset paths back to icons. renderIcon picks a full-size or 16-px
 * drawing, takes its parsed renderer from a cache, rasterises it and lays the colour over the
 * result. Parsed drawings and untinted rasters stay in function-local caches that are not emptied
 * and take no lock, so rendering belongs on one thread.
 */
#include "kits/quillon/ql_icons.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace quillon {

namespace {

struct IconInfo {
  QlIcons icon;
  const char* name;
  bool hasSmall;
};

// info() indexes this table by enum value, so the rows must follow the order of QlIcons without
// gaps. A new icon needs its enumerator and its row at the same position.
constexpr IconInfo kIcons[] = {
    {QlIcons::at, "at", false},
    {QlIcons::barChart, "barChart", false},
    {QlIcons::bug, "bug", false},
    {QlIcons::chevronDown, "chevronDown", true},
    {QlIcons::chevronLeft, "chevronLeft", true},
    {QlIcons::chevronUp, "chevronUp", true},
    {QlIcons::chevronUpDown, "chevronUpDown", true},
    {QlIcons::clock, "clock", false},
    {QlIcons::close, "close", true},
    {QlIcons::cloudStorageUpload, "cloudStorageUpload", false},
    {QlIcons::colorDesignProfile, "colorDesignProfile", false},
    {QlIcons::disc, "disc", false},
    {QlIcons::editPen, "editPen", false},
    {QlIcons::folder, "folder", false},
    {QlIcons::folderPlus, "folderPlus", false},
    {QlIcons::heart, "heart", false},
    {QlIcons::heartFilled, "heartFilled", false},
    {QlIcons::importData, "importData", false},
    {QlIcons::info, "info", false},
    {QlIcons::laptop, "laptop", false},
    {QlIcons::loading, "loading", false},
    {QlIcons::musicNote, "musicNote", false},
    {QlIcons::notes, "notes", false},
    {QlIcons::packages, "packages", false},
    {QlIcons::panelLeft, "panelLeft", false},
    {QlIcons::panelLeftClose, "panelLeftClose", false},
    {QlIcons::person, "person", false},
    {QlIcons::playerPause, "playerPause", true},
    {QlIcons::playerPlay, "playerPlay", true},
    {QlIcons::playlistMusicSongSound, "playlistMusicSongSound", false},
    {QlIcons::plus, "plus", true},
    {QlIcons::queue, "queue", false},
    {QlIcons::reddit, "reddit", false},
    {QlIcons::reload, "reload", false},
    {QlIcons::reorder, "reorder", false},
    {QlIcons::repeat, "repeat", false},
    {QlIcons::repeatOne, "repeatOne", false},
    {QlIcons::search, "search", true},
    {QlIcons::settings2, "settings2", false},
    {QlIcons::shuffle, "shuffle", false},
    {QlIcons::signDocument, "signDocument", false},
    {QlIcons::skipNext, "skipNext", false},
    {QlIcons::skipPrevious, "skipPrevious", false},
    {QlIcons::smartphoneMobilePhone, "smartphoneMobilePhone", false},
    {QlIcons::success, "success", false},
    {QlIcons::trashCan, "trashCan", false},
    {QlIcons::verticalEllipses, "verticalEllipses", true},
    {QlIcons::volume, "volume", false},
    {QlIcons::volumeOff, "volumeOff", false},
    {QlIcons::warning, "warning", false},
};

const IconInfo& info(QlIcons icon) {
  return kIcons[int(icon)];
}

const QString kIconsFolder = QStringLiteral("assets/icons/");
const QString kSmallIconsFolder = QStringLiteral("assets/icons16/");

// Both folders lead back to the icon, so a 16-px path and a full-size path find the same value.
const QHash<QString, QlIcons>& assetIndex() {
  static const QHash<QString, QlIcons> index = [] {
    QHash<QString, QlIcons> h;
    for (const auto& i : kIcons) {
      h.insert(kIconsFolder + iconFile(i.icon), i.icon);
      if (i.hasSmall) h.insert(kSmallIconsFolder + iconFile(i.icon), i.icon);
    }
    return h;
  }();
  return index;
}

// Parsed drawings by resource path; the UI thread is the only user.
QSvgRenderer* rendererFor(const QString& path) {
  static std::map<QString, std::unique_ptr<QSvgRenderer>> cache;
  auto it = cache.find(path);
  // An invalid renderer is kept as well, so a drawing that fails to load is parsed once and gives
  // null from then on.
  if (it == cache.end()) it = cache.emplace(path, std::make_unique<QSvgRenderer>(path)).first;
  return it->second->isValid() ? it->second.get() : nullptr;
}

QImage drawPlain(QSvgRenderer* renderer, int pixels) {
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Scaled to fit and centred.
  const QSizeF natural = renderer->defaultSize().isEmpty() ? QSizeF(pixels, pixels) : renderer->defaultSize();
  // The smaller ratio keeps the proportions: a 24 x 12 drawing at 48 pixels scales by min(2, 4) =
  // 2 to 48 x 24 and sits 12 pixels from the top.
  const double scale = std::min(pixels / natural.width(), pixels / natural.height());
  const QSizeF drawn = natural * scale;
  renderer->render(
      &p, QRectF((pixels - drawn.width()) / 2, (pixels - drawn.height()) / 2, drawn.width(), drawn.height()));
  return image;
}

// Untinted rasters by (path, pixel size) for the raster rendering path.
const QImage& cachedRaster(const QString& path, QSvgRenderer* renderer, int pixels) {
  static std::map<std::pair<QString, int>, QImage> cache;
  const auto key = std::pair(path, pixels);
  auto it = cache.find(key);
  // The renderer is used on a miss only. Map nodes do not move, so the returned reference survives
  // later insertions.
  if (it == cache.end()) it = cache.emplace(key, drawPlain(renderer, pixels)).first;
  return it->second;
}

}  // namespace

const std::vector<QlIcons>& allIcons() {
  static const std::vector<QlIcons> all = [] {
    std::vector<QlIcons> v;
    for (const auto& i : kIcons) v.push_back(i.icon);
    return v;
  }();
  return all;
}

QString iconName(QlIcons icon) {
  return QString::fromLatin1(info(icon).name);
}

// A digit gets an underscore only where a run of digits starts, so digits side by side stay
// together. Capitals are handled one by one: chevronUpDown becomes chevron_up_down.svg.
QString iconFileForName(const QString& name) {
  QString out;
  for (int k = 0; k < name.size(); ++k) {
    const QChar c = name[k];
    if (c.isUpper()) {
      if (k > 0) out += QLatin1Char('_');
      out += c.toLower();
    } else if (c.isDigit() && k > 0 && !name[k - 1].isDigit()) {
      out += QLatin1Char('_');
      out += c;
    } else {
      out += c;
    }
  }
  return out + QStringLiteral(".svg");
}

QString iconFile(QlIcons icon) {
  return iconFileForName(iconName(icon));
}
bool iconHasSmall(QlIcons icon) {
  return info(icon).hasSmall;
}

QlAsset iconAsset(QlIcons icon) {
  return {kQuillonPackage, kIconsFolder + iconFile(icon)};
}

std::optional<QlIcons> iconOfAsset(const QString& assetName) {
  const auto& index = assetIndex();
  if (auto it = index.find(assetName); it != index.end()) return *it;
  return std::nullopt;
}

// Works in both directions: a 16-px path shown at a larger size turns into the full-size one.
// Assets of other packages, names outside the index and icons without a 16-px drawing come back
// unchanged.
QlAsset resolveIconAsset(const QlAsset& asset, bool useSmallIcons, double size) {
  if (!useSmallIcons || asset.package != kQuillonPackage) return asset;
  const auto icon = iconOfAsset(asset.name);
  if (!icon || !iconHasSmall(*icon)) return asset;
  // A size that is not a number counts as large. The size is in logical pixels, so an icon of 16
  // at a ratio of 2 still takes the 16-px drawing, rasterised at 32.
  const bool large = std::isnan(size) || size > 16;
  const QString chosen = (large ? kIconsFolder : kSmallIconsFolder) + iconFile(*icon);
  if (chosen == asset.name) return asset;
  return {asset.package, chosen};
}

QString assetResourcePath(const QlAsset& asset) {
  return QStringLiteral(":/") + asset.package + QLatin1Char('/') + asset.name;
}

QImage renderIcon(QlIcons icon, int size, const QlColor& color, double devicePixelRatio,
                  const QlConfig& config) {
  const QlAsset asset = resolveIconAsset(iconAsset(icon), config.useSmallIcons, size);
  const QString path = assetResourcePath(asset);
  QSvgRenderer* renderer = rendererFor(path);
  if (!renderer || size <= 0) return {};
  // Whole device pixels, at least one: 18 at a ratio of 1.25 is 22.5 and gives 23.
  const int pixels = std::max(1, int(std::lround(size * devicePixelRatio)));
  // QImage shares its data until it is written to. The painter below makes this copy detach, so
  // the cached raster stays untinted and serves any colour.
  QImage image = config.iconRendering == QlIconRendering::raster ? cachedRaster(path, renderer, pixels)
                                                                 : drawPlain(renderer, pixels);
  // Source-in with one solid colour: every painted pixel takes the tint.
  QPainter p(&image);
  // Source-in keeps the drawing's alpha, multiplied by that of the colour, so smooth edges stay
  // smooth.
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(image.rect(), color.toQColor());
  p.end();
  // Set after tinting: until here painter units equal device pixels, so image.rect() covers the
  // whole image.
  image.setDevicePixelRatio(devicePixelRatio);
  return image;
}

}  // namespace quillon
