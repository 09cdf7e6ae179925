#pragma once

#include "app/core/task.h"

#include <QObject>
#include <QString>

#include <functional>

namespace velodia {

class NativeWindowHolder;

enum class HbCloseAction { hide, quit };

// Decides what the close button and Quit do, and runs the hooks that must
// agree before the program closes.
class WindowService : public QObject {
  Q_OBJECT
 public:
  using Hook = std::function<Task<bool>()>;
  using ErrorCallback = std::function<void(std::exception_ptr)>;

  WindowService(NativeWindowHolder& holder, HbCloseAction closeAction = HbCloseAction::hide,
                ErrorCallback errorCallback = {}, QObject* parent = nullptr);

  void attachWindowService();
  bool isAttached() const { return attached_; }
  bool isClosing() const { return closing_; }
  HbCloseAction closeAction() const { return closeAction_; }

  // `name` names the hook in the log when it refuses a Quit.
  int addBeforeCloseHook(Hook hook, QString name);
  void removeBeforeCloseHook(int id);

  Task<bool> onWindowCloseRequest();
  // True only when every hook answered true; every hook runs, even after one refused.
  Task<bool> runBeforeCloseHooks();
  Task<bool> confirmClose() { return runBeforeCloseHooks(); }
  // Closes the window for good once the hooks agree. When a Quit was refused,
  // the next Quit closes after running the hooks whatever they answer, so a
  // hook that keeps failing can never keep the program from quitting.
  Task<void> quitApp();
  void reopenWindow();

 private:
  struct Entry {
    int id;
    Hook hook;
    QString name;
  };
  void closeForGood();

  NativeWindowHolder& holder_;
  HbCloseAction closeAction_;
  ErrorCallback errorCallback_;
  QList<Entry> hooks_;
  int nextHookId_ = 1;
  bool closing_ = false;
  bool attached_ = false;
  bool quitting_ = false;
  bool quitRefused_ = false;
  QMetaObject::Connection reopenSubscription_;
};

}  // namespace velodia
