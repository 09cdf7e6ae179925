#pragma once

#include <QString>

#include <optional>

namespace velodia::host {

// Bytes an unprivileged process may still write on the volume that holds
// `path`; nothing when the system tells none (the path is missing, say).
std::optional<qint64> freeBytesAt(const QString& path);

}  // namespace velodia::host
