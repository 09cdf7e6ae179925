/*
 * Shows the release notes in a dialog: first a spinner, then the entries once they are read. The
 * first show event starts the load, and its result replaces the spinner with a title, a date and
 * bulleted items for each version that has notes for the locale. Since the content grows after the
 * dialog has been laid out, the view then makes the modal layer lay itself out again. The spinner
 * asks for frames only while it is visible and animations are on.
 */
#include "app/ui/settings/release_notes_view.h"

#include "app/messages/date_format.h"
#include "app/messages/localization_scope.h"
#include "app/ui/settings/settings_widgets.h"
#include "app/ui/shell/library_window.h"
#include "kits/harbeck/hb_dialog.h"
#include "kits/harbeck/hb_foundations.h"
#include "kits/harbeck/hb_text_block.h"
#include "kits/quillon/ql_animation.h"
#include "kits/quillon/ql_color_scheme.h"
#include "kits/quillon/ql_motion.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace velodia {

ReleaseNotesSpinner::ReleaseNotesSpinner(int size, int stroke, QWidget* parent)
    : QWidget(parent), stroke_(stroke) {
  setFixedSize(size, size);
  setObjectName(QStringLiteral("release-notes-progress"));
}

quillon::QlAccessibleInfo ReleaseNotesSpinner::accessibleInfo() const {
  quillon::QlAccessibleInfo info;
  info.role = QAccessible::ProgressBar;
  info.name = harbeck::harbeckStringsOf(this).loading();
  return info;
}

bool ReleaseNotesSpinner::event(QEvent* event) {
  // Polish arrives before the first show, when construction is over and the accessibleInfo
  // override can be called.
  if (event->type() == QEvent::Polish) quillon::adoptKitAccessible(this);
  return QWidget::event(event);
}

// Each show starts a new turn from the top. With animations off there is no frame subscription,
// and the arc stands still at its last angle.
void ReleaseNotesSpinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (quillon::animationsOff(this)) return;
  startMs_ = quillon::kitClock().nowMs();
  QPointer<ReleaseNotesSpinner> self(this);
  frames_ = quillon::QlAnimationTicker::instance().onEveryFrame([self](qint64 now) {
    if (!self) return;
    // Checked at every frame, so switching animations off stops a spinner already on screen. It
    // turns again only after another show event.
    if (quillon::animationsOff(self)) {
      self->frames_.reset();
      return;
    }
    // Qt counts angles anticlockwise from three o'clock, so 90 is the top and falling values turn
    // clockwise. After a quarter of kTurnMs the angle is 90 - 90 = 0, at three o'clock.
    self->angle_ = 90 - 360.0 * double((now - self->startMs_) % kTurnMs) / kTurnMs;
    self->update();
  });
}

// Dropping the subscription ends the frame callbacks, so a hidden spinner causes no repaints.
void ReleaseNotesSpinner::hideEvent(QHideEvent* event) {
  frames_.reset();
  QWidget::hideEvent(event);
}

void ReleaseNotesSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto& scheme = quillon::kitThemeOf(this);
  // The pen is centred on the ring and half its width falls outside, so the ring is drawn inwards
  // to avoid clipping.
  const qreal inset = stroke_;
  const QRectF ring = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  QPen track(scheme.divider.toQColor(), stroke_);
  p.setPen(track);
  p.drawEllipse(ring);
  QPen arc(scheme.accent.toQColor(), stroke_, Qt::SolidLine, Qt::RoundCap);
  p.setPen(arc);
  // drawArc takes sixteenths of a degree, and a negative span runs clockwise: -1440 is a quarter
  // circle.
  p.drawArc(ring, int(angle_ * 16), -90 * 16);
}

ReleaseNotesView::ReleaseNotesView(QString assetPath, QWidget* parent)
    : QWidget(parent), path_(std::move(assetPath)) {
  setObjectName(QStringLiteral("release-notes"));
  auto* column = settingsColumn(this);
  spinnerBox_ = new QWidget;
  spinnerBox_->setFixedHeight(120);
  auto* h = new QHBoxLayout(spinnerBox_);
  h->addStretch(1);
  h->addWidget(new ReleaseNotesSpinner);
  h->addStretch(1);
  column->addWidget(spinnerBox_);
}

void ReleaseNotesView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The view can be hidden and shown again; only the first time reads the notes.
  if (started_) return;
  started_ = true;
  load();
}

Task<void> ReleaseNotesView::load() {
  // Comes before the wait because the code after it uses this.
  co_await bindTo(this);
  Task<std::vector<ReleaseNotesEntry>> reading = loadReleaseNotes(path_);
  const std::vector<ReleaseNotesEntry> entries = co_await reading;
  showEntries(entries);
}

