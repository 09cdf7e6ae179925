/*
 * Turns an audio file into a TagRecord through TagLib, or through the CAF reader for "caf" files.
 * readFileTags is the entry for one path: it shields callers from exceptions, while
 * readTagsOrThrow opens the file, fills the text and number fields, settles the duration and picks
 * one picture. Each container keeps its pictures elsewhere, so picturesOf gathers them into one
 * list of Picture copies before the choice is made. readTagsOnWorkers runs the same path in the
 * background for many files. normalizeTags is a separate, later step that works on a finished
 * record and never touches the file.
 */
#include "app/library/tag_reader.h"

#include "app/core/file_name_bytes.h"
#include "app/library/caf_adts_reader.h"

#include <QFile>
#include <QFileInfo>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/oggpageheader.h>
#include <taglib/opusfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

namespace velodia {

namespace {

// A picture copied out of the tag, so it no longer depends on the open file. The flag front is set
// only where the container names a role, and the order in the list decides between equals.
struct Picture {
  QByteArray bytes;
  QString mime;
  bool front = false;
};

QString qstr(const TagLib::String& s) {
  return QString::fromStdWString(s.toWString());
}

QByteArray bytesOf(const TagLib::ByteVector& v) {
  return QByteArray(v.data(), int(v.size()));
}

// Folds blank text into "absent", so "  " and a missing tag look the same to callers.
std::optional<QString> trimmedOrNone(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t;
}

// The leading number of "3" or "3/12"; none for 0 or no number.
std::optional<qint64> leadingNumber(const QString& value) {
  // "3/12" stops at the slash and gives 3, and "2004-05-01" gives 2004. "A1" and "-3" have no
  // leading digits, so the empty text fails to convert and gives none; so does a run of digits too
  // long for qint64.
  const QString text = value.trimmed();
  qsizetype end = 0;
  while (end < text.size() && text[end].isDigit()) ++end;
  bool ok = false;
  const qint64 n = text.left(end).toLongLong(&ok);
  if (!ok || n <= 0) return std::nullopt;
  return n;
}

// Goes by the leading bytes, for covers whose tag names no type. RIFF is a container shared with
// other formats such as WAV, hence the second test at offset 8. Whatever matches nothing, empty
// data included, is called JPEG.
QString sniffMime(const QByteArray& bytes) {
  if (bytes.startsWith("\x89PNG")) return QStringLiteral("image/png");
  if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") return QStringLiteral("image/webp");
  if (bytes.startsWith("GIF8")) return QStringLiteral("image/gif");
  return QStringLiteral("image/jpeg");
}

// Oversized pictures are never copied (see kMaxPictureBytes).
void addPicture(QList<Picture>& out, const TagLib::ByteVector& data, QString mime, bool front) {
  // The size is tested on TagLib's own data, before bytesOf makes a second copy.
  if (data.size() > kMaxPictureBytes) return;
  out.append({bytesOf(data), std::move(mime), front});
}

// Frames listed under APIC are cast before use; one that TagLib did not parse as an attached
// picture is skipped.
void addId3Pictures(TagLib::ID3v2::Tag* tag, QList<Picture>& out) {
  if (!tag) return;
  for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
    auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
    if (!picture) continue;
    addPicture(out, picture->picture(), qstr(picture->mimeType()),
               picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover);
  }
}

void addFlacPictures(const TagLib::List<TagLib::FLAC::Picture*>& pictures, QList<Picture>& out) {
  for (const TagLib::FLAC::Picture* picture : pictures)
    addPicture(out, picture->data(), qstr(picture->mimeType()),
               picture->type() == TagLib::FLAC::Picture::FrontCover);
}

void addXiphPictures(TagLib::Ogg::XiphComment* comment, QList<Picture>& out) {
  if (comment) addFlacPictures(comment->pictureList(), out);
}

void addApePictures(TagLib::APE::Tag* tag, QList<Picture>& out) {
  if (!tag) return;
  for (const auto& [key, item] : tag->itemListMap()) {
    // TagLib keeps APE keys in upper case, so the upper-case prefix finds "Cover Art (Front)" as
    // well as the other cover roles.
    if (item.type() != TagLib::APE::Item::Binary || !key.startsWith("COVER ART")) continue;
    // A file name, a NUL, then the picture.
    if (item.binaryData().size() > kMaxPictureBytes) continue;
    const QByteArray value = bytesOf(item.binaryData());
    // For "cover.jpg", NUL, picture, the NUL is at index 9 and the picture starts at 10. A value
    // without a NUL is taken whole as the picture.
    const qsizetype nul = value.indexOf('\0');
    const QByteArray bytes = nul < 0 ? value : value.mid(nul + 1);
    out.append({bytes, sniffMime(bytes), key == "COVER ART (FRONT)"});
  }
}

// Chooses the source by the file's dynamic type. The order of the add calls matters:
// readTagsOrThrow takes the first front picture, so in an MPEG file one from ID3v2 wins over one
// from APE. A type that matches no branch gives an empty list.
QList<Picture> picturesOf(TagLib::File* file) {
  QList<Picture> out;
  if (auto* f = dynamic_cast<TagLib::MPEG::File*>(file)) {
    addId3Pictures(f->ID3v2Tag(), out);
    addApePictures(f->APETag(), out);
  } else if (auto* f = dynamic_cast<TagLib::FLAC::File*>(file)) {
    addFlacPictures(f->pictureList(), out);
    if (f->hasXiphComment()) addXiphPictures(f->xiphComment(), out);
  } else if (auto* f = dynamic_cast<TagLib::MP4::File*>(file)) {
    // MP4 covers carry no role; the first counts as the front one.
    if (f->tag() && f->tag()->contains("covr")) {
      for (const TagLib::MP4::CoverArt& cover : f->tag()->item("covr").toCoverArtList()) {
        if (cover.data().size() > kMaxPictureBytes) continue;
        const QByteArray bytes = bytesOf(cover.data());
        QString mime = cover.format() == TagLib::MP4::CoverArt::PNG    ? QStringLiteral("image/png")
                       : cover.format() == TagLib::MP4::CoverArt::JPEG ? QStringLiteral("image/jpeg")
                                                                       : sniffMime(bytes);
        // All MP4 covers are added with front false; the first one wins through the fallback in
        // readTagsOrThrow.
        out.append({bytes, mime, false});
      }
    }
  } else if (auto* f = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
    addId3Pictures(f->ID3v2Tag(), out);
  } else if (auto* f = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
    addId3Pictures(f->tag(), out);
  } else if (auto* f = dynamic_cast<TagLib::APE::File*>(file)) {
    addApePictures(f->APETag(), out);
  } else if (auto* f = dynamic_cast<TagLib::WavPack::File*>(file)) {
    addApePictures(f->APETag(), out);
  } else if (auto* f = dynamic_cast<TagLib::ASF::File*>(file)) {
    if (f->tag()) {
      for (const TagLib::ASF::Attribute& a : f->tag()->attribute("WM/Picture")) {
        const TagLib::ASF::Picture picture = a.toPicture();
        if (!picture.isValid()) continue;
        addPicture(out, picture.picture(), qstr(picture.mimeType()),
                   picture.type() == TagLib::ASF::Picture::FrontCover);
      }
    }
  } else if (auto* comment = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag())) {
    // Vorbis, Opus, Speex and FLAC in OGG.
    addXiphPictures(comment, out);
  }
  return out;
}

