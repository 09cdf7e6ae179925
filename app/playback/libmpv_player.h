#pragma once

#include "app/playback/media_player.h"
#include "app/playback/mpv_library.h"

#include <atomic>
#include <memory>

namespace velodia {

// The player could not be created or configured.
class MpvPlayerException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// MediaPlayer over one libmpv handle. libmpv's wakeup callback only posts to
// the UI thread, which then drains every waiting event.
class LibmpvPlayer : public MediaPlayer {
  Q_OBJECT

 public:
  // `options` are extra name=value options set before the player starts
  // ("ao=null" in tests). Throws MpvPlayerException.
  LibmpvPlayer(std::shared_ptr<const MpvLibrary> lib, const QStringList& options = {});
  ~LibmpvPlayer() override;

  Status status() const override;
  double positionSeconds() const override;
  std::optional<OpenEntry> openEntry() const override;
  bool seeking() const override;

  void play() override;
  void pause() override;
  void open(const QStringList& paths, int index) override;
  void jump(int index) override;
  void seek(double seconds) override;
  void stop() override;
  void setLoop(RepeatMode mode) override;
  void setVolumePercent(double percent) override;
  void append(const QString& path) override;
  void remove(int index) override;
  void move(int from, int before) override;

 private:
  static void wakeup(void* self);
  void drainEvents();
  int command(std::initializer_list<QByteArray> args);
  void expectNewFile();
  bool flag(const char* name) const;
  double number(const char* name) const;
  qint64 integer(const char* name) const;
  int indexOfEntry(qint64 entryId) const;

  std::shared_ptr<const MpvLibrary> lib_;
  mpv_handle* mpv_ = nullptr;
  std::atomic<bool> drainPosted_{false};
  // The entry whose file is loaded, -1 while one is loading.
  int loadedIndex_ = -1;
  bool expectingStart_ = false;
  // A seek command went out and its restart has not been told yet.
  bool seekSent_ = false;
};

}  // namespace velodia
