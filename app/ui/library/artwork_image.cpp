/*
 * Finds, decodes, caches and paints artwork pictures without blocking the paint. Painting asks the
 * cache for a path at an exact pixel width and corner radius; a miss starts a decode on a worker
 * and the placeholder is drawn. When the decode ends, the cache stores the picture and emits
 * decoded, and listeners repaint, this time finding it. The widget and the free paintArtwork
 * function share this path, so other views can draw the same pictures without a child widget.
 */
#include "app/ui/library/artwork_image.h"

#include "kits/harbeck/hb_painting.h"

#include "kits/quillon/ql_color_scheme.h"

#include <QImageReader>
#include <QPainter>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace velodia {

// The order is the order of preference: the 512 file first when a large picture is wanted, with
// the 256 one as its fallback. No folder or no key gives an empty list, which leads straight to
// the placeholder.
QStringList artworkCandidatePaths(const std::optional<QString>& folder, const std::optional<QString>& key,
                                  bool preferLarge) {
  if (!folder || !key || key->isEmpty()) return {};
  const QString base = *folder + QLatin1Char('/') + *key;
  QStringList paths;
  if (preferLarge) paths << base + QStringLiteral("_512.png");
  paths << base + QStringLiteral("_256.png");
  return paths;
}

double artworkCornerRadius(int size, bool circular) {
  if (circular) return size / 2.0;
  return size > 64 ? 6 : 4;
}

int artworkPlaceholderIconSize(int size) {
  return size >= 96 ? 40 : 16;
}

ArtworkDecodeCache& ArtworkDecodeCache::instance() {
  // Never deleted, so no order of destruction at exit can leave a user of the cache with a dead
  // object.
  static ArtworkDecodeCache* cache = new ArtworkDecodeCache;
  return *cache;
}

namespace {

// Two low-priority workers of their own: a screenful of new pictures never
// starves the window or takes the shared pool from other background work.
QThreadPool* artworkDecodePool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(2);
    p->setThreadPriority(QThread::LowPriority);
    return p;
  }();
  return pool;
}

QImage artworkDecodeFile(const QString& path, int width, int radius) {
  QImageReader reader(path);
  const QSize full = reader.size();
  // Scaling while reading spares decoding at full size where the format supports it. A 512 x 256
  // picture at width 40 is read as 40 x 20; the height is kept at 1 or more for very flat
  // pictures.
  if (full.isValid() && full.width() > width && width > 0)
    reader.setScaledSize(
        QSize(width, std::max(1, int(std::lround(double(full.height()) * width / full.width())))));
  QImage image = reader.read();
  // Catches what the reader did not scale: pictures whose size was unknown beforehand, and those
  // narrower than the target, which are enlarged.
  if (!image.isNull() && image.width() != width && width > 0)
    image = image.scaledToWidth(width, Qt::SmoothTransformation);
  // The format painting takes as it is, converted here on the worker rather than at every paint.
  if (image.isNull()) return image;
  if (radius <= 0)
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
  QImage rounded(image.size(), QImage::Format_ARGB32_Premultiplied);
  rounded.fill(Qt::transparent);
  QPainter p(&rounded);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // The picture is the brush, so the antialiased rounded rectangle cuts its corners to
  // transparency and painting later needs no clip.
  p.setBrush(image);
  p.drawRoundedRect(QRectF(rounded.rect()), radius, radius);
  return rounded;
}

}  // namespace

// The result has three meanings: nothing while the decode runs, a null image when it failed, and
// otherwise the picture. Failures are cached as well, so a missing file is not read again at each
// paint until its entry is evicted or the cache cleared.
std::optional<QImage> ArtworkDecodeCache::lookup(const QString& path, int width, int cornerRadius) {
  const Key key{path, width, std::max(0, cornerRadius)};
  if (const auto it = images_.constFind(key); it != images_.constEnd()) return *it;
  // A second request for the same key joins the running decode instead of starting another.
  if (pending_.contains(key)) return std::nullopt;
  auto* watcher = new QFutureWatcher<QImage>(this);
  pending_.insert(key, watcher);
  connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, key, watcher] {
    // finishPending may have taken this entry already; just the watcher still registered for the
    // key may store its result.
    if (pending_.value(key) != watcher) return;
    pending_.remove(key);
    store(key, watcher->result());
    watcher->deleteLater();
    // Sent after the store, so a listener that looks the picture up again finds it.
    Q_EMIT decoded(key.path, key.width);
  });
  // The future is set after connecting, so that a decode which ends at once cannot finish
  // unnoticed.
  watcher->setFuture(QtConcurrent::run(artworkDecodePool(), artworkDecodeFile, path, width, key.radius));
  return std::nullopt;
}

void ArtworkDecodeCache::store(const Key& key, QImage image) {
  // order_ holds each cached key once, oldest first. Eviction goes by the time of storing, as
  // neither a lookup nor a repeated store moves a key back.
  if (!images_.contains(key)) order_.push_back(key);
  images_.insert(key, std::move(image));
  while (int(order_.size()) > kCapacity) {
    images_.remove(order_.front());
    order_.pop_front();
  }
}

// Blocks the caller until no decode is pending. The entry leaves pending_ before the wait, and the
// loop tests the map afresh each round, so lookups started by a decoded listener are finished too.
void ArtworkDecodeCache::finishPending() {
  while (!pending_.isEmpty()) {
    const Key key = pending_.constBegin().key();
    QFutureWatcher<QImage>* watcher = pending_.take(key);
    watcher->waitForFinished();
    store(key, watcher->future().result());
    // The result is stored already, so the watcher's own finished handler must not run for it.
    watcher->disconnect(this);
    watcher->deleteLater();
    Q_EMIT decoded(key.path, key.width);
  }
}

