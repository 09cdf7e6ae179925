#pragma once

#include "app/ui/library/playlist_name_dialog.h"

#include <QPointer>

namespace velodia {

namespace shell {
class LibraryWindow;
}

// The playlist notices in the language of `context`'s window.
class WindowPlaylistTexts : public PlaylistNoticeTexts {
 public:
  explicit WindowPlaylistTexts(const QWidget* context) : context_(context) {}
  QString created(const QString& name) const override;
  QString added(int count, const QString& name) const override;
  QString fewerAdded(int count, const QString& name) const override;
  QString alreadyIn(const QString& name) const override;
  QString removed() const override;
  QString undoLabel() const override;
  QString emptyName() const override;
  QString longName() const override;
  QString duplicateName() const override;
  QString failed() const override;

 private:
  const QWidget* context_;
};

// The library window as the playlist actions see it: attached while it shows
// in a language; its notices are the window's toasts.
class WindowPlaylistPort : public PlaylistWindowView {
 public:
  explicit WindowPlaylistPort(shell::LibraryWindow* window);
  bool isAttached() const override;
  const PlaylistNoticeTexts& texts() const override { return texts_; }
  QWidget* dialogContext() const override;
  void showNotice(const QString& message, PlaylistNoticeKind kind, const QString& actionLabel,
                  std::function<void()> action) const override;

 private:
  QPointer<shell::LibraryWindow> window_;
  WindowPlaylistTexts texts_;
};

}  // namespace velodia
