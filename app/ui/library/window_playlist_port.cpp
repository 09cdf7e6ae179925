/*
 * Serves playlist actions with localized notices, a dialog parent and toasts, all drawn from one
 * library window. Each text looks up the localization scope at the moment of the call, so a notice
 * follows the language in force then. An action has to see isAttached() return true before it asks
 * for texts, and check again after any wait in which the window could close.
 */
#include "app/ui/library/window_playlist_port.h"

#include "app/messages/harbeck_localizations.h"
#include "app/messages/localization_scope.h"
#include "app/messages/velodia_core_localizations.h"
#include "app/ui/shell/library_window.h"

namespace velodia {

namespace {

const LocalizationScope* scopeOf(const QWidget* context) {
  return LocalizationScope::find(context);
}

}  // namespace

// This and the getters below dereference the scope without a null check. The context is also a
// plain pointer that does not clear itself when the window is destroyed, unlike the port's
// QPointer.
QString WindowPlaylistTexts::created(const QString& name) const {
  return scopeOf(context_)->app().playlistCreated(name);
}
QString WindowPlaylistTexts::added(int count, const QString& name) const {
  return scopeOf(context_)->core().songsAddedToPlaylist(count, name);
}
QString WindowPlaylistTexts::fewerAdded(int count, const QString& name) const {
  return scopeOf(context_)->core().newInPlaylistRestThere(count, name);
}
QString WindowPlaylistTexts::alreadyIn(const QString& name) const {
  return scopeOf(context_)->app().alreadyInPlaylist(name);
}
QString WindowPlaylistTexts::removed() const {
  return scopeOf(context_)->core().removedFromPlaylist();
}
QString WindowPlaylistTexts::undoLabel() const {
  return scopeOf(context_)->harbeck().undo();
}
QString WindowPlaylistTexts::emptyName() const {
  return scopeOf(context_)->app().givePlaylistAName();
}
QString WindowPlaylistTexts::longName() const {
  return scopeOf(context_)->app().useUpTo60Characters();
}
QString WindowPlaylistTexts::duplicateName() const {
  return scopeOf(context_)->app().playlistNameAlreadyExists();
}
QString WindowPlaylistTexts::failed() const {
  return scopeOf(context_)->core().couldNotFinishPleaseTryAgain();
}

// The same window goes to both members, so checking window_ in isAttached() also covers the
// context that texts_ holds.
WindowPlaylistPort::WindowPlaylistPort(shell::LibraryWindow* window) : window_(window), texts_(window) {}

bool WindowPlaylistPort::isAttached() const {
  return window_ && window_->isVisible() && LocalizationScope::find(window_) != nullptr;
}

// Null once the window has been destroyed.
QWidget* WindowPlaylistPort::dialogContext() const {
  return window_;
}

void WindowPlaylistPort::showNotice(const QString& message, PlaylistNoticeKind kind,
                                    const QString& actionLabel, std::function<void()> action) const {
  if (!window_) return;
  // Any kind other than success or error is shown as an info toast.
  const LibraryToastKind shown = kind == PlaylistNoticeKind::success ? LibraryToastKind::success
                                 : kind == PlaylistNoticeKind::error ? LibraryToastKind::error
                                                                     : LibraryToastKind::info;
  window_->showToast(message, shown, actionLabel, std::move(action));
}

}  // namespace velodia
