#pragma once

#include "app/cloud/account/sign_in_types.h"
#include "app/core/task.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace velodia {

class AppLocalizations;
class CorvelleSyncLocalizations;

// What an attempt that did not sign in tells the user; none after a sign-in.
std::optional<QString> signInOutcomeMessage(SignInStatus status, const CorvelleSyncLocalizations& sync);

// The window's way into the account until it has a sign-in dialog: one
// attempt through the browser at a time, its outcome told by a toast.
class SignInEntry : public QObject {
  Q_OBJECT
 public:
  using SignIn = std::function<Task<SignInResult>()>;
  // `toast` shows a text over `context`; `error` picks the error kind.
  using Toast = std::function<void(const QString& text, bool error)>;

  SignInEntry(SignIn signIn, QObject* parent = nullptr);

  bool busy() const { return busy_; }
  // Refused (false) while an attempt runs.
  bool start(QWidget* context, Toast toast);

 private:
  Task<void> run(QPointer<QWidget> context, Toast toast);

  SignIn signIn_;
  bool busy_ = false;
};

}  // namespace velodia
