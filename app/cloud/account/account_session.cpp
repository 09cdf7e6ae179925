/*
 * Keeps the signed-in session in memory, mirrors it to the session store and lends its access
 * token to cloud calls. A call passes through authorizedRun, which asks accessToken for a token;
 * that starts or joins a refresh when expiry is near, and the refresh replaces both tokens and
 * saves them. Sign-in, refresh, photo choice and clearing all change session_ and queue their
 * store writes through serializeSessionWrite, so an older write cannot land after a newer one.
 * Other work can change session_ during a co_await, so queued writes check it again when their
 * turn comes. accessToken looks only at memory, so a stored session is usable only after
 * restoreSession.
 */
#include "app/cloud/account/account_session.h"

#include "app/cloud/account/google_sign_in_provider.h"
#include "app/core/log.h"

namespace velodia {

namespace {

const QString kAccountTag = QStringLiteral("conta");
// A token counts as expired 60 s early, so that it does not run out during a call: with expiry at
// 1,000,000 ms, a request at 940,000 refreshes and one at 939,999 does not.
constexpr qint64 kRefreshMarginMs = 60'000;

Task<QList<AccountDevice>> readDevicesReply(Task<CloudApiResponse> reply) {
  const CloudApiResponse response = co_await reply;
  co_return accountDevicesFromReply(response.json);
}

Task<void> ignoreReply(Task<CloudApiResponse> reply) {
  co_await reply;
}

Task<QString> readJobIdReply(Task<CloudApiResponse> reply) {
  const CloudApiResponse response = co_await reply;
  // A missing key gives an undefined value, which fails the text check just as a wrong type does.
  const QJsonValue job = response.json.value(QStringLiteral("job_id"));
  if (!job.isString()) throw CloudReplyShapeError();
  co_return job.toString();
}

}  // namespace

AccountSession::AccountSession(Parts parts, QObject* parent) : QObject(parent), parts_(std::move(parts)) {}

AccountSession::~AccountSession() = default;

std::optional<AccountUser> AccountSession::currentUser() const {
  if (!session_) return std::nullopt;
  return session_->user;
}

std::optional<AccountPhotoRef> AccountSession::photoRef() const {
  if (!session_) return std::nullopt;
  return AccountPhotoRef{session_->user, session_->photoUrl, session_->photoHidden};
}

// Callers update session_ first, because slots read the new state back through currentUser and
// photoRef.
void AccountSession::publish() {
  Q_EMIT userChanged();
  Q_EMIT photoRefChanged();
}

// Callers during a read share its task. A failed read leaves loaded_ false and restore_ done, so
// the next call reads again.
Task<void> AccountSession::restoreSession() {
  if (loaded_) return readyTask();
  if (restore_ && !restore_->isDone()) return *restore_;
  Task<void> restoring = readStoredSession();
  restore_ = restoring;
  return restoring;
}

Task<void> AccountSession::readStoredSession() {
  co_await bindTo(this);
  Task<std::optional<StoredSession>> reading = parts_.store->readSession();
  std::optional<StoredSession> stored = co_await reading;
  if (loaded_) co_return;  // a sign-in came first
  session_ = std::move(stored);
  // Set even when the store held nothing, so an empty store is not read again; nothing is
  // published in that case.
  loaded_ = true;
  if (session_) publish();
}

Task<QString> AccountSession::accessToken(bool force) {
  if (!session_) return Task<QString>::fromException(SyncSignedOutException());
  if (force || session_->accessExpiresAtMs - parts_.clock->nowMs() <= kRefreshMarginMs)
    return refreshSessionOnce(*session_);
  // retryingWrite_ keeps a burst of calls from queueing one retry each. Both outcomes clear it,
  // and unsaved_ stays set after a failure, so a later call tries again.
  if (unsaved_ && !retryingWrite_) {
    // A refreshed session could not be stored; try again, without holding the call up.
    retryingWrite_ = true;
    Task<void> retry = writeCurrentSession(true);
    retry.then(
        this, [this] { retryingWrite_ = false; }, [this](std::exception_ptr) { retryingWrite_ = false; });
  }
  return readyTask(session_->accessToken);
}

Task<QString> AccountSession::deviceId() {
  return parts_.store->readDeviceId();
}

// Callers that need a new token at the same time share one refresh, since a second request would
// send a refresh token the first has already used up.
Task<QString> AccountSession::refreshSessionOnce(StoredSession snapshot) {
  if (refreshInFlight_) return *refreshInFlight_;
  Task<QString> refresh = runRefresh(std::move(snapshot));
  // runRefresh may finish before it returns here, and has then already reset refreshInFlight_.
  // Keeping that finished task would hand its old result to every later refresh.
  if (!refresh.isDone()) refreshInFlight_ = refresh;
  return refresh;
}

Task<QString> AccountSession::runRefresh(StoredSession snapshot) {
  co_await bindTo(this);
  std::exception_ptr failure;
  QString token;
  try {
    Task<QString> refreshing = refreshSession(std::move(snapshot));
    token = co_await refreshing;
  } catch (...) {
    failure = std::current_exception();
  }
  // Runs on success and failure alike, and before the outcome is delivered, so a caller that
  // resumes can start a new refresh.
  refreshInFlight_.reset();
  if (failure) std::rethrow_exception(failure);
  co_return token;
}

Task<QString> AccountSession::refreshSession(StoredSession snapshot) {
  co_await bindTo(this);
  // Another writer may have refreshed meanwhile; its record is newer. When our
  // own newest session could not be stored, the store is the older one.
  if (!unsaved_) {
    Task<std::optional<StoredSession>> reading = parts_.store->readSession();
    const std::optional<StoredSession> stored = co_await reading;
    // Same user but another refresh token means the stored record was rotated elsewhere, and the
    // token in the snapshot may no longer be accepted.
    if (stored && stored->user.id == snapshot.user.id && stored->refreshToken != snapshot.refreshToken) {
      // Taken before session_ is replaced below; it decides whether the adopted record differs
      // from the stored one and must be written back.
      const std::optional<bool> currentHidden =
          session_ ? std::optional<bool>(session_->photoHidden) : std::nullopt;
      const StoredSession adopted = withLocalPhotoState(*stored);
      session_ = adopted;
      if (currentHidden != stored->photoHidden) {
        Task<void> write = serializeSessionWrite([this, adopted]() -> Task<void> {
          // If the session has moved on since this was queued, writing the adopted copy would put
          // an older record over a newer one.
          if (session_ != adopted) return readyTask();
          return parts_.store->writeSession(adopted);
        });
        write.then(
            this, [] {}, [](std::exception_ptr) {});
      }
      // The adopted token may itself be close to expiry. With 61 s left it is returned; with 60 s
      // left the refresh goes on, using the adopted refresh token.
      if (adopted.accessExpiresAtMs - parts_.clock->nowMs() > kRefreshMarginMs) co_return adopted.accessToken;
      snapshot = adopted;
    }
  }

  // C++ does not allow co_await inside a catch handler, so the refusal is copied out and handled
  // after the block. The same pattern recurs below.
  std::optional<SyncApiException> refused;
  CloudApiResponse reply;
  try {
    Task<CloudApiResponse> asking = parts_.api.refresh(snapshot.refreshToken);
    reply = co_await asking;
  } catch (const SyncApiException& e) {
    // Only a 401 ends the session. Other statuses and network errors pass to the caller with the
    // session still in place.
    if (e.status != 401) throw;
    refused = e;
  }
  if (refused) {
    Task<void> dropping = dropSession(refused->message);
    co_await dropping;
    throw SyncSessionLostException(refused->message);
  }
  const TokenGrant grant = TokenGrant::fromJson(reply.json);

  StoredSession next = snapshot;
  next.accessToken = grant.accessToken;
  next.refreshToken = grant.refreshToken;
  // A grant of 3600 s expires 3,600,000 ms from now, and accessToken starts refreshing 3540 s from
  // now.
  next.accessExpiresAtMs = parts_.clock->nowMs() + grant.expiresInSeconds * 1000;
  // The snapshot predates the server call, so a photo choice made meanwhile is taken from
  // session_.
  next = withLocalPhotoState(next);
  // The grant is current before it is stored: the server has already retired
  // the old refresh token, so a failed write must not lose the new one.
  session_ = next;
  // Must be set before the write, which is skipped when nothing is unsaved. It stays set if the
  // write fails, which makes accessToken retry and keeps the next refresh from adopting the older
  // stored record.
  unsaved_ = true;
  try {
    Task<void> writing = writeCurrentSession(true);
    co_await writing;
  } catch (...) {
    // Logged and not thrown, because the new token works from memory even though it is not stored.
    logLine(kAccountTag,
            QStringLiteral("a sessão renovada não foi guardada: ") + errorTypeName(std::current_exception()));
  }
  co_return next.accessToken;
}

// For the same user the hidden choice in memory wins, while the photo address is copied only when
// the incoming record is unresolved and memory is resolved. An empty address becomes none. A
// record of another user is returned unchanged.
StoredSession AccountSession::withLocalPhotoState(StoredSession incoming) const {
  if (!session_ || session_->user.id != incoming.user.id) return incoming;
  if (incoming.photoHidden != session_->photoHidden) incoming.photoHidden = session_->photoHidden;
  if (!incoming.photoResolved && session_->photoResolved) {
    incoming.photoUrl =
        session_->photoUrl && !session_->photoUrl->isEmpty() ? session_->photoUrl : std::nullopt;
    incoming.photoResolved = true;
  }
  return incoming;
}

Task<void> AccountSession::writeCurrentSession(bool onlyIfUnsaved) {
  return serializeSessionWrite([this, onlyIfUnsaved] { return storeCurrentSession(onlyIfUnsaved); });
}

Task<void> AccountSession::storeCurrentSession(bool onlyIfUnsaved) {
  co_await bindTo(this);
  // Evaluated when the write's turn comes, not when it was queued, so a retry does nothing if an
  // earlier write has already saved the session.
  if (!session_ || (onlyIfUnsaved && !unsaved_)) co_return;
  const StoredSession written = *session_;
  Task<void> writing = parts_.store->writeSession(written);
  co_await writing;
  // The session may have changed while the copy was being written; unsaved_ is then left as it is,
  // because the store holds the earlier state.
  if (session_ == written) unsaved_ = false;
}

// The call may run twice, with different tokens, so it must not use up what it captured. Failures
// other than a 401 leave at once and keep the session.
Task<void> AccountSession::authorizedRun(std::function<Task<void>(QString)> call, bool once) {
  co_await bindTo(this);
  Task<QString> first = accessToken(false);
  const QString token = co_await first;
  std::optional<SyncApiException> refused;
  try {
    Task<void> running = call(token);
    co_await running;
    co_return;
  } catch (const SyncApiException& e) {
    if (e.status != 401) throw;
    refused = e;
  }
  // Only an expired token is worth a refresh; a 401 with another message means the session itself
  // is refused.
  if (refused->message != QLatin1String("token_expired")) {
    Task<void> dropping = dropSession(refused->message);
    co_await dropping;
    throw SyncSessionLostException(refused->message);
  }

  // Forcing skips the expiry check but still joins a refresh under way, so several calls refused
  // together lead to one request.
  Task<QString> forced = accessToken(true);
  const QString fresh = co_await forced;
  if (once) {
    Task<void> running = call(fresh);
    co_await running;
    co_return;
  }
  std::optional<SyncApiException> again;
  try {
    Task<void> running = call(fresh);
    co_await running;
    co_return;
  } catch (const SyncApiException& e) {
    if (e.status != 401) throw;
    again = e;
  }
  // The token was just renewed, so a second 401 ends the session whatever its message says.
  Task<void> dropping = dropSession(again->message);
  co_await dropping;
  throw SyncSessionLostException(again->message);
}

Task<void> AccountSession::dropSession(QString reason) {
  // When several calls are refused together, those arriving after the session is gone do not clear
  // and publish again.
  if (!session_) return readyTask();
  return clearLocalSession();
}

Task<void> AccountSession::clearLocalSession() {
  co_await bindTo(this);
  // Memory is cleared before the first wait, so no call can pick up the old token while the
  // deletion is queued.
  session_.reset();
  photoResolution_.reset();
  unsaved_ = false;
  std::exception_ptr failure;
  try {
    // Queued behind earlier writes, so that none of them can bring the record back after the
    // deletion.
    Task<void> deleting = serializeSessionWrite([store = parts_.store] { return store->deleteSession(); });
    co_await deleting;
  } catch (...) {
    failure = std::current_exception();
  }
  Task<void> clearing = parts_.photos->clearPhotoCache();
  // Only to swallow a failure: the cache may finish on its worker while this
  // session is being destroyed, so the follow-up hangs on the application.
  clearing.then(
      QCoreApplication::instance(), [] {}, [](std::exception_ptr) {});
  publish();
  // Rethrown last: the photo cache is cleared and listeners are told even when the stored record
  // could not be deleted.
  if (failure) std::rethrow_exception(failure);
}

// The tail is replaced before anything waits, so writes run in call order. With A, B and C queued,
// B waits for A's marker and C for B's; if A fails, its own caller gets the error and B still
// runs.
Task<void> AccountSession::serializeSessionWrite(std::function<Task<void>()> action) {
  std::optional<Task<void>> previous = writeTail_;
  TaskSource<void> marker;
  writeTail_ = marker.task();
  return runSerialized(std::move(previous), marker, std::move(action));
}

Task<void> AccountSession::runSerialized(std::optional<Task<void>> previous, TaskSource<void> marker,
                                         std::function<Task<void>()> action) {
  co_await bindTo(this);
  if (previous) co_await *previous;  // a marker: it never fails
  std::exception_ptr failure;
  try {
    Task<void> running = action();
    co_await running;
  } catch (...) {
    failure = std::current_exception();
  }
  // Set after a failure too, otherwise every write queued behind this one would wait forever.
  marker.setValue();
  // Cleared only if no later write has replaced the tail; comparing the shared state tells whose
  // marker it is.
  if (writeTail_ && writeTail_->state() == marker.task().state()) writeTail_.reset();
  if (failure) std::rethrow_exception(failure);
}

Task<SignInResult> AccountSession::signInWithGoogle() {
  return signInWith(parts_.google);
}

Task<SignInResult> AccountSession::signInWith(SignInProvider* provider) {
  co_await bindTo(this);
  // Without anywhere to keep the session, the browser round trip would be for nothing.
  Task<bool> probing = parts_.store->available();
  if (!co_await probing) throw SecureStoreException(QStringLiteral("no_keyring"));
  Task<ProviderSignInResult> asking = provider->signIn();
  const ProviderSignInResult answer = co_await asking;
  if (!answer.credential) {
    // An answer with neither credential nor failure counts as failed.
    switch (answer.failure.value_or(SignInFailure::failed)) {
      case SignInFailure::canceled: co_return SignInResult{SignInStatus::canceled};
      case SignInFailure::notConfigured: co_return SignInResult{SignInStatus::notConfigured};
      case SignInFailure::failed: break;
    }
    co_return SignInResult{SignInStatus::failed};
  }
  const ProviderCredential credential = *answer.credential;

  Task<QString> idReading = parts_.store->readDeviceId();
  const QString id = co_await idReading;

  CloudApiResponse reply;
  std::optional<SignInResult> refused;
  try {
    Task<CloudApiResponse> exchanging =
        parts_.api.googleSignIn(credential.idToken, parts_.identity.descriptor(id));
    reply = co_await exchanging;
  } catch (const SyncNetworkException& e) {
    refused = SignInResult{SignInStatus::offline, std::nullopt, e.kind};
  } catch (const SyncApiException& e) {
    // A 503 whose message is "google_not_configured" gives notConfigured; the same message with a
    // 500 gives failed.
    const bool notConfigured = e.status == 503 && e.message.endsWith(QLatin1String("_not_configured"));
    refused = SignInResult{notConfigured ? SignInStatus::notConfigured : SignInStatus::failed, std::nullopt,
                           e.message};
  }
  if (refused) co_return *refused;
  const SignInGrant grant = SignInGrant::fromJson(reply.json);

  StoredSession next;
  next.accessToken = grant.tokens.accessToken;
  next.refreshToken = grant.tokens.refreshToken;
  next.accessExpiresAtMs = parts_.clock->nowMs() + grant.tokens.expiresInSeconds * 1000;
  next.user = grant.user;
  next.provider = QStringLiteral("google");
  next.photoUrl = credential.photoUrl && !credential.photoUrl->isEmpty() ? credential.photoUrl : std::nullopt;
  next.photoResolved = true;
  next.photoHidden = false;

  // Cached photos belong to the previous user; signing in again as the same user keeps them.
  if (session_ && session_->user.id != next.user.id) {
    Task<void> clearing = parts_.photos->clearPhotoCache();
    clearing.then(
        this, [] {}, [](std::exception_ptr) {});
  }
  // Unlike a refresh, sign-in stores first: if the write fails, the exception leaves session_ as
  // it was.
  Task<void> writing =
      serializeSessionWrite([store = parts_.store, next] { return store->writeSession(next); });
  co_await writing;
  session_ = next;
  loaded_ = true;
  unsaved_ = false;
  // The kept task belongs to the previous session and would stop the new one from starting its own
  // resolution.
  photoResolution_.reset();
  publish();
  co_return SignInResult{SignInStatus::ok, next.user};
}

Task<void> AccountSession::logout() {
  co_await bindTo(this);
  if (!session_) co_return;
  // Started first and awaited last, so the wait for the providers overlaps the server call.
  Task<void> providers = signOutProviders();
  // An unreachable server, a refusal or a session lost on the way does not stop the local clearing
  // below.
  try {
    Task<QString> tokenTask = accessToken(false);
    const QString token = co_await tokenTask;
    Task<CloudApiResponse> ending = parts_.api.logout(token);
    co_await ending;
  } catch (const SyncApiException&) {
  } catch (const SyncNetworkException&) {
  } catch (const SyncSessionLostException&) {
  }
  Task<void> clearing = clearLocalSession();
  co_await clearing;
  co_await providers;
}

Task<void> AccountSession::signOutProviders() {
  struct Waiting {
    TaskSource<void> done;
    std::unique_ptr<Timer> limit;
    // Must equal the number of providers in the loop below, or the task would end early or only at
    // the time limit.
    int remaining = 2;
    void finish() {
      done.setValue();
      limit.reset();
    }
  };
  auto waiting = std::make_shared<Waiting>();
  // The timer is owned by this object, so a strong reference in its callback would form a cycle.
  std::weak_ptr<Waiting> weak = waiting;
  waiting->limit = parts_.clock->startTimer(2'000, [weak] {
    if (auto w = weak.lock()) w->done.setValue();
  });
  for (SignInProvider* provider : {parts_.google, parts_.apple}) {
    Task<void> signingOut = provider->signOut();
    const auto oneDone = [waiting] {
      if (--waiting->remaining == 0) waiting->finish();
    };
    // A provider that fails counts as done, so its error neither reaches the caller nor delays the
    // end.
    signingOut.then(this, oneDone, [oneDone](std::exception_ptr) { oneDone(); });
  }
  return waiting->done.task();
}

