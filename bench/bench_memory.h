/*
 * Reads the process's status text once and turns the kernel's kB figures into MB; a line that is
 * absent leaves its figure at 0.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

#include <utility>

namespace velodia::bench {

// This process's VmRSS and VmHWM in MB, from /proc/self/status.
inline std::pair<double, double> residentMemoryMb() {
  QFile f(QStringLiteral("/proc/self/status"));
  double rss = 0, hwm = 0;
  if (!f.open(QIODevice::ReadOnly)) return {0, 0};
  for (const QByteArray& line : f.readAll().split('\n')) {
    // "VmRSS:\t  2048 kB" splits into three words, so parts[1] is 2048, giving 2 MB.
    const QList<QByteArray> parts = line.simplified().split(' ');
    if (parts.size() < 2) continue;
    if (parts[0] == "VmRSS:") rss = parts[1].toDouble() / 1024;
    if (parts[0] == "VmHWM:") hwm = parts[1].toDouble() / 1024;
  }
  return {rss, hwm};
}

}  // namespace velodia::bench
