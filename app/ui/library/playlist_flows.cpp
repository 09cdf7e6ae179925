/*
 * Runs the deletion of a playlist as a coroutine: question, deletion, then a toast. The window is
 * tested again before the toast, because it may have been closed while the deletion ran.
 */
#include "app/ui/library/playlist_flows.h"

#include "app/core/log.h"
#include "app/messages/app_localizations.h"
#include "app/messages/velodia_core_localizations.h"

namespace velodia {

Task<bool> deletePlaylistFlow(std::shared_ptr<ActionWindow> window,
                              std::function<Task<void>(qint64)> deletePlaylist, Playlist playlist) {
  // The shared pointer is a parameter, so the coroutine keeps the window object alive across both
  // waits.
  if (!window || !window->isShown() || !deletePlaylist) co_return false;
  const QString title = window->texts().deletePlaylistQuestion(playlist.name);
  const QString confirm = window->texts().deleteConfirm();
  Task<bool> asked = window->confirmDestructiveDialog(confirm, QString(), title);
  const bool confirmed = co_await asked;
  if (!confirmed) co_return false;
  bool deleted = true;
  // Anything thrown while starting or awaiting the deletion becomes false here, and the log gets
  // only the error's type.
  try {
    Task<void> removing = deletePlaylist(playlist.id);
    co_await removing;
  } catch (...) {
    deleted = false;
    logLine(QStringLiteral("playlists"), QStringLiteral("não deu para apagar (") +
                                             errorTypeName(std::current_exception()) + QLatin1Char(')'));
  }
  if (!window->isShown()) co_return deleted;
  if (deleted)
    window->showToast(window->texts().playlistDeleted(), LibraryToastKind::success);
  else
    window->showToast(window->coreTexts().couldNotFinishPleaseTryAgain(), LibraryToastKind::error);
  co_return deleted;
}

}  // namespace velodia
