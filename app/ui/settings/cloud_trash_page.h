#pragma once

#include "app/ui/settings/cloud_trash_page_state.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QVBoxLayout;

namespace harbeck {
class HbButton;
class HbCheckboxRow;
class HbTextBlock;
class HbToaster;
}  // namespace harbeck

namespace velodia {

struct CloudTrashPageServices {
  std::shared_ptr<CloudTrashSources> sources;
  harbeck::HbToaster* toaster = nullptr;
};

// The songs deleted everywhere, which the account keeps for 30 days: restore
// some, delete some for good, or empty it all.
class CloudTrashPage : public QWidget, private CloudTrashPageHost {
  Q_OBJECT
 public:
  explicit CloudTrashPage(CloudTrashPageServices services, QWidget* parent = nullptr);
  ~CloudTrashPage() override;

  CloudTrashPageState& pageState() const { return *state_; }
  void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void onState();
  void rebuildBody();
  void applyTexts();

  bool isShown() const override;
  const AppLocalizations& appTexts() const override;
  const VelodiaCoreLocalizations& coreTexts() const override;
  Task<bool> confirmDestructive(QString confirmLabel, QString body, QString title) override;
  void showToast(QString text, bool error) override;

  CloudTrashPageServices services_;
  CloudTrashPageState* state_ = nullptr;
  std::function<void()> onClose_;
  harbeck::HbTextBlock* title_ = nullptr;
  harbeck::HbTextBlock* summary_ = nullptr;
  harbeck::HbTextBlock* selection_ = nullptr;
  QVBoxLayout* bodyHolder_ = nullptr;
  QPointer<QWidget> body_;
  harbeck::HbButton* empty_ = nullptr;
  harbeck::HbButton* deleteForever_ = nullptr;
  harbeck::HbButton* restore_ = nullptr;
  harbeck::HbButton* close_ = nullptr;
  QHash<QString, QPointer<harbeck::HbCheckboxRow>> checks_;
  // What the body shows now: 0 loading, 1 failed, 2 empty, 3 the list.
  int shownBody_ = -1;
  QList<CloudTrashItem> shownItems_;
};

// Shows the page in a large dialog over `context`'s window; completes when
// it closes.
Task<void> openCloudTrashPage(QWidget* context, CloudTrashPageServices services,
                              CloudTrashPage** pageOut = nullptr);
// Opens the page over the window of the context it is given.
std::function<void(QWidget* context)> cloudTrashPageOpener(
    std::function<std::shared_ptr<CloudTrashSources>()> sources, harbeck::HbToaster* toaster);

}  // namespace velodia