Task<void> AccountSession::recoverPhotoWithGoogle() {
  co_await bindTo(this);
  auto* google = dynamic_cast<GoogleSignInProvider*>(parts_.google);
  if (!session_ || session_->photoResolved || session_->provider != QLatin1String("google") || !google ||
      !google->isConfigured() || !session_->user.email || session_->user.email->trimmed().isEmpty())
    co_return;
  try {
    Task<void> initializing = google->ensureGoogleInitialized();
    co_await initializing;
  } catch (...) {
  }
}

Task<void> AccountSession::resolveAccountPhoto() {
  if (!session_) return readyTask();
  // The task is kept after it ends, so later calls share one attempt until the session is cleared
  // or replaced by a sign-in.
  if (!photoResolution_) photoResolution_ = recoverPhotoWithGoogle();
  return *photoResolution_;
}

void AccountSession::setPhotoHidden(bool hidden) {
  if (!session_ || session_->photoHidden == hidden) return;
  // Memory and listeners change at once, without waiting for the store.
  session_->photoHidden = hidden;
  Q_EMIT photoRefChanged();
  const QString userId = session_->user.id;
  Task<void> writing = serializeSessionWrite([this, userId]() -> Task<void> {
    // The account may have changed before this write's turn. It stores the session as it is then,
    // so after two quick toggles both writes may save the final choice.
    if (!session_ || session_->user.id != userId) return readyTask();
    return parts_.store->writeSession(*session_);
  });
  writing.then(
      this, [] {},
      [this](std::exception_ptr e) {
        // Marks the choice for the retry in accessToken; without a session there is nothing left
        // to save.
        unsaved_ = session_.has_value();
        logLine(kAccountTag, QStringLiteral("a escolha da foto não foi guardada: ") + errorTypeName(e));
      });
}

