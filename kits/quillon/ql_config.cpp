/*
 * Holds one optional configuration for the whole process and hands out copies of it, or of the
 * defaults while none is set.
 */
#include "kits/quillon/ql_config.h"

namespace quillon {

namespace {
std::optional<QlConfig>& provided() {
  static std::optional<QlConfig> config;
  return config;
}
}  // namespace

void provideKitConfig(std::optional<QlConfig> config) {
  provided() = config;
}

QlConfig kitConfigOf(const QWidget*) {
  return provided().value_or(QlConfig{});
}

}  // namespace quillon
