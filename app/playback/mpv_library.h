#pragma once

#include <QString>

#include <memory>
#include <stdexcept>

#include <mpv/client.h>

namespace velodia {

// libmpv could not be loaded, or lacks a function we call.
class LibmpvLoadException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The libmpv functions the player uses, resolved at run time so that a
// computer without libmpv still runs the program (without sound).
struct MpvLibrary {
  decltype(&mpv_client_api_version) clientApiVersion = nullptr;
  decltype(&mpv_create) create = nullptr;
  decltype(&mpv_initialize) initialize = nullptr;
  decltype(&mpv_terminate_destroy) terminateDestroy = nullptr;
  decltype(&mpv_set_option_string) setOptionString = nullptr;
  decltype(&mpv_set_property) setProperty = nullptr;
  decltype(&mpv_set_property_string) setPropertyString = nullptr;
  decltype(&mpv_get_property) getProperty = nullptr;
  decltype(&mpv_observe_property) observeProperty = nullptr;
  decltype(&mpv_command) command = nullptr;
  decltype(&mpv_wait_event) waitEvent = nullptr;
  decltype(&mpv_set_wakeup_callback) setWakeupCallback = nullptr;
  decltype(&mpv_free) free = nullptr;

  // The library's handle stays open for the life of the process.
  void* handle = nullptr;

  static constexpr const char* defaultName = "libmpv.so.2";
  // Throws LibmpvLoadException.
  static std::shared_ptr<const MpvLibrary> load(const QString& name = QString::fromLatin1(defaultName));
};

// Loads libmpv once at start; logs and answers null when it cannot.
std::shared_ptr<const MpvLibrary> checkLibmpv(
    const QString& name = QString::fromLatin1(MpvLibrary::defaultName));

}  // namespace velodia