// FLAC in OGG as streamed by encoders that cannot seek back has no sample
// count in its header; the last page's granule position counts the samples.
qint64 oggFlacDurationMs(TagLib::File* file) {
  // Returns 0 for every other kind of file, so the caller can try it whenever a duration is still
  // 0. The sample rate is checked here because it is the divisor below.
  auto* ogg = dynamic_cast<TagLib::Ogg::FLAC::File*>(file);
  if (!ogg || !ogg->audioProperties() || ogg->audioProperties()->sampleRate() <= 0) return 0;
  const TagLib::Ogg::PageHeader* last = ogg->lastPageHeader();
  if (!last || last->absoluteGranularPosition() <= 0) return 0;
  // Multiplying first keeps the milliseconds: 441000 samples at 44100 Hz give 441000000 / 44100 =
  // 10000 ms.
  return last->absoluteGranularPosition() * 1000 / ogg->audioProperties()->sampleRate();
}

// Fills the record from the reader's key and value map with the same trimming and number rules as
// the TagLib path. Album artist, disc number and picture are not set here and stay absent.
std::optional<TagRecord> cafTags(const QString& path) {
  const std::optional<CafInfo> caf = readCafInfo(path);
  if (!caf) return std::nullopt;
  TagRecord record;
  const auto text = [&](const char* key) { return trimmedOrNone(caf->info.value(QLatin1String(key))); };
  const auto number = [&](const char* key) { return leadingNumber(caf->info.value(QLatin1String(key))); };
  record.title = text("title").value_or(QString());
  record.artist = text("artist");
  record.album = text("album");
  record.genre = text("genre");
  record.trackNumber = number("track number");
  record.year = number("year");
  record.durationMs = caf->durationMs;
  return record;
}

