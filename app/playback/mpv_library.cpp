/*
 * Opens libmpv at run time and fills a table of typed function pointers. load gives back a
 * complete table or closes the library and throws, so callers never get a half-filled one.
 * checkLibmpv turns that failure into a log line and a null pointer.
 */
#include "app/playback/mpv_library.h"

#include "app/core/log.h"

#include <dlfcn.h>

namespace velodia {

namespace {

// F comes from the field, but dlsym knows no types, so the name must be that of the very function
// the field was declared from.
template <typename F>
void resolve(void* handle, const char* name, F& target) {
  void* symbol = dlsym(handle, name);
  if (!symbol) throw LibmpvLoadException("missing symbol");
  target = reinterpret_cast<F>(symbol);
}

}  // namespace

std::shared_ptr<const MpvLibrary> MpvLibrary::load(const QString& name) {
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps
  // libmpv's symbols out of other libraries' lookups.
  void* handle = dlopen(name.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw LibmpvLoadException("not found");
  auto lib = std::make_shared<MpvLibrary>();
  lib->handle = handle;
  try {
    resolve(handle, "mpv_client_api_version", lib->clientApiVersion);
    resolve(handle, "mpv_create", lib->create);
    resolve(handle, "mpv_initialize", lib->initialize);
    resolve(handle, "mpv_terminate_destroy", lib->terminateDestroy);
    resolve(handle, "mpv_set_option_string", lib->setOptionString);
    resolve(handle, "mpv_set_property", lib->setProperty);
    resolve(handle, "mpv_set_property_string", lib->setPropertyString);
    resolve(handle, "mpv_get_property", lib->getProperty);
    resolve(handle, "mpv_observe_property", lib->observeProperty);
    resolve(handle, "mpv_command", lib->command);
    resolve(handle, "mpv_wait_event", lib->waitEvent);
    resolve(handle, "mpv_set_wakeup_callback", lib->setWakeupCallback);
    resolve(handle, "mpv_free", lib->free);
  } catch (...) {
    dlclose(handle);
    throw;
  }
  // The calls we make exist since client API 2.0.
  if ((lib->clientApiVersion() >> 16) < 2) {
    dlclose(handle);
    throw LibmpvLoadException("client API too old");
  }
  return lib;
}

std::shared_ptr<const MpvLibrary> checkLibmpv(const QString& name) {
  try {
    return MpvLibrary::load(name);
  } catch (const std::exception& e) {
    logLine(QStringLiteral("audio"), QStringLiteral("a libmpv não abriu (") + errorTypeName(e) + u')');
    return nullptr;
  }
}

}  // namespace velodia
