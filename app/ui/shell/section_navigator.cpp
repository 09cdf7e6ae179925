/*
 * Holds one SectionState and replaces it whole on each event: opening, going back, or a new list
 * of roots or playlists. An event passes only the parts it changes to emitRebuilt, which takes the
 * rest from the current state, drops history entries that are gone, picks a fallback for a
 * vanished current section and signals. start() subscribes before it reads the stored section, so
 * list changes during the reads are not missed. Only open() and back() write the section to
 * storage.
 */
#include "app/ui/shell/section_navigator.h"

#include "app/model/fold_key.h"

#include <algorithm>

namespace velodia {

// Folds each name once and sorts pairs of folded name and position, so comparing never folds
// again. "Rock" and " Rock " trim to the same key, and the lower id then goes first.
QList<Playlist> sortedPlaylists(QList<Playlist> playlists) {
  std::vector<std::pair<QString, qsizetype>> keys;
  keys.reserve(playlists.size());
  for (qsizetype i = 0; i < playlists.size(); ++i)
    keys.emplace_back(foldForCompare(playlists[i].name.trimmed()), i);
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return playlists[a.second].id < playlists[b.second].id;
  });
  QList<Playlist> sorted;
  sorted.reserve(playlists.size());
  for (const auto& k : keys) sorted.append(playlists[k.second]);
  return sorted;
}

SectionNavigator::SectionNavigator(std::shared_ptr<SectionSources> sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)) {}

SectionNavigator::~SectionNavigator() {
  close();
}

Task<void> SectionNavigator::start() {
  co_await bindTo(this);
  // A second start() while following must not connect again, or each change would arrive twice.
  if (!following_) {
    following_ = true;
    connect(sources_.get(), &SectionSources::rootsChanged, this, &SectionNavigator::onRootsChanged);
    connect(sources_.get(), &SectionSources::playlistsChanged, this, &SectionNavigator::onPlaylistsChanged);
    sources_->follow();
  }
  SectionTarget section = songsSection();
  try {
    Task<std::optional<QString>> read = sources_->readSection();
    section = parseSectionId(co_await read);
  } catch (...) {
    section = songsSection();
  }
  Task<QList<LibraryRoot>> rootsTask = sources_->currentRoots();
  QList<LibraryRoot> roots;
  try {
    roots = co_await rootsTask;
  } catch (...) {
    // A failed read keeps whatever roots rootsChanged has already delivered.
    roots = state_.roots;
  }
  emitRebuilt({roots, std::nullopt, section, std::nullopt});
}

void SectionNavigator::open(SectionTarget target, bool push) {
  if (target == state_.current) return;
  if (target.kind == SectionKind::playlist) {
    const bool listed = std::any_of(state_.playlists.begin(), state_.playlists.end(),
                                    [&](const Playlist& p) { return p.id == target.playlistId; });
    // A playlist can be opened before a list holding it arrives; the remembered id keeps isValid
    // from rejecting it until then.
    if (!listed) pendingPlaylistId_ = target.playlistId;
  }
  // Without push this empty list still goes to emitRebuilt as a replacement, so the history is
  // cleared rather than kept.
  QList<SectionTarget> history;
  if (push) {
    history = state_.history;
    history.append(state_.current);
    while (history.size() > kMaxHistory) history.removeFirst();
  }
  emitRebuilt({std::nullopt, std::nullopt, target, history});
  writeSection(target);
}

void SectionNavigator::back() {
  if (state_.history.isEmpty()) return;
  QList<SectionTarget> history = state_.history;
  const SectionTarget previous = history.takeLast();
  emitRebuilt({std::nullopt, std::nullopt, previous, history});
  writeSection(previous);
}

void SectionNavigator::onRootsChanged(const QList<LibraryRoot>& roots) {
  emitRebuilt({roots, std::nullopt, std::nullopt, std::nullopt});
}

void SectionNavigator::onPlaylistsChanged(const QList<Playlist>& playlists) {
  // From here on a playlist missing from the list counts as gone; before the first list any
  // playlist is accepted.
  playlistsKnown_ = true;
  QList<Playlist> sorted = sortedPlaylists(playlists);
  if (pendingPlaylistId_ && std::any_of(sorted.begin(), sorted.end(),
                                        [&](const Playlist& p) { return p.id == *pendingPlaylistId_; }))
    pendingPlaylistId_.reset();
  emitRebuilt({std::nullopt, std::move(sorted), std::nullopt, std::nullopt});
}

void SectionNavigator::close() {
  if (!following_) return;
  // Cleared first, so the destructor's call after an explicit close() returns at once.
  following_ = false;
  disconnect(sources_.get(), nullptr, this, nullptr);
  sources_->stopFollowing();
}

bool SectionNavigator::isValid(const SectionTarget& section, const QList<LibraryRoot>& roots,
                               const QList<Playlist>& playlists) const {
  if (section.kind == SectionKind::folder)
    return std::any_of(roots.begin(), roots.end(), [&](const LibraryRoot& r) { return r.id == section.key; });
  if (section.kind == SectionKind::playlist && playlistsKnown_) {
    if (pendingPlaylistId_ == section.playlistId) return true;
    return std::any_of(playlists.begin(), playlists.end(),
                       [&](const Playlist& p) { return p.id == section.playlistId; });
  }
  return true;
}

// Validity is judged against the new lists, not the old state. With history songs, albums and a
// current folder whose root disappears, albums is shown and songs stays in the history.
void SectionNavigator::emitRebuilt(Replace replace) {
  SectionState next;
  next.roots = replace.roots ? *replace.roots : state_.roots;
  next.playlists = replace.playlists ? *replace.playlists : state_.playlists;
  next.current = replace.current ? *replace.current : state_.current;
  const QList<SectionTarget> history = replace.history ? *replace.history : state_.history;
  for (const SectionTarget& s : history)
    if (isValid(s, next.roots, next.playlists)) next.history.append(s);
  // A fallback is shown, not stored: the stored section may come back.
  if (!isValid(next.current, next.roots, next.playlists))
    next.current = next.history.isEmpty() ? songsSection() : next.history.takeLast();
  next.ready = true;
  state_ = std::move(next);
  Q_EMIT stateChanged();
}

void SectionNavigator::writeSection(const SectionTarget& target) {
  // The navigation has happened; a lost write only means the next start
  // opens the section stored before.
  try {
    // The catch covers a throw while the call is made, the empty failure handler a task that fails
    // later.
    sources_->writeSection(sectionId(target))
        .then(
            this, [] {}, [](std::exception_ptr) {});
  } catch (...) {
  }
}

}  // namespace velodia
