#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velodia::host {

// An answer given on the command line, before any window or connection exists.
struct CommandLineAnswer {
  QString text;  // for standard output
  int exitCode = 0;

  bool operator==(const CommandLineAnswer&) const = default;
};

// "--version" and "--help" ("-h") are answered at once; any other command line
// starts the player (Qt's own options are left to the application object).
std::optional<CommandLineAnswer> answerCommandLine(const QStringList& arguments);

}  // namespace velodia::host
