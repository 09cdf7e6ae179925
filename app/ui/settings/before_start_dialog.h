#pragma once

// The first-run question for an account whose backup is off: which marked
// folders go up and whether the account's songs come down.

#include "app/ui/account/before_start_flow.h"

#include <QSet>
#include <QString>
#include <QWidget>

namespace velodia {

class AppLocalizations;
class VelodiaCoreLocalizations;

// Download everything starts on only when it leaves 2 GB free.
inline constexpr qint64 kBeforeStartFreeMargin = 2'000'000'000;

struct BeforeStartDialogState {
  bool downloadAll = false;
  QSet<QString> excluded;
  bool operator==(const BeforeStartDialogState&) const = default;
};
BeforeStartDialogState initialBeforeStartState(const BeforeStartSummary& summary,
                                               const QSet<QString>& excluded);

QString beforeStartFolderLabel(const BeforeStartFolder& folder, const AppLocalizations& app,
                               const VelodiaCoreLocalizations& core);
QString beforeStartDownloadLine(const AccountDownloadSummary& download, const AppLocalizations& app,
                                const VelodiaCoreLocalizations& core);

// Shows the question over `context`'s window; the answer of "Start", none from
// "Not now" or when dismissed.
Task<std::optional<BeforeStartAnswer>> showBeforeStartDialog(QWidget* context, BeforeStartSummary summary,
                                                             QSet<QString> excluded);

}  // namespace velodia