void ArtworkDecodeCache::clear() {
  // Comes first, since a decode still running would otherwise put its picture into the emptied
  // cache afterwards.
  finishPending();
  images_.clear();
  order_.clear();
}

namespace {
ArtworkFolderLookup& artworkFolderLookupSlot() {
  static ArtworkFolderLookup source;
  return source;
}
}  // namespace

void setArtworkFolderLookup(ArtworkFolderLookup source) {
  artworkFolderLookupSlot() = std::move(source);
}

std::optional<QString> currentArtworkFolder() {
  const ArtworkFolderLookup& source = artworkFolderLookupSlot();
  return source ? source() : std::nullopt;
}

ArtworkImage::ArtworkImage(std::optional<QString> key, int size, bool preferLarge, bool circular,
                           quillon::QlIcons placeholder, QWidget* parent)
    : QWidget(parent),
      key_(std::move(key)),
      size_(size),
      preferLarge_(preferLarge),
      circular_(circular),
      placeholder_(placeholder) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  connect(&ArtworkDecodeCache::instance(), &ArtworkDecodeCache::decoded, this,
          [this](const QString& path, int width) {
            if (width != pixelWidth()) return;
            // Either candidate counts: when the large file turns out to be unreadable, the repaint
            // moves on to the small one.
            if (artworkCandidatePaths(currentArtworkFolder(), key_, preferLarge_).contains(path)) update();
          });
}

void ArtworkImage::setKey(std::optional<QString> key) {
  if (key == key_) return;
  key_ = std::move(key);
  update();
}

int ArtworkImage::pixelWidth() const {
  return artworkPixelWidth(size_, devicePixelRatioF());
}

// Uses the same candidates, width and radius as paintArtwork, so it names the picture that
// painting would show. Like painting, it may start a decode.
std::optional<QString> ArtworkImage::shownPath() const {
  for (const QString& path : artworkCandidatePaths(currentArtworkFolder(), key_, preferLarge_)) {
    const std::optional<QImage> image = ArtworkDecodeCache::instance().lookup(
        path, pixelWidth(), artworkRadiusPixels(size_, circular_, devicePixelRatioF()));
    if (!image) return std::nullopt;  // still decoding: the placeholder shows meanwhile
    if (!image->isNull()) return path;
  }
  return std::nullopt;
}

quillon::QlAccessibleInfo ArtworkImage::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.hidden = true;
  return info;
}

int artworkPixelWidth(double side, double devicePixelRatio) {
  return int(std::lround(side * devicePixelRatio));
}

int artworkRadiusPixels(double side, bool circular, double devicePixelRatio) {
  // The radius is chosen in logical pixels and scaled afterwards: a 72 px square has radius 6,
  // which is 12 pixels at a ratio of 2.
  return int(std::lround(artworkCornerRadius(int(std::lround(side)), circular) * devicePixelRatio));
}

void paintArtwork(QPainter& p, const QRectF& box, const std::optional<QString>& key, bool preferLarge,
                  bool circular, quillon::QlIcons placeholder, const quillon::QlColorScheme& scheme,
                  double devicePixelRatio, const QImage& placeholderGlyph) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double radius = artworkCornerRadius(int(std::lround(box.width())), circular);
  const int width = artworkPixelWidth(box.width(), devicePixelRatio);
  const int radiusPixels = artworkRadiusPixels(box.width(), circular, devicePixelRatio);
  for (const QString& path : artworkCandidatePaths(currentArtworkFolder(), key, preferLarge)) {
    const std::optional<QImage> image = ArtworkDecodeCache::instance().lookup(path, width, radiusPixels);
    // Stopping here keeps the smaller file from being decoded while the larger may still succeed;
    // a null image, by contrast, moves on to the next candidate.
    if (!image) break;  // still decoding: the placeholder shows meanwhile
    if (image->isNull()) continue;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(box, *image);
    p.restore();
    return;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(scheme.disabledFill.toQColor());
  p.drawRoundedRect(box, radius, radius);
  const int icon = artworkPlaceholderIconSize(int(std::lround(box.width())));
  const QImage glyph = placeholderGlyph.isNull()
                           ? quillon::renderIcon(placeholder, icon, scheme.textSecondary, devicePixelRatio)
                           : placeholderGlyph;
  // The glyph is drawn at its logical size in the middle: a 40 px icon in a 96 px box starts 28 px
  // in.
  p.drawImage(QRectF(box.center().x() - icon / 2.0, box.center().y() - icon / 2.0, icon, icon), glyph);
  p.restore();
}

void ArtworkImage::setFocusRing(bool shown) {
  if (shown == focusRing_) return;
  focusRing_ = shown;
  update();
}

void ArtworkImage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintArtwork(p, QRectF(0, 0, size_, size_), key_, preferLarge_, circular_, placeholder_,
               quillon::kitThemeOf(this), devicePixelRatioF());
  // Painted last so that the artwork does not cover it.
  if (focusRing_)
    harbeck::paintFocusRing(p, QRectF(0, 0, size_, size_),
                            quillon::focusRingDecoration(this, circular_ ? size_ / 2.0 : 6));
}

}  // namespace velodia
