/*
 * Answers requests to close the window or quit, asking the registered hooks first. A request from
 * the holder lands in onWindowCloseRequest, which hides the window or, with the quit action, lets
 * the hooks decide. quitApp asks the same hooks and then closes the window itself, with closing_
 * set first so that a request arriving from then on is granted at once. The holder is not
 * connected to the service until attachWindowService has run.
 */
#include "app/ui/window/window_service.h"

#include "app/core/log.h"
#include "app/ui/window/native_window_holder.h"

namespace velodia {

WindowService::WindowService(NativeWindowHolder& holder, HbCloseAction closeAction,
                             ErrorCallback errorCallback, QObject* parent)
    : QObject(parent), holder_(holder), closeAction_(closeAction), errorCallback_(std::move(errorCallback)) {
  if (!errorCallback_) {
    errorCallback_ = [](std::exception_ptr e) {
      logLine(QStringLiteral("janela"),
              QStringLiteral("falha ao gravar antes de fechar: ") + errorTypeName(e));
    };
  }
}

void WindowService::attachWindowService() {
  if (attached_) return;
  attached_ = true;
  // The holder keeps this handler and may outlive the service, so the handler holds a guarded
  // pointer; once the service is gone, a close request is simply granted.
  QPointer<WindowService> self(this);
  holder_.setCloseRequestHandler([self]() -> Task<bool> {
    if (!self) return readyTask(true);
    return self->onWindowCloseRequest();
  });
  if (closeAction_ == HbCloseAction::hide)
    reopenSubscription_ =
        connect(&holder_, &NativeWindowHolder::reopenRequested, this, &WindowService::reopenWindow);
}

int WindowService::addBeforeCloseHook(Hook hook, QString name) {
  const int id = nextHookId_++;
  hooks_.append({id, std::move(hook), std::move(name)});
  return id;
}

void WindowService::removeBeforeCloseHook(int id) {
  for (qsizetype i = 0; i < hooks_.size(); ++i) {
    if (hooks_[i].id == id) {
      hooks_.removeAt(i);
      return;
    }
  }
}

Task<bool> WindowService::onWindowCloseRequest() {
  co_await bindTo(this);
  if (closing_) co_return true;
  if (closeAction_ == HbCloseAction::quit) {
    Task<bool> agreed = confirmClose();
    co_return co_await agreed;
  }
  // The hooks are waited for but their answer is dropped: the window is hidden either way, and
  // false tells the holder not to close it.
  Task<bool> hooks = runBeforeCloseHooks();
  co_await hooks;
  holder_.hideWindow();
  co_return false;
}

Task<bool> WindowService::runBeforeCloseHooks() {
  co_await bindTo(this);
  // Works on a copy because hooks can be added or removed while one is awaited; one removed
  // meanwhile still gets its turn in this round.
  const QList<Entry> hooks = hooks_;
  bool all = true;
  for (const Entry& entry : hooks) {
    try {
      Task<bool> answer = entry.hook();
      if (!co_await answer) {
        all = false;
        logLine(QStringLiteral("janela"), QStringLiteral("fechar recusado por ") + entry.name);
      }
    } catch (...) {
      all = false;
      errorCallback_(std::current_exception());
    }
  }
  co_return all;
}

Task<void> WindowService::quitApp() {
  co_await bindTo(this);
  if (quitting_ || closing_) co_return;  // one Quit at a time
  quitting_ = true;
  Task<bool> agreed = confirmClose();
  const bool ok = co_await agreed;
  // Cleared before the answer is judged, so that a refused Quit can be asked for again.
  quitting_ = false;
  if (!ok && !quitRefused_) {
    quitRefused_ = true;
    logLine(QStringLiteral("janela"), QStringLiteral("sair recusado; um novo pedido fecha mesmo assim"));
    co_return;
  }
  closeForGood();
}

void WindowService::closeForGood() {
  closing_ = true;
  disconnect(reopenSubscription_);
  holder_.closeNativeWindow();
}

void WindowService::reopenWindow() {
  holder_.showWindow();
}

}  // namespace velodia