// Does the work of readFileTags and may throw, so call it only through that function. None means
// the file could not be opened or parsed; a readable file without tags still gives a record, with
// an empty title and whatever duration and picture were found.
std::optional<TagRecord> readTagsOrThrow(const QString& path) {
  if (!regularFileSize(path)) return std::nullopt;
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == QLatin1String("caf")) return cafTags(path);
  const QByteArray native = encodeFileNameBytes(path);
  // Read-only: a file opened for writing raises a close-after-write event when
  // closed, and the folder's watcher would queue the folder again.
  TagLib::FileStream stream(native.constData(), true);
  if (!stream.isOpen()) return std::nullopt;
  // Raw AAC carries ID3 tags like MP3; its length is counted from the frames.
  const bool adts = suffix == QLatin1String("aac");
  // Declared after stream so that it is destroyed first: the TagLib file reads through stream but
  // does not own it. The FileRef does own the MPEG::File made below, whose last argument turns off
  // reading audio properties, since raw AAC gets its length from adtsDurationMs.
  TagLib::FileRef ref;
  if (adts)
    ref = TagLib::FileRef(new TagLib::MPEG::File(&stream, TagLib::ID3v2::FrameFactory::instance(), false));
  else
    ref = TagLib::FileRef(&stream, true, TagLib::AudioProperties::Average);
  if (ref.isNull() || !ref.file()->isValid()) return std::nullopt;

  TagRecord record;
  if (const TagLib::Tag* tag = ref.tag()) {
    // The file's map: the tag's own is only the basic fields for tag unions.
    const TagLib::PropertyMap properties = ref.file()->properties();
    record.title = qstr(tag->title()).trimmed();
    record.artist = trimmedOrNone(qstr(tag->artist()));
    record.album = trimmedOrNone(qstr(tag->album()));
    // The first value of a property, none when it has none.
    const auto first = [&](const char* key) -> std::optional<QString> {
      if (!properties.contains(key) || properties[key].isEmpty()) return std::nullopt;
      return qstr(properties[key].front());
    };
    if (const auto v = first("ALBUMARTIST")) record.albumArtist = trimmedOrNone(*v);
    // Only the first genre counts, even when it is blank.
    if (const auto v = first("GENRE")) record.genre = trimmedOrNone(*v);
    // TagLib reports a missing track or year as 0, which is stored as absent, not as the number 0.
    if (tag->track() > 0) record.trackNumber = qint64(tag->track());
    if (const auto v = first("DISCNUMBER")) record.discNumber = leadingNumber(*v);
    if (tag->year() > 0) record.year = qint64(tag->year());
  }
  if (adts)
    record.durationMs = adtsDurationMs(path).value_or(0);
  else if (const TagLib::AudioProperties* audio = ref.audioProperties())
    record.durationMs = std::max(0, audio->lengthInMilliseconds());
  // Also reached when the properties gave 0 for another format; the helper then returns 0 again
  // and nothing changes.
  if (record.durationMs == 0) record.durationMs = oggFlacDurationMs(ref.file());

  const QList<Picture> pictures = picturesOf(ref.file());
  // Points into pictures, which is const and outlives the pointer's use. The first front picture
  // wins; without one, the first picture of any role does.
  const Picture* chosen = nullptr;
  for (const Picture& p : pictures)
    if (p.front) {
      chosen = &p;
      break;
    }
  if (!chosen && !pictures.isEmpty()) chosen = &pictures.front();
  if (chosen) {
    record.pictureBytes = chosen->bytes;
    // A blank type leaves pictureMime absent although pictureBytes is set, so the two must be
    // tested separately.
    if (!chosen->mime.trimmed().isEmpty()) record.pictureMime = chosen->mime.trimmed();
  }
  return record;
}

}  // namespace

