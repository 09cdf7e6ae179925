/*
 * Fills its area with an empty state that reports the failed opening and carries a retry button,
 * and adds the folder's path when one is given.
 */
#include "app/ui/library/library_open_failed.h"

#include "app/messages/app_localizations.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_page_furniture.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/quillon/ql_typography.h"
#include "kits/quillon/ql_color_scheme.h"

#include <QDir>
#include <QPainter>
#include <QVBoxLayout>

namespace velodia {

LibraryOpenFailed::LibraryOpenFailed(const AppLocalizations& texts, std::function<void()> retry,
                                     const QString& folder, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("library-open-failed"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* again =
      new harbeck::HbButton(texts.tryAgainOpenLibrary(), std::move(retry), harbeck::HbButtonKind::primary);
  again->setObjectName(QStringLiteral("library-retry"));
  auto* state = new harbeck::HbEmptyState(texts.couldNotOpenLibrary(), texts.filesUnchangedTryAgain(),
                                          quillon::QlIcons::warning, {again});
  // An empty folder leaves the message and button alone. Otherwise the path goes into the empty
  // state's own layout; the cast is unchecked, so that content must keep using a QVBoxLayout.
  if (!folder.isEmpty()) {
    // Where the files are, under the message and above the button.
    auto* column = static_cast<QVBoxLayout*>(state->content()->layout());
    auto* where = new harbeck::HbTextBlock(
        QDir::toNativeSeparators(folder),
        [](const QWidget* w) {
          auto s = quillon::bodyTextStyle(w);
          s.color = quillon::kitThemeOf(w).textSecondary;
          return s;
        },
        0, state->content());
    where->setObjectName(QStringLiteral("library-files-folder"));
    where->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Both inserts count from the end and hit the same index, because the first one makes the
    // column longer. With 5 items the path goes in at 3; the count is then 6, so the 4 px gap also
    // goes in at 3 and pushes the path to 4. The last two items stay below it, so a change to the
    // end of the kit's layout would move the path.
    column->insertWidget(column->count() - 2, where);
    column->insertSpacing(column->count() - 3, 4);
  }
  layout->addWidget(state);
}

// The theme is read at each paint, so a repaint after a theme change picks up the new background.
void LibraryOpenFailed::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), quillon::kitThemeOf(this).background.toQColor());
}

}  // namespace velodia
