#pragma once

#include <QDir>
#include <QDirIterator>
#include <QStringList>

namespace velodia::testing {

// The markdown files that hold the shared message tables, found anywhere in
// the shared folder beside the repository; empty when that folder is absent.
inline QStringList sharedTableFiles() {
  QStringList files;
  QDirIterator it(QStringLiteral(VELODIA_SOURCE_DIR "/../shared"), {QStringLiteral("*.md")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) files.append(it.next());
  files.sort();
  return files;
}

}  // namespace velodia::testing
