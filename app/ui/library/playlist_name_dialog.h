#pragma once

// The name of a new playlist, or a new name for one: a small kit dialog with
// one field, checked as the user types by the rules the playlist actions
// apply, answering the trimmed name.

#include "app/core/task.h"
#include "app/messages/app_localizations.h"
#include "app/model/playlist_action_ports.h"
#include "app/model/playlist_order.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

class QWidget;

namespace harbeck {
class HbDialog;
}

namespace velodia {

QString playlistNameErrorText(PlaylistNameError error, const AppLocalizations& app);

// The dialog's state: the text as typed and whether errors show yet (only
// after the first change, or a refused submit).
class PlaylistNameDialogState : public QObject {
  Q_OBJECT
 public:
  // `existingFolded`: the folded trimmed names of every playlist; `currentKey`
  // the folded trimmed name of the one being renamed.
  PlaylistNameDialogState(QSet<QString> existingFolded, QString initialText,
                          std::optional<QString> currentKey, QObject* parent = nullptr);

  const QString& text() const { return text_; }
  bool renaming() const { return bool(currentKey_); }
  bool errorsShown() const { return errorsShown_; }
  std::optional<PlaylistNameError> error() const;
  // The error the field shows now.
  std::optional<PlaylistNameError> shownError() const;
  bool canConfirm() const { return !error(); }

  void setText(const QString& text);
  // The trimmed name when valid; otherwise shows the error and answers none.
  std::optional<QString> submit();

 Q_SIGNALS:
  void stateChanged();

 private:
  QSet<QString> existing_;
  std::optional<QString> currentKey_;
  QString text_;
  bool errorsShown_ = false;
};

// Shows the dialog over `context`'s window; the trimmed name, none when closed
// without confirming.
Task<std::optional<QString>> showPlaylistNameDialog(QWidget* context, QSet<QString> existingFolded,
                                                    QString initialText = {},
                                                    std::optional<QString> currentKey = std::nullopt,
                                                    harbeck::HbDialog** dialogOut = nullptr);

// A playlist action's view that lives in a window: the context its dialogs
// open over and the place its notices show.
class PlaylistWindowView : public PlaylistActionView {
 public:
  virtual QWidget* dialogContext() const = 0;
  virtual void showNotice(const QString& message, PlaylistNoticeKind kind, const QString& actionLabel,
                          std::function<void()> action) const = 0;
};

// The playlist actions' name dialog and notices over windows' views.
class WindowPlaylistNameDialog : public PlaylistNameDialog {
 public:
  Task<std::optional<QString>> showPlaylistNameDialog(PlaylistActionViewPtr view,
                                                      QSet<QString> existingFolded, QString initialText,
                                                      std::optional<QString> renamingFolded) override;
};

class WindowPlaylistToasts : public PlaylistToasts {
 public:
  void showToast(const PlaylistActionView& view, const QString& message, PlaylistNoticeKind kind,
                 const std::optional<QString>& actionLabel, std::function<void()> action) override;
};

}  // namespace velodia
