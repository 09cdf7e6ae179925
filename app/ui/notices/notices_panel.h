/*
 * Declares the widget that shows the current backup notice and the services it is given.
 * NoticesPanelState decides what to show and calls back through NoticesPanelHost, which is
 * inherited privately so that other code cannot use it.
 */
#pragma once

#include "app/ui/notices/notices_panel_state.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace harbeck {
class HbButton;
class HbIconButton;
class HbToaster;
}  // namespace harbeck

namespace velodia {

class Clock;

// Only `sources` is required; the panel checks the other members before using them.
struct NoticesPanelServices {
  NoticeSources* sources = nullptr;
  harbeck::HbToaster* toaster = nullptr;
  Clock* clock = nullptr;
  std::function<void()> seeBackup;
  std::function<void()> signIn;
};

// The strip above the section content: at most one backup notice card, and
// no space at all without one.
class NoticesPanel : public QWidget, private NoticesPanelHost {
  Q_OBJECT
 public:
  explicit NoticesPanel(NoticesPanelServices services, QWidget* parent = nullptr);
  ~NoticesPanel() override;

  NoticesPanelState& panelState() const { return *state_; }
  // The card shown now, or null.
  QWidget* card() const { return card_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void onState();
  void rebuildCard();
  void applyBusy();

  bool isShown() const override;
  const AppLocalizations& appTexts() const override;
  const VelodiaCoreLocalizations& coreTexts() const override;
  Task<bool> confirmDestructive(QString confirmLabel, QString body, QString title) override;
  Task<void> showMessage(QString title, QString body) override;
  void showToast(QString text, bool error) override;
  void openBackupSettings() override;
  void openSignIn() override;

  NoticesPanelServices services_;
  // Owned through Qt parenting, with this panel as both parent and host.
  NoticesPanelState* state_ = nullptr;
  QPointer<QWidget> card_;
  // The notice card_ was built from, compared in onState() to avoid needless rebuilds.
  std::optional<Notice> shownNotice_;
  struct CardButton {
    QPointer<harbeck::HbButton> button;
    // Kept apart from the button so that it can be detached while busy.
    std::function<void()> action;
  };
  std::vector<CardButton> buttons_;
};

}  // namespace velodia
