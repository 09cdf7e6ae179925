#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace velodia {

// The one process-wide log output. A line is the tag, ": " and the text; the
// text names a failure by its type only, never by its message, so no path or
// token reaches a line.
using LogSink = std::function<void(const QString& line)>;

// Replaces the output; an empty sink restores the default (standard error).
void setLogSink(LogSink sink);
void logLine(const QString& tag, const QString& text);

// The type name of an error, without namespaces ("FolderBookmarkException").
QString errorTypeName(const std::exception& error);
QString errorTypeName(const std::exception_ptr& error);

}  // namespace velodia
