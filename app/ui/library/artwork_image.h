#pragma once

#include "app/messages/avatar_initial.h"
#include "kits/quillon/ql_accessible.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_icons.h"

#include <QFutureWatcher>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <list>
#include <optional>

namespace velodia {

// The files to try for an artwork key, best first: the 512 px thumbnail when
// the large one is preferred, then the 256 px one. Nothing while the folder or
// the key is unknown (the placeholder shows).
QStringList artworkCandidatePaths(const std::optional<QString>& folder, const std::optional<QString>& key,
                                  bool preferLarge);
double artworkCornerRadius(int size, bool circular);
int artworkPlaceholderIconSize(int size);

// Pictures decoded on workers, kept by path and pixel width. A miss starts a
// decode and answers nothing; `decoded` says when it is in. A file that
// cannot be read is remembered as a null image.
class ArtworkDecodeCache : public QObject {
  Q_OBJECT
 public:
  static constexpr int kCapacity = 600;

  static ArtworkDecodeCache& instance();

  // The image when decoded (null when it failed), none while unknown. With a
  // corner radius (in pixels) it comes with its corners cut, so that a view
  // only copies it.
  std::optional<QImage> lookup(const QString& path, int width, int cornerRadius = 0);
  // Waits for every decode under way and delivers it (tests, benchmarks).
  void finishPending();
  void clear();
  int pendingCount() const { return int(pending_.size()); }

 Q_SIGNALS:
  void decoded(const QString& path, int width);

 private:
  ArtworkDecodeCache() = default;
  struct Key {
    QString path;
    int width, radius;
    bool operator==(const Key&) const = default;
    friend size_t qHash(const Key& k, size_t seed = 0) { return qHashMulti(seed, k.path, k.width, k.radius); }
  };
  void store(const Key& key, QImage image);

  QHash<Key, QImage> images_;
  std::list<Key> order_;  // oldest first
  QHash<Key, QFutureWatcher<QImage>*> pending_;
};

// Where the artwork thumbnails are; none until the store has said.
using ArtworkFolderLookup = std::function<std::optional<QString>()>;
void setArtworkFolderLookup(ArtworkFolderLookup source);
std::optional<QString> currentArtworkFolder();

// Paints the picture of `key` into the square `box`, or the placeholder icon
// on the muted fill while it decodes or when there is none: for views whose
// items are not widgets. A view painting many passes the placeholder's glyph
// once rendered.
void paintArtwork(QPainter& painter, const QRectF& box, const std::optional<QString>& key, bool preferLarge,
                  bool circular, quillon::QlIcons placeholder, const quillon::QlColorScheme& scheme,
                  double devicePixelRatio, const QImage& placeholderGlyph = QImage());
int artworkPixelWidth(double side, double devicePixelRatio);
int artworkRadiusPixels(double side, bool circular, double devicePixelRatio);

// A song's, album's or artist's picture at `size`, or the placeholder icon on
// the muted fill. Hidden from accessibility: the views around it speak.
class ArtworkImage : public QWidget, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  ArtworkImage(std::optional<QString> key, int size, bool preferLarge, bool circular,
               quillon::QlIcons placeholder, QWidget* parent = nullptr);

  void setKey(std::optional<QString> key);
  // The file drawn now, or none while the placeholder shows.
  std::optional<QString> shownPath() const;

  QSize sizeHint() const override { return {size_, size_}; }
  quillon::QlAccessibleInfo accessibleInfo() const override;
  // The focus ring of the control the picture fills, drawn over it.
  void setFocusRing(bool shown);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int pixelWidth() const;

  std::optional<QString> key_;
  int size_;
  bool preferLarge_, circular_;
  quillon::QlIcons placeholder_;
  bool focusRing_ = false;
};

}  // namespace velodia
