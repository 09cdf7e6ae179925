/*
 * Draws the account's tile and keeps its decoded image in step with the photo state. Each change
 * signal leads to a comparison of file paths; a new path drops the old image and starts a
 * background decode, whose result is stored and followed by a repaint. Painting decides from what
 * is there at that moment, so while a decode runs, or after one that fails, the tile falls back to
 * the initial or the person icon.
 */
#include "app/ui/account/account_photo_view.h"

#include "app/messages/app_localizations.h"
#include "app/messages/localization_scope.h"

#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_icons.h"
#include "kits/quillon/ql_typography.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace velodia {

AccountPhotoView::AccountPhotoView(AccountSession* session, int size, QWidget* parent)
    : QWidget(parent), size_(size), state_(session) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TranslucentBackground);
  connect(&state_, &AccountPhotoState::changed, this, &AccountPhotoView::reload);
  reload();
}

void AccountPhotoView::reload() {
  const std::optional<QString> file = state_.photoToDraw();
  // An unchanged path keeps the decoded image, but the tile is still repainted, since the initial
  // or the ref may have changed.
  if (file == loadedFile_) return update();
  loadedFile_ = file;
  image_ = QImage();
  update();
  if (!file) return;
  const int load = ++loads_;
  // The tile's side in device pixels, rounded up so the photo isn't stretched: size 35 at ratio
  // 1.5 gives 52.5, so 53. A ratio that isn't positive counts as 3.
  const int pixels = int(std::ceil(size_ * (devicePixelRatioF() > 0 ? devicePixelRatioF() : 3.0)));
  const QString path = *file;
  Task<QImage> decoding = runInBackground([path, pixels] {
    QImageReader reader(path);
    // The size is asked for before the pixels are read, so a large photo can be scaled during
    // decoding. An invalid size means the photo is read whole.
    const QSize full = reader.size();
    // Scaled down to the tile, never up.
    if (full.isValid() && full.width() > pixels)
      reader.setScaledSize(full.scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding));
    return reader.read();
  });
  decoding.then(this, [this, load](const QImage& image) {
    // A decode that was overtaken is dropped: if load 1 ends after load 2 began, loads_ is 2 and
    // its image is ignored.
    if (load != loads_) return;
    image_ = image;
    update();
  });
}

void AccountPhotoView::paintEvent(QPaintEvent*) {
  const quillon::QlColorScheme& scheme = quillon::kitThemeOf(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF tile(0, 0, size_, size_);
  const double radius = 2.0 * size_ / 7.0;
  QPainterPath rounded;
  rounded.addRoundedRect(tile, radius, radius);

  if (!image_.isNull()) {
    p.setClipPath(rounded);
    // Fills the tile and centres the overflow: a 300 × 200 photo in a tile of 40 becomes 60 × 40
    // and starts at x = -10, so the clip cuts 10 from each side.
    const QSizeF fitted = QSizeF(image_.size()).scaled(tile.size(), Qt::KeepAspectRatioByExpanding);
    p.drawImage(QRectF(QPointF((size_ - fitted.width()) / 2, (size_ - fitted.height()) / 2), fitted), image_);
    p.setClipping(false);
  } else if (state_.ref()) {
    p.fillPath(rounded, scheme.accent.toQColor());
    const LocalizationScope* scope = LocalizationScope::find(this);
    const QString initial = state_.initial(scope ? scope->app().localeName() : QStringLiteral("en"));
    if (initial.isEmpty()) {
      const int iconSize = int(std::lround(0.6 * size_));
      const QImage icon =
          quillon::renderIcon(quillon::QlIcons::person, iconSize, scheme.onAccent, devicePixelRatioF());
      p.drawImage(QRectF((size_ - iconSize) / 2.0, (size_ - iconSize) / 2.0, iconSize, iconSize), icon);
    } else {
      QFont font = quillon::familyWeightStyle(this, 500);
      // QFont refuses a pixel size of zero, hence the minimum of 1 for tiny tiles.
      font.setPixelSize(std::max(1, int(std::lround(0.4 * size_))));
      p.setFont(font);
      p.setPen(scheme.onAccent.toQColor());
      p.setClipPath(rounded);
      p.drawText(tile, Qt::AlignCenter | Qt::TextSingleLine, initial);
      p.setClipping(false);
    }
  } else {
    return;  // nobody signed in: an empty box
  }
  if (scheme.highContrast) {
    // A 1 px ring on the tile's own outline, so nothing of the photo shows beyond it.
    QPainterPath inner;
    // The inner radius is 1 smaller than the outer one, which keeps the ring equally wide around
    // the corners.
    inner.addRoundedRect(tile.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    p.fillPath(rounded.subtracted(inner), scheme.text.toQColor());
  }
}

}  // namespace velodia
