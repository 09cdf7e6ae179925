#pragma once

#include "app/ui/library/section_body_choice.h"
#include "app/ui/library/songs_table_state.h"
#include "app/ui/shell/section_navigator.h"
#include "kits/harbeck/hb_interactive.h"
#include "kits/harbeck/hb_menu_model.h"
#include "kits/harbeck/hb_text_field.h"
#include "kits/quillon/ql_icons.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velodia {

class AlbumsGridState;
class AlbumsGridView;
class ArtistAlbumsStrip;
class ArtistsListState;
class ArtistsListView;
class SongsTableView;

// The header of an album, artist, playlist or collection page.
struct DetailHeaderSpec {
  std::optional<QString> artworkKey;
  bool hasArtwork = false;
  bool circular = false;
  quillon::QlIcons placeholder = quillon::QlIcons::musicNote;
  QString title;
  // A playlist's title edits in place and submits here.
  std::function<void(const QString&)> renameSubmitted;
  std::optional<QString> link;
  std::function<void()> linkAction;
  QString linkSuffix;
  std::optional<QString> firstInfo;
  std::optional<QString> secondInfo;
  std::function<harbeck::HbMenuEntries()> menu;
  QString menuTooltip;
};

QWidget* buildDetailHeader(const DetailHeaderSpec& spec, QWidget* context);

// Chips of search results: a 16 px icon and a label, laid out in wrapping rows.
struct SearchChip {
  quillon::QlIcons icon;
  QString label;
  std::function<void()> open;
  std::function<harbeck::HbMenuEntries()> menu;
};
class SearchChipsRow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxChips = 12, kGap = 8, kChipHeight = 28;
  explicit SearchChipsRow(const std::vector<SearchChip>& chips, QWidget* parent = nullptr);
  int chipCount() const { return int(chips_.size()); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int arrange(int width, bool apply) const;
  std::vector<QWidget*> chips_;
};

// What the body asks of the window.
struct SectionBodyServices {
  std::function<void(const SectionTarget&)> pushSection;
  std::function<void()> addFolder;
  // Only while nobody is signed in.
  std::function<std::function<void()>()> signInAction;
  std::function<void(const Playlist&, const QString&)> renamePlaylist;
  std::function<harbeck::HbMenuEntries(const Playlist&)> playlistMenu;
  std::function<harbeck::HbMenuEntries(const AlbumPtr&)> albumMenu;
  std::function<harbeck::HbMenuEntries(const ArtistPtr&)> artistMenu;
};

// The centre below the toolbar: the songs table with its page, a browsing
// view, the search results or an empty state. Rebuilt only when what it
// shows changes; the one table moves between pages.
class SectionBodyView : public QWidget {
  Q_OBJECT
 public:
  SectionBodyView(SongsTableView* table, SectionBodyServices services, QWidget* parent = nullptr);
  ~SectionBodyView() override;

  void showState(const SectionState& sections, const SongsTableState& table);
  SectionBodyKind kind() const { return kind_; }
  QWidget* page() const { return page_; }
  // The playlist page's title editor, while one is shown.
  harbeck::HbInlineEditable* titleEditor() const { return titleEditor_; }

 private:
  QWidget* buildPage(const SectionState& sections, const SongsTableState& table, SectionBodyKind kind);
  QWidget* emptyState(const QString& title, std::optional<QString> message, quillon::QlIcons icon,
                      std::vector<QWidget*> actions = {});
  QWidget* tablePage(QWidget* header, std::vector<QWidget*> between, const QString& emptyTitle,
                     std::optional<QString> emptyMessage, quillon::QlIcons emptyIcon, bool empty);
  QString signatureOf(const SectionState& sections, const SongsTableState& table, SectionBodyKind kind) const;
  // The albums grid and the artists list take a new index in place, keeping focus and scroll.
  bool refreshBrowsing(SectionBodyKind kind, const SongsTableState& table);

  SongsTableView* table_;
  SectionBodyServices services_;
  SectionBodyKind kind_ = SectionBodyKind::blank;
  QString signature_;
  QPointer<QWidget> page_;
  QPointer<harbeck::HbInlineEditable> titleEditor_;
  // What the browsing views keep while their section is shown.
  std::unique_ptr<AlbumsGridState> albumsState_;
  std::unique_ptr<ArtistsListState> artistsState_;
  QPointer<AlbumsGridView> albumsGrid_;
  QPointer<ArtistsListView> artistsList_;
  // The artist page is built anew with each library; its row of albums keeps its place.
  QPointer<ArtistAlbumsStrip> artistStrip_;
  QString artistStripKey_;
};

}  // namespace velodia
