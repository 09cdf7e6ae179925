#pragma once

#include <QStringList>

namespace velodia {

// Turns off Qt's logging categories that start with one of `prefixes`, for the
// whole process. Qt's network authorisation code writes addresses with their
// queries, reply bodies and codes into its lines, which must never reach a log.
void muteQtLogCategories(const QStringList& prefixes);

}  // namespace velodia
