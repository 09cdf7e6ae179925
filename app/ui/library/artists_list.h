#pragma once

#include "app/model/library_index.h"
#include "kits/harbeck/hb_columns.h"
#include "kits/harbeck/hb_menu_model.h"
#include "kits/harbeck/hb_row_selection.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

namespace harbeck {
class HbColumnList;
}

namespace velodia {

class AppLocalizations;

// The artists in the order of `sort`: by folded name with the unknown artist
// after every named one, or by the number of albums or songs; equal counts
// keep the ascending name order, whatever the direction.
QList<ArtistPtr> sortedArtists(const QList<ArtistPtr>& artists, const harbeck::HbColumnSort& sort,
                               const QString& unknownArtistText);

// The artist, albums and songs columns.
std::vector<harbeck::HbColumn> artistColumns(const AppLocalizations& app);

// The artists list while its section is shown: the sort and a selection held
// by artist key, so that it survives a new order or a changed index.
class ArtistsListState : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  const harbeck::HbColumnSort& sort() const { return sort_; }
  const QSet<QString>& selectedKeys() const { return selected_; }
  const std::optional<QString>& anchorKey() const { return anchor_; }
  const std::optional<QString>& focusKey() const { return focus_; }

  void setSort(const harbeck::HbColumnSort& sort);
  // Rows outside `rows` are dropped.
  void setSelection(const harbeck::HbRowSelection& selection, const QList<ArtistPtr>& rows);
  // The selection over `rows`: only keys that have a row there.
  harbeck::HbRowSelection selectionIn(const QList<ArtistPtr>& rows) const;

 Q_SIGNALS:
  void stateChanged();

 private:
  harbeck::HbColumnSort sort_{QStringLiteral("name"), harbeck::HbSortDirection::ascending};
  QSet<QString> selected_;
  std::optional<QString> anchor_, focus_;
};

// The artists section's body: the kit table keyed "artists-list" over the
// artists in the state's order.
class ArtistsListView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kArtworkSize = 20;

  explicit ArtistsListView(ArtistsListState& state, QWidget* parent = nullptr);

  void setArtists(QList<ArtistPtr> artists);
  void setOpenAction(std::function<void(const ArtistPtr&)> open) { open_ = std::move(open); }
  void setMenuBuilder(std::function<harbeck::HbMenuEntries(const ArtistPtr&)> menu) {
    menu_ = std::move(menu);
  }

  harbeck::HbColumnList* list() const { return list_; }
  // The artists in the order shown.
  const QList<ArtistPtr>& rows() const { return rows_; }
  QString rowLabel(int row) const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refresh();
  void applyTexts();
  void paintCell(QPainter& p, const QRectF& content, int row, const QString& column);

  QPointer<ArtistsListState> state_;
  QList<ArtistPtr> artists_;
  QList<ArtistPtr> rows_;
  // The order is derived again only when the artists or the sort change.
  std::optional<harbeck::HbColumnSort> rowsSort_;
  std::function<void(const ArtistPtr&)> open_;
  std::function<harbeck::HbMenuEntries(const ArtistPtr&)> menu_;
  harbeck::HbColumnList* list_;
};

}  // namespace velodia
