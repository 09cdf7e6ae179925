#include "app/ui/library/library_open_failed.h"

#include "app/messages/app_localizations.h"
#include "kits/harbeck/hb_button.h"
#include "kits/harbeck/hb_page_furniture.h"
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
  QString body = texts.filesUnchangedTryAgain();
  if (!folder.isEmpty()) body += u'\n' + QDir::toNativeSeparators(folder);
  layout->addWidget(new harbeck::HbEmptyState(texts.couldNotOpenLibrary(), body,
                                              quillon::QlIcons::warning, {again}));
}

void LibraryOpenFailed::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), quillon::kitThemeOf(this).background.toQColor());
}

}  // namespace velodia
