/*
 * Looks for options that text alone can answer, and returns nullopt when the program should start
 * as usual. Words it does not know are passed over without an error.
 */
#include "host/command_line.h"

#include "host/app_identity.h"

namespace velodia::host {

namespace {

QString helpText() {
  return QStringLiteral(
      "Usage: velodia [--help] [--version]\n"
      "\n"
      "Velodia plays the music in the folders you mark.\n"
      "Closing its window keeps the music playing; starting velodia again\n"
      "brings the window of the running player back.\n"
      "\n"
      "  -h, --help     show this help and exit\n"
      "      --version  show the version and exit\n");
}

}  // namespace

std::optional<CommandLineAnswer> answerCommandLine(const QStringList& arguments) {
  // The first word is the program; "--" ends the options.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments.at(i);
    // After "--" nothing counts as an option, so "velodia -- --help" starts the player.
    if (a == QLatin1String("--")) break;
    // The first match wins: "--version --help" prints only the version.
    if (a == QLatin1String("--help") || a == QLatin1String("-h")) return CommandLineAnswer{helpText(), 0};
    if (a == QLatin1String("--version"))
      return CommandLineAnswer{QStringLiteral("Velodia ") + applicationVersion() + u'\n', 0};
  }
  return std::nullopt;
}

}  // namespace velodia::host
