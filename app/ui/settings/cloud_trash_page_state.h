#pragma once

#include "app/cloud/media/cloud_trash.h"
#include "app/core/task.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velodia {

class AppLocalizations;
class VelodiaCoreLocalizations;

// The cloud Trash as the page reads and changes it.
class CloudTrashSources : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // While watched, every new list (and every failure to read one) comes
  // through the signals; the current list is none until the first.
  virtual void setWatched(bool watched) = 0;
  virtual std::optional<QList<CloudTrashItem>> currentList() const = 0;
  // The ids restored.
  virtual Task<QStringList> restoreCloudTrashEntries(QStringList contentIds) = 0;
  virtual Task<CloudTrashPurge> purgeCloudTrashItems(QStringList contentIds) = 0;
  // Every id the account holds in its cloud Trash, listed or not.
  virtual Task<QStringList> cloudTrashedContentIds() = 0;

 Q_SIGNALS:
  void listChanged(const QList<velodia::CloudTrashItem>& items);
  void listFailed();
};

// A row's second line: the artist when known, the days left, and whether
// the song is still on this computer.
QString cloudTrashDetailsText(const CloudTrashItem& item, const AppLocalizations& app,
                              const VelodiaCoreLocalizations& core);
// The check box's accessible label.
QString cloudTrashRowLabel(const CloudTrashItem& item, const AppLocalizations& app,
                           const VelodiaCoreLocalizations& core);
// The body of the delete-forever question when `onThisComputer` of the songs
// still have their file here.
QString cloudTrashDeleteForeverBody(int onThisComputer, const AppLocalizations& app,
                                    const VelodiaCoreLocalizations& core);

// What the page's actions need of the view.
class CloudTrashPageHost {
 public:
  virtual ~CloudTrashPageHost() = default;
  virtual bool isShown() const = 0;
  virtual const AppLocalizations& appTexts() const = 0;
  virtual const VelodiaCoreLocalizations& coreTexts() const = 0;
  virtual Task<bool> confirmDestructive(QString confirmLabel, QString body, QString title) = 0;
  virtual void showToast(QString text, bool error) = 0;
};

struct CloudTrashPageViewState {
  std::optional<QList<CloudTrashItem>> items;  // none until the first list
  bool failed = false;
  bool busy = false;
  QSet<QString> selected;

  bool operator==(const CloudTrashPageViewState&) const = default;
};

class CloudTrashPageState : public QObject {
  Q_OBJECT
 public:
  CloudTrashPageState(CloudTrashSources* sources, CloudTrashPageHost* host, QObject* parent = nullptr);
  ~CloudTrashPageState() override;

  const CloudTrashPageViewState& state() const { return state_; }

  // Follows the list from the sources while shown.
  void show();
  void close();

  void onList(const QList<CloudTrashItem>& items);
  void onFailed();
  // Ignored while an action runs.
  void setSelected(const QString& contentId, bool selected);
  // The selected items in list order.
  QList<CloudTrashItem> selectedItems() const;

  bool canEmpty() const;
  bool canActOnSelection() const;

  Task<void> restore();
  Task<void> deleteForever();
  Task<void> empty();

  void setBusy(bool busy);

 Q_SIGNALS:
  void stateChanged();

 private:
  void publish(CloudTrashPageViewState next);
  Task<void> run(std::function<Task<void>()> action);
  Task<void> purgeWithToast(QStringList ids);
  Task<void> restoreSelected(QStringList ids);
  std::function<Task<void>()> purgeStep(QStringList ids);

  CloudTrashSources* sources_;
  CloudTrashPageHost* host_;
  CloudTrashPageViewState state_;
  bool watching_ = false;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace velodia
