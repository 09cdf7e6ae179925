/*
 * Stacks three pages, blank, song list and failure, below a notice that is shown or hidden
 * separately. setMode chooses the page and setSnapshot fills the list through the model; neither
 * calls the other, so the owner has to do both when the library is ready. Labels and the retry
 * button stay without text until setTexts is called.
 */
#include "app/ui/library/library_placeholder_view.h"

#include "app/messages/app_localizations.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace velodia {

void SnapshotSongsModel::setSnapshot(LibrarySnapshotPtr snapshot) {
  // A null snapshot empties the list.
  setSongs(snapshot ? snapshot->songs : SongList());
}

void SnapshotSongsModel::setSongs(SongList songs) {
  // The swap has to happen between the two reset calls, so that views drop their old indexes
  // before reading the new rows. A reset also clears the selection and the current row.
  beginResetModel();
  songs_ = std::move(songs);
  endResetModel();
}

int SnapshotSongsModel::rowCount(const QModelIndex& parent) const {
  // Rows have no children; answering the song count for a valid parent would make this flat list
  // look like a tree.
  return parent.isValid() ? 0 : int(songs_.size());
}

QVariant SnapshotSongsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= songs_.size()) return {};
  const Song& song = *songs_[index.row()];
  switch (role) {
    case Qt::DisplayRole: {
      QStringList parts{song.title};
      // A missing or empty artist or album is skipped together with its separator: title A, no
      // artist and album B give "A · B".
      if (song.artist && !song.artist->isEmpty()) parts << *song.artist;
      if (song.album && !song.album->isEmpty()) parts << *song.album;
      return parts.join(QStringLiteral(" · "));
    }
    case Qt::UserRole: return song.id;
    default: return {};
  }
}

LibraryPlaceholderView::LibraryPlaceholderView(std::function<void()> retry, QWidget* parent)
    : QWidget(parent),
      model_(new SnapshotSongsModel(this)),
      notice_(new QLabel(this)),
      stack_(new QStackedLayout),
      list_(new QListView(this)),
      failureTitle_(new QLabel(this)),
      failureMessage_(new QLabel(this)),
      retry_(new QPushButton(this)) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  notice_->setObjectName(QStringLiteral("library-notice"));
  notice_->setAlignment(Qt::AlignCenter);
  notice_->setWordWrap(true);
  notice_->setContentsMargins(12, 8, 12, 8);
  notice_->hide();
  outer->addWidget(notice_);
  // The stack is created without a parent, and this call makes it part of the outer layout. The
  // stretch of 1 gives it the height that the notice leaves.
  outer->addLayout(stack_, 1);

  // The pages must be added in the order of Mode, since setMode uses the enum value as the index:
  // preparing is 0, ready 1 and failed 2.
  auto* preparing = new QWidget(this);
  stack_->addWidget(preparing);

  list_->setObjectName(QStringLiteral("library-placeholder-list"));
  list_->setModel(model_);
  list_->setUniformItemSizes(true);  // 100,000 rows scroll without measuring each
  list_->setFrameShape(QFrame::NoFrame);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  stack_->addWidget(list_);

  auto* failure = new QWidget(this);
  auto* column = new QVBoxLayout(failure);
  column->addStretch();
  failureTitle_->setAlignment(Qt::AlignCenter);
  QFont title = failureTitle_->font();
  title.setPointSizeF(title.pointSizeF() * 1.3);
  title.setWeight(QFont::DemiBold);
  failureTitle_->setFont(title);
  failureMessage_->setAlignment(Qt::AlignCenter);
  failureMessage_->setWordWrap(true);
  retry_->setObjectName(QStringLiteral("library-retry"));
  column->addWidget(failureTitle_);
  column->addWidget(failureMessage_);
  column->addWidget(retry_, 0, Qt::AlignCenter);
  column->addStretch();
  stack_->addWidget(failure);
  // The handler keeps its own copy of retry, and an empty one makes the click do nothing.
  connect(retry_, &QPushButton::clicked, this, [retry] {
    if (retry) retry();
  });
  // Comes last, as the page has to be in the stack before it can be made current.
  setMode(Mode::preparing);
}

// Sets the texts of hidden parts too, so a later change of mode or of the notice needs no new
// call. It can be called again for another language.
void LibraryPlaceholderView::setTexts(const AppLocalizations& texts) {
  failureTitle_->setText(texts.couldNotOpenLibrary());
  failureMessage_->setText(texts.filesUnchangedTryAgain());
  retry_->setText(texts.tryAgainOpenLibrary());
  notice_->setText(texts.diskFullSongsWaitForRoom());
}

void LibraryPlaceholderView::setDiskFull(bool full) {
  notice_->setVisible(full);
}

bool LibraryPlaceholderView::diskFullShown() const {
  // Tests the explicit hidden flag. isVisible() would also be false while the window itself is not
  // shown, even with the notice switched on.
  return !notice_->isHidden();
}

void LibraryPlaceholderView::setMode(Mode mode) {
  mode_ = mode;
  stack_->setCurrentIndex(int(mode));
}

void LibraryPlaceholderView::setSnapshot(LibrarySnapshotPtr snapshot) {
  model_->setSnapshot(std::move(snapshot));
}

}  // namespace velodia
