#pragma once

#include "app/core/task.h"
#include "app/library/action_window.h"
#include "app/model/playlist.h"

#include <functional>
#include <memory>

namespace velodia {

// Asks, naming the playlist; when confirmed deletes it and, while the window
// is shown, says so. Answers whether it deleted. A failure is said as the
// generic one and answers false.
Task<bool> deletePlaylistFlow(std::shared_ptr<ActionWindow> window,
                              std::function<Task<void>(qint64)> deletePlaylist, Playlist playlist);

}  // namespace velodia
