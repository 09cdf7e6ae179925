#pragma once

#include "app/cloud/account/account_session.h"

#include <QObject>
#include <QPointer>

#include <optional>

namespace velodia {

// What one photo view shows: the session's photo when it has one, it was
// downloaded from the address the session names now, and the user has not
// hidden it; the user's initial otherwise.
class AccountPhotoState : public QObject {
  Q_OBJECT

 public:
  explicit AccountPhotoState(AccountSession* session, QObject* parent = nullptr);

  // Starts again with another session.
  void setSession(AccountSession* session);

  const std::optional<AccountPhotoRef>& ref() const { return ref_; }
  const std::optional<QString>& shownFile() const { return shownFile_; }
  const std::optional<QString>& shownUrl() const { return shownUrl_; }
  // The photo file to draw, or none to draw the initial.
  std::optional<QString> photoToDraw() const;
  // The first character of the user's name (else e-mail), in the capitals of
  // the interface language (Turkish: "ilke" draws İ); empty when neither.
  QString initial(const QString& languageCode) const;

  // Shows the photo of the current address when it is known or arrives.
  void refresh();

 Q_SIGNALS:
  void changed();

 private:
  void start();
  void show(std::optional<QString> file, std::optional<QString> url);

  QPointer<AccountSession> session_;
  QMetaObject::Connection subscription_;
  std::optional<AccountPhotoRef> ref_;
  std::optional<QString> shownFile_;
  std::optional<QString> shownUrl_;
};

}  // namespace velodia