// Any exception becomes none. One bad file therefore costs only its own answer and does not end
// the chunk it is read in.
std::optional<TagRecord> readFileTags(const QString& path) {
  try {
    return readTagsOrThrow(path);
  } catch (...) {
    return std::nullopt;
  }
}

namespace {

// Runs on the worker. A failed file still appends an empty answer, which keeps answer i matched to
// path i.
QList<std::optional<TagRecord>> readChunkTags(const QStringList& chunk) {
  QList<std::optional<TagRecord>> out;
  for (const QString& path : chunk) out.append(readFileTags(path));
  return out;
}

// Takes the paths by value, so the coroutine owns them while it is suspended. 23 paths run as
// chunks of 10, 10 and 3, since mid stops at the end of the list.
Task<QList<std::optional<TagRecord>>> readTagsChunkByChunk(QStringList paths) {
  QList<std::optional<TagRecord>> answers;
  for (qsizetype start = 0; start < paths.size(); start += kTagChunk) {
    const QStringList chunk = paths.mid(start, kTagChunk);
    Task<QList<std::optional<TagRecord>>> work = runInBackground([chunk] { return readChunkTags(chunk); });
    // Waiting here before the next chunk starts is what keeps the reads to one worker at a time
    // and the answers in path order.
    answers.append(co_await work);
  }
  co_return answers;
}

}  // namespace

Task<QList<std::optional<TagRecord>>> readTagsOnWorkers(QStringList paths) {
  if (paths.isEmpty()) return readyTask(QList<std::optional<TagRecord>>());
  // One chunk, as an import's batch is: the worker's answer, with no step of
  // the UI thread after it.
  if (paths.size() <= kTagChunk) return runInBackground([paths] { return readChunkTags(paths); });
  return readTagsChunkByChunk(std::move(paths));
}

// Numbers and duration pass through unchanged; name is used only when the trimmed title is empty.
// The picture fields are not copied, so take them from the original record before dropping it.
TagRecord normalizeTags(const TagRecord& tags, const QString& name) {
  TagRecord out;
  out.title = tags.title.trimmed();
  if (out.title.isEmpty()) out.title = titleFromFileName(name);
  auto trim = [](const std::optional<QString>& t) { return t ? trimmedOrNone(*t) : std::nullopt; };
  out.artist = trim(tags.artist);
  out.album = trim(tags.album);
  out.albumArtist = trim(tags.albumArtist);
  out.genre = trim(tags.genre);
  out.trackNumber = tags.trackNumber;
  out.discNumber = tags.discNumber;
  out.year = tags.year;
  out.durationMs = tags.durationMs;
  return out;
}

QString titleFromFileName(const QString& name) {
  QString base = name;
  const qsizetype dot = base.lastIndexOf(u'.');
  // Only the last suffix goes: "a.b.mp3" becomes "a.b". A dot at index 0 is no suffix, so ".flac"
  // keeps its whole name.
  if (dot >= 1) base.truncate(dot);
  base.replace(u'_', u' ');
  base = base.trimmed();
  // "___.mp3" turns into three spaces and trims to nothing, so the full name is returned, suffix
  // included.
  return base.isEmpty() ? name : base;
}

}  // namespace velodia