Task<QList<AccountDevice>> AccountSession::listDevices() {
  AccountApi api = parts_.api;
  return withAccessTokenOnce<QList<AccountDevice>>(
      [api](QString token) mutable { return readDevicesReply(api.getDevices(std::move(token))); });
}

Task<void> AccountSession::revokeDevice(QString deviceId) {
  co_await bindTo(this);
  Task<QString> reading = parts_.store->readDeviceId();
  const QString own = co_await reading;
  // Checked before any request is sent, so a refusal changes nothing on the server.
  if (own == deviceId) throw OwnDeviceRevokeRefused();
  AccountApi api = parts_.api;
  Task<void> revoking = withAccessTokenOnce<void>([api, deviceId](QString token) mutable {
    return ignoreReply(api.revokeDevice(std::move(token), deviceId));
  });
  co_await revoking;
}

Task<QString> AccountSession::deleteAccount(QString confirmation) {
  co_await bindTo(this);
  if (!session_) throw SyncSignedOutException();
  AccountApi api = parts_.api;
  Task<QString> deleting = withAccessTokenOnce<QString>([api, confirmation](QString token) mutable {
    return readJobIdReply(api.deleteAccountRequest(std::move(token), confirmation));
  });
  // If the request fails, the exception leaves here, before the providers are signed out and the
  // local session is cleared.
  const QString jobId = co_await deleting;
  Task<void> providers = signOutProviders();
  co_await providers;
  Task<void> clearing = clearLocalSession();
  co_await clearing;
  co_return jobId;
}

}  // namespace velodia
