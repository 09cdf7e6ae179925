#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace velodia {

// The user id the cloud features work for now, or none; one per process.
class CloudOwner : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  const std::optional<QString>& userId() const { return userId_; }
  void setUserId(std::optional<QString> userId) {
    if (userId == userId_) return;
    userId_ = std::move(userId);
    Q_EMIT changed();
  }

 Q_SIGNALS:
  void changed();

 private:
  std::optional<QString> userId_;
};

}  // namespace velodia
