#include "app/ui/library/library_open_failed.h"

#include "app/messages/app_localizations.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_page_furniture.h"
#include "kits/quillon/ql_color_scheme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace velodia {

LibraryOpenFailed::LibraryOpenFailed(const AppLocalizations& texts, std::function<void()> retry,
                                     QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("library-open-failed"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* again =
      new harbeck::HbButton(texts.tryAgainOpenLibrary(), std::move(retry), harbeck::HbButtonKind::primary);
  again->setObjectName(QStringLiteral("library-retry"));
  layout->addWidget(new harbeck::HbEmptyState(texts.couldNotOpenLibrary(), texts.filesUnchangedTryAgain(),
                                              quillon::QlIcons::warning, {again}));
}

void LibraryOpenFailed::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), quillon::kitThemeOf(this).background.toQColor());
}

}  // namespace velodia
