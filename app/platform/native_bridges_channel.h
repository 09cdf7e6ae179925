#pragma once

#include "app/core/task.h"
#include "seam/value.h"

#include <QString>

#include <stdexcept>

namespace velodia::seam {
class Messenger;
}

namespace velodia {

// The host has no handler for the channel or method (a test host, or a
// platform without it).
class MissingPluginException : public std::runtime_error {
 public:
  MissingPluginException() : std::runtime_error("no handler on the host") {}
};

// The host's handler answered an error.
class PlatformException : public std::runtime_error {
 public:
  explicit PlatformException(QString code, std::optional<QString> message = std::nullopt)
      : std::runtime_error("host error"), code_(std::move(code)), message_(std::move(message)) {}

  const QString& code() const { return code_; }
  const std::optional<QString>& message() const { return message_; }

 private:
  QString code_;
  std::optional<QString> message_;
};

// One call to the host. Answers the success value; fails with
// MissingPluginException or PlatformException.
Task<seam::Value> invokeNativeMethod(seam::Messenger* messenger, const QString& channel,
                                     const QString& method, const seam::Value& argument = {});

}  // namespace velodia
