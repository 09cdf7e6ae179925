#pragma once

#include "app/playback/playback_controller.h"

#include <QObject>

#include <optional>

namespace velodia {

class EngineAvailability;
class PlayerFacade;
class VolumeSettings;

// What the transport bar reads and drives: the published player state, the
// facade's commands, the volume and whether the engine opened. The bar never
// waits for a command; the next snapshot shows what happened.
class TransportPlayer : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  virtual PlaybackSnapshot snapshot() const = 0;
  virtual void togglePlayPause() = 0;
  virtual void skipToNext() = 0;
  virtual void skipToPrevious() = 0;
  virtual void toggleShuffle() = 0;
  virtual void cycleRepeat() = 0;
  virtual void seekTo(Micros position) = 0;
  virtual void toggleFavoriteOfCurrent() = 0;

  virtual double volume() const = 0;
  virtual bool muted() const = 0;
  // While dragging: applied, not saved.
  virtual void setVolumeLive(double volume) = 0;
  // Applied and saved.
  virtual void setVolume(double volume) = 0;
  virtual void toggleMuted() = 0;

  // None until the engine has tried to open.
  virtual std::optional<bool> engineAvailable() const = 0;

 Q_SIGNALS:
  void snapshotChanged();
  void volumeChanged();
  void engineChanged();
};

// The production one, over the services of the locator.
class FacadeTransportPlayer : public TransportPlayer {
  Q_OBJECT
 public:
  FacadeTransportPlayer(PlayerFacade& facade, PlaybackController& controller, VolumeSettings& volume,
                        EngineAvailability& engine, QObject* parent = nullptr);

  PlaybackSnapshot snapshot() const override;
  void togglePlayPause() override;
  void skipToNext() override;
  void skipToPrevious() override;
  void toggleShuffle() override;
  void cycleRepeat() override;
  void seekTo(Micros position) override;
  void toggleFavoriteOfCurrent() override;
  double volume() const override;
  bool muted() const override;
  void setVolumeLive(double volume) override;
  void setVolume(double volume) override;
  void toggleMuted() override;
  std::optional<bool> engineAvailable() const override;

 private:
  PlayerFacade* facade_;
  PlaybackController* controller_;
  VolumeSettings* volume_;
  EngineAvailability* engine_;
};

}  // namespace velodia