void ReleaseNotesView::showEntries(const std::vector<ReleaseNotesEntry>& entries) {
  const AppLocalizations* app = appLocalizationsOf(this);
  // Without localizations nothing is replaced: the spinner stays and loaded_ remains false.
  if (!app) return;
  loaded_ = true;
  fillEntries(*app, entries);
  // The dialog sized itself around the spinner: it measures its body again.
  updateGeometry();
  QPointer<ReleaseNotesView> self(this);
  // Queued to run once control is back in the event loop, when the view may already be gone, hence
  // the QPointer. The view's own layout is activated first so that its new height is known. The
  // resize event carries the same size twice: the layer hasn't changed, but its resize handling
  // has to run again.
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (!self) return;
        self->layout()->activate();
        if (auto* layer = harbeck::HbModalLayer::of(self)) {
          QResizeEvent again(layer->size(), layer->size());
          QCoreApplication::sendEvent(layer, &again);
        }
      },
      Qt::QueuedConnection);
}

void ReleaseNotesView::fillEntries(const AppLocalizations& appRef,
                                   const std::vector<ReleaseNotesEntry>& entries) {
  const AppLocalizations* app = &appRef;
  // Relies on settingsColumn having given the view a QVBoxLayout.
  auto* column = static_cast<QVBoxLayout*>(layout());
  // deleteLater acts only later, so the box is hidden and taken out of the layout now. Hiding it
  // also stops the spinner's frames.
  spinnerBox_->hide();
  column->removeWidget(spinnerBox_);
  spinnerBox_->deleteLater();
  column->addWidget(settingsCaption(app->releaseNotesSubtitle()));
  if (entries.empty()) {
    column->addSpacing(12);
    auto* empty = new harbeck::HbTextBlock(app->noReleaseNotesYet(), quillon::bodyTextStyle, 0);
    empty->setObjectName(QStringLiteral("release-notes-empty"));
    column->addWidget(empty);
    return;
  }
  // The catalogue's locale: "pt_BR" is language pt and country BR.
  const QString locale = app->localeName();
  // A locale such as "pt" has no second section, so country is empty and the country lookup is
  // skipped.
  const QString language = locale.section(QLatin1Char('_'), 0, 0);
  const QString country = locale.section(QLatin1Char('_'), 1, 1);
  for (const ReleaseNotesEntry& entry : entries) {
    const std::optional<QStringList> items = notesForLocale(entry, language, country);
    // Entries with neither the locale's language nor English are left out. If that happens to all
    // of them, only the subtitle remains; the empty message is for a list without entries.
    if (!items) continue;
    column->addSpacing(16);
    auto* title = new harbeck::HbTextBlock(
        app->versionLabel(entry.version),
        [](const QWidget* w) { return quillon::kitTextStyle(w, 15, std::nullopt, 600); }, 0);
    title->setHeading(true);
    title->setObjectName(QStringLiteral("release-notes-version-") + entry.version);
    column->addWidget(title);
    QString date;
    try {
      date = formatDateSkeleton(entry.date.toLocalTime(), QStringLiteral("yMMMMd"), locale);
    } catch (const std::exception&) {
      // If the date can't be formatted for the locale, it is shown in English instead of losing
      // the entry.
      date = formatDateSkeleton(entry.date.toLocalTime(), QStringLiteral("yMMMMd"), QStringLiteral("en"));
    }
    column->addWidget(new harbeck::HbTextBlock(date, quillon::captionTextStyle, 1));
    column->addSpacing(8);
    for (const QString& item : *items) {
      auto* row = new QWidget;
      auto* h = new QHBoxLayout(row);
      h->setContentsMargins(0, 0, 0, 4);
      h->setSpacing(0);
      auto* bullet = new harbeck::HbTextBlock(QStringLiteral("• "), quillon::bodyTextStyle, 1);
      // Screen readers get the item's text without the bullet.
      bullet->setAccessibleHidden(true);
      // Keeps the bullet beside the first line when an item wraps.
      h->addWidget(bullet, 0, Qt::AlignTop);
      h->addWidget(new harbeck::HbTextBlock(item, quillon::bodyTextStyle, 0), 1);
      column->addWidget(row);
    }
  }
}

Task<void> showReleaseNotesDialog(QWidget* context) {
  const AppLocalizations& app = *appLocalizationsOf(context);
  // The view needs no parent here: its constructor reads no strings, and showEntries looks them up
  // once the view is inside the dialog.
  harbeck::HbKitDialogRequest request{app.releaseNotes(),
                                      std::nullopt,
                                      new ReleaseNotesView,
                                      harbeck::HbDialogSize::medium,
                                      dialogBarrierColor(quillon::kitThemeOf(context)),
                                      true};
  harbeck::HbDialog* dialog = nullptr;
  Task<std::optional<int>> shown = harbeck::showKitDialog<int>(
      context, request,
      {{harbeck::harbeckStringsOf(context).close(), std::nullopt, harbeck::HbButtonKind::secondary, true}},
      &dialog);
  if (dialog) dialog->setObjectName(QStringLiteral("release-notes-dialog"));
  co_await shown;
}

}  // namespace velodia
