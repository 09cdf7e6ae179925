/*
 * Turns names into keys that match despite differences of case and accents. Text is lower-cased
 * one code point at a time, then accented Latin letters are replaced through a shared table. The
 * artist and album keys are built from such folded text, so a change to the folding changes them
 * too.
 */
#include "app/model/fold_key.h"

#include <array>

namespace velodia {

namespace {

// Replacements for U+00DF..U+017F; empty where the letter is kept.
class AccentFoldTable {
 public:
  static constexpr char32_t kFirst = 0xDF;
  static constexpr char32_t kLast = 0x17F;

  AccentFoldTable() {
    const std::pair<const char*, const char16_t*> entries[] = {
        {"a", u"àáâãäåāăą"},  {"c", u"çćĉċč"},     {"d", u"ďđ"},  {"e", u"èéêëēĕėęě"}, {"g", u"ĝğġģ"},
        {"h", u"ĥħ"},         {"i", u"ìíîïĩīĭįı"}, {"j", u"ĵ"},   {"k", u"ķ"},         {"l", u"ĺļľŀł"},
        {"n", u"ñńņňŉ"},      {"o", u"òóôõöøōŏő"}, {"r", u"ŕŗř"}, {"s", u"śŝşš"},      {"t", u"ţťŧ"},
        {"u", u"ùúûüũūŭůűų"}, {"w", u"ŵ"},         {"y", u"ýÿŷ"}, {"z", u"źżž"},       {"ae", u"æ"},
        {"oe", u"œ"},         {"ss", u"ß"},
    };
    // A slot is the distance from kFirst: é (0xE9) lands in slot 10. Listed characters must lie
    // within kFirst..kLast, as the index is not checked here.
    for (const auto& [replacement, chars] : entries)
      for (const char16_t* c = chars; *c; ++c) map_[*c - kFirst] = QLatin1String(replacement);
  }

  const QString* find(char32_t c) const {
    if (c < kFirst || c > kLast) return nullptr;
    const QString& r = map_[c - kFirst];
    return r.isEmpty() ? nullptr : &r;
  }

 private:
  std::array<QString, kLast - kFirst + 1> map_;
};

const AccentFoldTable& table() {
  // Built on first use; concurrent first calls wait for it, which matters because the index build
  // folds on several threads.
  static const AccentFoldTable t;
  return t;
}

}  // namespace

QString foldForCompare(const QString& text) {
  const char16_t* begin = reinterpret_cast<const char16_t*>(text.constData());
  const char16_t* end = begin + text.size();
  // Plain lower-case ASCII folds to itself: no copy at all.
  const char16_t* p = begin;
  while (p < end && *p < 0x80 && !(*p >= u'A' && *p <= u'Z')) ++p;
  if (p == end) return text;

  const AccentFoldTable& t = table();
  QString out;
  out.reserve(text.size());
  out.append(reinterpret_cast<const QChar*>(begin), p - begin);
  while (p < end) {
    char32_t cp = *p;
    int units = 1;
    if (cp < 0x80) {
      out += QChar(cp >= u'A' && cp <= u'Z' ? cp + 32 : cp);
      ++p;
      continue;
    }
    // A surrogate without its partner counts as one unit and is copied unchanged.
    if (QChar::isHighSurrogate(cp) && p + 1 < end && QChar::isLowSurrogate(p[1])) {
      cp = QChar::surrogateToUcs4(p[0], p[1]);
      units = 2;
    }
    p += units;
    // The language-independent mapping; the only letter whose full mapping
    // differs (U+0130) gains a combining dot that is dropped below anyway.
    const char32_t lower = cp == 0x130 ? U'i' : QChar::toLower(cp);
    if (lower >= 0x300 && lower <= 0x36F) continue;  // combining diacritical mark
    // The table holds lower-case letters only, so the lookup must follow the lowering: "Ærø"
    // becomes "aero".
    if (const QString* r = t.find(lower)) {
      out += *r;
    } else if (QChar::requiresSurrogates(lower)) {
      out += QChar(QChar::highSurrogate(lower));
      out += QChar(QChar::lowSurrogate(lower));
    } else {
      out += QChar(char16_t(lower));
    }
  }
  return out;
}

QString FoldCache::fold(const QString& text) {
  auto it = folded_.find(text);
  if (it == folded_.end()) it = folded_.insert(text, foldForCompare(text));
  return *it;
}

QString artistKey(const Song& song) {
  return foldForCompare(song.artist.value_or(QString()));
}

// An album artist that is set but empty still wins over the artist. Album "Été" with only the
// artist "Zoé" gives "ete:::zoe". buildLibraryIndex and albumHoldingSong join their keys the same
// way, so the forms must change together.
QString albumKey(const Song& song) {
  const QString& by = song.albumArtist ? *song.albumArtist : song.artist.value_or(QString());
  return foldForCompare(song.album.value_or(QString())) + QStringLiteral(":::") + foldForCompare(by);
}

std::optional<QString> trimmedArtist(const Song& song) {
  if (!song.artist) return std::nullopt;
  QString t = song.artist->trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t;
}

}  // namespace velodia
