/*
 * Makes section targets and turns them into stored text and back. The makers set only the field
 * their kind uses, so two targets for the same place compare equal. sectionId and parseSectionId
 * share one set of words, so a word changed in one must change in the other, and text already
 * stored with the old word would then open all songs.
 */
#include "app/ui/shell/section_target.h"

namespace velodia {

// A default SectionTarget already is the songs section.
SectionTarget songsSection() {
  return {};
}
namespace {
SectionTarget sectionTargetOf(SectionKind kind, const QString& key = {}) {
  SectionTarget t;
  t.kind = kind;
  t.key = key;
  return t;
}
}  // namespace

SectionTarget albumsSection() {
  return sectionTargetOf(SectionKind::albums);
}
SectionTarget artistsSection() {
  return sectionTargetOf(SectionKind::artists);
}
SectionTarget folderSection(const QString& rootId) {
  return sectionTargetOf(SectionKind::folder, rootId);
}
SectionTarget albumSection(const QString& albumKey) {
  return sectionTargetOf(SectionKind::album, albumKey);
}
SectionTarget artistSection(const QString& artistKey) {
  return sectionTargetOf(SectionKind::artist, artistKey);
}
SectionTarget collectionSection(LibraryCollection collection) {
  SectionTarget t = sectionTargetOf(SectionKind::collection);
  t.collection = collection;
  return t;
}
SectionTarget playlistSection(qint64 playlistId) {
  SectionTarget t = sectionTargetOf(SectionKind::playlist);
  t.playlistId = playlistId;
  return t;
}

QString sectionId(const SectionTarget& target) {
  switch (target.kind) {
    case SectionKind::songs: return QStringLiteral("songs");
    case SectionKind::albums: return QStringLiteral("albums");
    case SectionKind::artists: return QStringLiteral("artists");
    case SectionKind::folder: return QStringLiteral("folder:") + target.key;
    case SectionKind::album: return QStringLiteral("album:") + target.key;
    case SectionKind::artist: return QStringLiteral("artist:") + target.key;
    case SectionKind::collection: return QStringLiteral("collection:") + collectionName(target.collection);
    case SectionKind::playlist: return QStringLiteral("playlist:") + QString::number(target.playlistId);
  }
  // Reached only by a value outside the enum.
  return QStringLiteral("songs");
}

SectionTarget parseSectionId(const std::optional<QString>& text) {
  if (!text) return songsSection();
  // Only the first ":" splits: album keys hold ":::".
  const qsizetype colon = text->indexOf(QLatin1Char(':'));
  // "album:a:::b" gives head "album" and rest "a:::b"; "albums" has no colon, so it is all head
  // and the rest is empty.
  const QString head = colon < 0 ? *text : text->left(colon);
  const QString rest = colon < 0 ? QString() : text->mid(colon + 1);
  if (head == QLatin1String("albums")) return albumsSection();
  if (head == QLatin1String("artists")) return artistsSection();
  // These kinds need a key: "folder:" alone names no place and falls through to all songs.
  if (!rest.isEmpty()) {
    if (head == QLatin1String("folder")) return folderSection(rest);
    if (head == QLatin1String("album")) return albumSection(rest);
    if (head == QLatin1String("artist")) return artistSection(rest);
  }
  if (head == QLatin1String("collection")) {
    if (const auto collection = collectionFromName(rest)) return collectionSection(*collection);
    return songsSection();
  }
  if (head == QLatin1String("playlist")) {
    bool ok = false;
    // The flag is needed because 0 is also a readable number. "playlist:12" opens playlist 12;
    // "playlist:x" and "playlist:" end at all songs.
    const qint64 id = rest.toLongLong(&ok);
    if (ok) return playlistSection(id);
  }
  return songsSection();
}

}  // namespace velodia
