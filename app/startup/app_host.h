#pragma once

#include "seam/host_context.h"

namespace velodia {

// What the host handed to the App at entry, for the life of the process.
class AppHost {
 public:
  static void bind(const seam::HostContext& context);
  static bool isBound();
  static seam::Messenger* messenger();
  static seam::NativeWindow* window();
  static QWidget* content();
  static const QStringList& arguments();
};

}  // namespace velodia
