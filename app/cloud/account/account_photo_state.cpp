/*
 * Keeps what a photo view draws in step with its session. A new session, a changed photo reference
 * or a return to the foreground leads to refresh, which takes the file from the cache or fetches
 * it and passes it to show. After changed, the view asks photoToDraw again and falls back on
 * initial.
 */
#include "app/cloud/account/account_photo_state.h"

#include "app/messages/avatar_initial.h"

#include <QGuiApplication>

namespace velodia {

AccountPhotoState::AccountPhotoState(AccountSession* session, QObject* parent)
    : QObject(parent), session_(session) {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive) refresh();
    });
  }
  start();
}

void AccountPhotoState::setSession(AccountSession* session) {
  // Otherwise the old session's signal would still run the handler, which reads the new session.
  disconnect(subscription_);
  session_ = session;
  shownFile_.reset();
  shownUrl_.reset();
  start();
}

void AccountPhotoState::start() {
  ref_ = session_ ? session_->photoRef() : std::nullopt;
  if (session_) {
    subscription_ = connect(session_, &AccountSession::photoRefChanged, this, [this] {
      ref_ = session_->photoRef();
      refresh();
      Q_EMIT changed();
      session_->resolveAccountPhoto();
    });
  }
  refresh();
  if (session_) session_->resolveAccountPhoto();
  Q_EMIT changed();
}

std::optional<QString> AccountPhotoState::photoToDraw() const {
  // While a new address is being fetched, the old file is still held; comparing the addresses
  // keeps it from being drawn.
  if (!ref_ || !ref_->photoUrl || ref_->photoHidden || !shownFile_ || shownUrl_ != ref_->photoUrl)
    return std::nullopt;
  return shownFile_;
}

QString AccountPhotoState::initial(const QString& languageCode) const {
  if (!ref_) return {};
  return upperCaseForLocale(avatarInitial(ref_->user.displayName, ref_->user.email), languageCode);
}

void AccountPhotoState::show(std::optional<QString> file, std::optional<QString> url) {
  if (shownFile_ == file && shownUrl_ == url) return;
  shownFile_ = std::move(file);
  shownUrl_ = std::move(url);
  Q_EMIT changed();
}

void AccountPhotoState::refresh() {
  if (!session_) return;
  const std::optional<QString> url = ref_ ? ref_->photoUrl : std::nullopt;
  if (!url) {
    if (shownFile_ || shownUrl_) show(std::nullopt, std::nullopt);
    return;
  }
  if (shownUrl_ == url && shownFile_) return;
  AccountPhotoCache& cache = session_->photoCache();
  if (auto known = cache.fileFor(*url)) return show(known, url);
  Task<std::optional<QString>> fetching = cache.fetchAccountPhoto(*url);
  const QString wanted = *url;
  fetching.then(this, [this, wanted](const std::optional<QString>& file) {
    // The address may have changed during the fetch, so a late answer is dropped.
    if (!ref_ || ref_->photoUrl != wanted) return;
    // A failure stores no address, so the next refresh tries again.
    show(file, file ? std::optional<QString>(wanted) : std::nullopt);
  });
}

}  // namespace velodia
