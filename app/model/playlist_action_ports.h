#pragma once

#include "app/core/task.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velodia {

// What the playlist actions need of the screens around them: the calling
// view's texts and attached state, the toasts and the name dialog.

// The kind of a notice; the toast service shows each as its own kind.
enum class PlaylistNoticeKind { info, success, error };

// The notices' texts in the view's interface language.
class PlaylistNoticeTexts {
 public:
  virtual ~PlaylistNoticeTexts() = default;
  virtual QString created(const QString& name) const = 0;
  virtual QString added(int count, const QString& name) const = 0;
  virtual QString fewerAdded(int count, const QString& name) const = 0;
  virtual QString alreadyIn(const QString& name) const = 0;
  virtual QString removed() const = 0;
  virtual QString undoLabel() const = 0;
  virtual QString emptyName() const = 0;
  virtual QString longName() const = 0;
  virtual QString duplicateName() const = 0;
  // The one failure message of the create and add actions.
  virtual QString failed() const = 0;
};

// The window element that started an action. It counts as attached while it
// is still shown; once it is not, an action shows nothing.
class PlaylistActionView {
 public:
  virtual ~PlaylistActionView() = default;
  virtual bool isAttached() const = 0;
  virtual const PlaylistNoticeTexts& texts() const = 0;
};

using PlaylistActionViewPtr = std::shared_ptr<PlaylistActionView>;

class PlaylistToasts {
 public:
  virtual ~PlaylistToasts() = default;
  // Shown for 5 seconds; `action` runs when the user picks `actionLabel`.
  virtual void showToast(const PlaylistActionView& view, const QString& message, PlaylistNoticeKind kind,
                         const std::optional<QString>& actionLabel = std::nullopt,
                         std::function<void()> action = {}) = 0;
};

class PlaylistNameDialog {
 public:
  virtual ~PlaylistNameDialog() = default;
  // Validates as the user types; answers the trimmed name once the user
  // confirms a valid one, none when the user cancels. `renamingFolded` is the
  // folded name of the playlist being renamed (none for a new playlist).
  virtual Task<std::optional<QString>> showPlaylistNameDialog(PlaylistActionViewPtr view,
                                                              QSet<QString> existingFolded,
                                                              QString initialText,
                                                              std::optional<QString> renamingFolded) = 0;
};

}  // namespace velodia
