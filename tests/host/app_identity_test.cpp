/*
 * Holds the names the program gives itself at run time against the desktop entry and metainfo in
 * the source tree, and checks which command lines are answered with a text instead of a start. Two
 * small readers turn those asset files into plain values. A scope object applies the identity and
 * restores the test program's names afterwards, since they are global to the process. The identity
 * test derives both file names from the desktop file name, so that one string ties the others
 * together.
 */
#include "host/app_identity.h"
#include "app/playback/mpris_service.h"
#include "host/command_line.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QXmlStreamReader>

using namespace velodia;

namespace {

QString assetPath(const QString& name) {
  // The source directory is a string literal joined at compile time, so the assets are found
  // whatever the working directory is.
  return QStringLiteral(VELODIA_SOURCE_DIR "/assets/desktop/") + name;
}

// The "Key=Value" lines of the desktop file's main group.
QMap<QString, QString> desktopEntry(const QString& path) {
  QMap<QString, QString> keys;
  QFile f(path);
  // A file that does not open gives an empty map, which the caller asserts on before it compares
  // any key.
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return keys;
  bool inMain = false;
  while (!f.atEnd()) {
    const QString line = QString::fromUtf8(f.readLine()).trimmed();
    if (line.startsWith(u'[')) {
      // Each group header sets the flag anew, so a Name or Exec in a later group cannot replace
      // the main group's.
      inMain = line == QLatin1String("[Desktop Entry]");
    } else if (inMain && line.contains(u'=')) {
      // Only the first '=' splits the line: "Exec=a --b=c" gives the key "Exec" and the value "a
      // --b=c".
      keys.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
    }
  }
  return keys;
}

// The metainfo's id, launchable and newest release.
struct Metainfo {
  QString id, launchable, release;
};

Metainfo metainfo(const QString& path) {
  Metainfo m;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return m;
  QXmlStreamReader xml(&f);
  // The reader is also at its end after a parse error, so malformed XML stops the loop with the
  // fields found so far.
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QLatin1String("id") && m.id.isEmpty()) {
      m.id = xml.readElementText();
    } else if (xml.name() == QLatin1String("launchable")) {
      m.launchable = xml.readElementText();
    } else if (xml.name() == QLatin1String("release") && m.release.isEmpty()) {
      // The first release element wins, which is the newest one only while the metainfo lists
      // releases newest first.
      m.release = xml.attributes().value(QLatin1String("version")).toString();
    }
  }
  return m;
}

// Applies the program's names for one test and puts the test program's back.
struct IdentityScope {
  // Member initialisers run before the constructor's body, so these hold the old names when the
  // body applies the new ones.
  QString name = QCoreApplication::applicationName();
  QString domain = QCoreApplication::organizationDomain();
  QString version = QCoreApplication::applicationVersion();
  QString display = QGuiApplication::applicationDisplayName();
  QString desktop = QGuiApplication::desktopFileName();
  IdentityScope() { host::applyApplicationIdentity(); }
  ~IdentityScope() {
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setOrganizationDomain(domain);
    QCoreApplication::setApplicationVersion(version);
    QGuiApplication::setApplicationDisplayName(display);
    QGuiApplication::setDesktopFileName(desktop);
  }
};

}  // namespace

TEST(CommandLine, VersionAndHelpAnswerAtOnceAndAnythingElseStarts) {
  const QString version = QStringLiteral("Velodia ") + host::applicationVersion() + u'\n';
  struct Case {
    QStringList arguments;
    std::optional<QString> text;
  };
  const Case cases[] = {
      {{"velodia"}, std::nullopt},
      {{"velodia", "--version"}, version},
      {{"velodia", "-platform", "offscreen", "--version"}, version},
      {{"velodia", "--", "--version"}, std::nullopt},  // after "--" nothing is an option
      {{"velodia", "-platform", "offscreen"}, std::nullopt},
      {{"velodia", "-v"}, std::nullopt},  // not ours: Qt's to judge
  };
  for (const Case& c : cases) {
    const auto answer = host::answerCommandLine(c.arguments);
    // Fatal, because the comparison below dereferences the expected text whenever there is an
    // answer.
    ASSERT_EQ(answer.has_value(), c.text.has_value()) << c.arguments.join(u' ').toStdString();
    if (answer) {
      EXPECT_EQ(answer->text, *c.text);
      EXPECT_EQ(answer->exitCode, 0);
    }
  }
  for (const char* help : {"--help", "-h"}) {
    const auto answer = host::answerCommandLine({"velodia", help});
    ASSERT_TRUE(answer) << help;
    EXPECT_TRUE(answer->text.startsWith("Usage: velodia")) << help;
    EXPECT_TRUE(answer->text.contains("--version")) << help;
  }
  // Exactly three numbers are accepted: "1.2.3" passes, "1.2" and "1.2.3-beta" do not.
  EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(host::applicationVersion()).hasMatch());
}

// The shell matches window, menu entry and sound menu by these names; one that
// drifts from the others leaves a window without its entry or icon.
TEST(AppIdentity, WindowDesktopEntryMetainfoAndSoundMenuNameTheSameProgram) {
  IdentityScope scope;
  const QString id = QGuiApplication::desktopFileName();
  const QString file = id + QStringLiteral(".desktop");
  const QMap<QString, QString> entry = desktopEntry(assetPath(file));
  ASSERT_FALSE(entry.isEmpty()) << file.toStdString();
  EXPECT_EQ(entry.value("StartupWMClass"), QCoreApplication::applicationName());
  EXPECT_EQ(entry.value("Icon"), id);
  EXPECT_EQ(entry.value("Name"), QGuiApplication::applicationDisplayName());
  EXPECT_EQ(entry.value("Exec"), "velodia");

  const Metainfo meta = metainfo(assetPath(id + QStringLiteral(".metainfo.xml")));
  EXPECT_EQ(meta.id, id);
  EXPECT_EQ(meta.launchable, file);
  EXPECT_EQ(meta.release, host::applicationVersion());
  EXPECT_EQ(MprisConfig().desktopEntry, id);
}

TEST(AppIdentity, TheWindowHasAnIconWithoutAnInstalledTheme) {
  const QIcon icon = host::applicationIcon();
  ASSERT_FALSE(icon.isNull());
  const QImage image = icon.pixmap(QSize(32, 32)).toImage();
  // Checked before a pixel is read, as a null image has none.
  ASSERT_FALSE(image.isNull());
  // The tile's centre is painted, not transparent.
  EXPECT_GT(qAlpha(image.pixel(16, 24)), 200);
}
