/*
 * Keeps one copy of the host's context for the whole process: before bind the getters answer from
 * a default-made context, and a further bind replaces the copy whole.
 */
#include "app/startup/app_host.h"

namespace velodia {

namespace {
seam::HostContext& bound() {
  static seam::HostContext context;
  return context;
}
}  // namespace

void AppHost::bind(const seam::HostContext& context) {
  bound() = context;
}
bool AppHost::isBound() {
  return bound().messenger != nullptr;
}
seam::Messenger* AppHost::messenger() {
  return bound().messenger;
}
seam::NativeWindow* AppHost::window() {
  return bound().window;
}
QWidget* AppHost::content() {
  return bound().content;
}
const QStringList& AppHost::arguments() {
  return bound().arguments;
}

}  // namespace velodia
