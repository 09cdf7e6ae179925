#pragma once

// How to delete songs of which some are in the account: from this computer
// only, or everywhere. A medium kit dialog answering the choice, none when
// cancelled or closed.

#include "app/cloud/media/selection_delete.h"
#include "app/core/task.h"

#include <QWidget>

#include <optional>

namespace harbeck {
class HbButton;
}

namespace velodia {

class AppLocalizations;

// The dialog's body: the optional note, then the two choices, each a button
// with its explanation below. A choice closes the dialog it sits in.
class CloudDeleteChoiceDialog : public QWidget {
  Q_OBJECT
 public:
  CloudDeleteChoiceDialog(std::optional<QString> message, const AppLocalizations& app,
                          QWidget* parent = nullptr);

  harbeck::HbButton* offloadButton() const { return offload_; }
  harbeck::HbButton* everywhereButton() const { return everywhere_; }

 private:
  void choose(CloudDeleteChoice choice);

  harbeck::HbButton* offload_ = nullptr;
  harbeck::HbButton* everywhere_ = nullptr;
};

// Opens the choice over `context`'s window for the plan's songs.
Task<std::optional<CloudDeleteChoice>> showCloudDeleteChoice(QWidget* context, DeletePlan plan);

}  // namespace velodia
