#pragma once

#include "app/messages/app_localizations.h"
#include "app/ui/player/transport_player.h"
#include "kits/harbeck/hb_interactive.h"
#include "kits/quillon/ql_typography.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace harbeck {
class HbIconButton;
class HbMediaSlider;
class HbSlider;
class HbTextBlock;
}  // namespace harbeck

namespace velodia {

class ArtworkImage;

// "37 %", and the mute message at exactly 0.
QString volumeValueText(double volume, const AppLocalizations& app);
QString repeatLabel(RepeatMode mode, const AppLocalizations& app);
// What the left region says with nothing to play, by what the engine did.
QString nowPlayingEmptyText(std::optional<bool> engineAvailable, const AppLocalizations& app);

// A name that runs an action: one line, underlined while hovered or focused.
class DetailLink : public harbeck::HbInteractive {
  Q_OBJECT
 public:
  using StyleOf = std::function<quillon::QlTextStyle(const QWidget*)>;
  DetailLink(const QString& text, std::function<void()> action, StyleOf style, const QString& suffix,
             QWidget* parent = nullptr);
  void setText(const QString& text, const QString& suffix);
  const QString& text() const { return text_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // Read as a link: two links to one artist may share a name.
  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  void paintSurface(QPainter& painter, harbeck::HbStates states) override;

 private:
  QString text_;
  StyleOf style_;
};

struct TransportBarInputs {
  bool upNextShown = false;
  std::function<void()> toggleUpNext;
  std::function<void(qint64 songId)> openAlbum;
  std::function<void(qint64 songId)> openArtist;
};

// The strip along the bottom of the window: what plays, the transport
// buttons and position, the volume and the up-next toggle. It stores nothing:
// each snapshot and volume change rebuilds what it shows.
class TransportBar : public QWidget, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  static constexpr int kHeight = 64;
  static constexpr double kVolumeStep = 0.05, kVolumePage = 0.25;

  explicit TransportBar(TransportPlayer& player, QWidget* parent = nullptr);

  void setInputs(TransportBarInputs inputs);
  // The position while the user drags, else none.
  std::optional<Micros> dragPosition() const { return drag_; }
  const PlaybackSnapshot& shownSnapshot() const { return snapshot_; }

  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void onSnapshot();
  void refresh();
  void refreshVolume();
  void refreshNowPlaying();
  const AppLocalizations* texts() const;

  QPointer<TransportPlayer> player_;
  TransportBarInputs inputs_;
  PlaybackSnapshot snapshot_;
  std::optional<Micros> drag_;

  QWidget* nowPlaying_;
  ArtworkImage* artwork_;
  harbeck::HbInteractive* artworkButton_;
  harbeck::HbTextBlock* title_;
  harbeck::HbTextBlock* emptyText_;
  quillon::QlAnnouncer* announcer_;
  std::optional<qint64> announcedSong_;
  DetailLink* artistLink_;
  harbeck::HbTextBlock* separator_;
  DetailLink* albumLink_;
  harbeck::HbTextBlock* downloading_;
  harbeck::HbIconButton* favorite_;
  harbeck::HbIconButton* shuffle_;
  harbeck::HbIconButton* previous_;
  harbeck::HbIconButton* play_;
  harbeck::HbIconButton* next_;
  harbeck::HbIconButton* repeat_;
  harbeck::HbTextBlock* positionText_;
  harbeck::HbMediaSlider* position_;
  harbeck::HbTextBlock* durationText_;
  harbeck::HbIconButton* mute_;
  harbeck::HbSlider* volume_;
  harbeck::HbIconButton* upNext_;
};

}  // namespace velodia
