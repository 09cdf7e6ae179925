/*
 * Downloads a photo into a file named after its address, and remembers known files and running
 * downloads by address. fetchAccountPhoto answers from files_, then from pending_, and otherwise
 * starts fetchAndForget, which wraps downloadAccountPhoto and turns an exception into no photo.
 * Each download carries the generation it started in; clearPhotoCache raises the number, so older
 * downloads find a mismatch after their awaits and publish nothing. Disk work runs in the
 * background, while the maps are touched only outside it.
 */
#include "app/cloud/account/account_photo_cache.h"

#include "app/cloud/cloud_errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace velodia {

QString accountPhotoDirectory(const QString& appDataFolder) {
  return appDataFolder + QStringLiteral("/corvelle_sync/account_photo");
}

// The name is 64 hex digits whatever the address holds, so it needs no escaping. The same address
// gives the same name in a later run, which is how an earlier file is found again.
QString accountPhotoFileName(const QString& url) {
  return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The first failing check names the reason: a 404 with a text body is "status_404", not
// "not_image". A body of 5,242,880 bytes still passes; one more byte is "too_large".
std::optional<QString> classifyPhotoResponse(int status, const QByteArray& contentType, qint64 bodyBytes) {
  if (status != 200) return QStringLiteral("status_%1").arg(status);
  if (!contentType.toLower().startsWith("image/")) return QStringLiteral("not_image");
  if (bodyBytes == 0) return QStringLiteral("empty");
  if (bodyBytes > kAccountPhotoMaxBytes) return QStringLiteral("too_large");
  return std::nullopt;
}

namespace {

struct PhotoReply {
  int status = 0;
  QByteArray contentType;
  QByteArray body;
};

// One photo GET on a client of its own, within `timeoutMs`. The body stops
// being read one byte past the limit, so a huge reply never fills memory; the
// reply then reports that size and is refused as too large.
class PhotoDownload : public QObject {
 public:
  PhotoDownload(const QUrl& url, const AccountPhotoCacheOptions& options, Clock& clock)
      : network_(new QNetworkAccessManager(this)) {
    QNetworkRequest request(url);
    // Redirects are not followed. A 302 comes back as such and is refused by its status, so the
    // download never moves to an address the URL policy has not checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (options.ssl) request.setSslConfiguration(*options.ssl);
    reply_ = network_->get(request);
    // The abort makes the reply finish with an error, so a timeout ends in finish like other
    // outcomes and gives no photo.
    timer_ = clock.startTimer(options.timeoutMs, [this] { reply_->abort(); });
    connect(reply_, &QNetworkReply::readyRead, this, [this] {
      // The allowance shrinks as the body grows: with 5,242,000 bytes held, at most 881 more are
      // read.
      body_ += reply_->read(kAccountPhotoMaxBytes + 1 - body_.size());
      if (body_.size() > kAccountPhotoMaxBytes) {
        // Set before the abort, because aborting can run finish at once, and finish needs the flag
        // to tell this case from a timeout.
        tooLarge_ = true;
        reply_->abort();
      }
    });
    connect(reply_, &QNetworkReply::finished, this, &PhotoDownload::finish);
  }
  ~PhotoDownload() override {
    // Whoever waits on the task still gets an answer if the object is destroyed before the reply
    // finishes.
    if (!source_.isDone()) source_.setValue(std::nullopt);
  }

  Task<std::optional<PhotoReply>> task() const { return source_.task(); }

 private:
  void finish() {
    timer_.reset();
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply_->error();
    // An HTTP error status also sets a network error, but it is a complete reply and goes on to be
    // classified. Other errors, or no status at all, give nothing.
    if (!status.isValid() || (error != QNetworkReply::NoError && !isHttpStatusError(error) && !tooLarge_)) {
      source_.setValue(std::nullopt);
    } else {
      if (!tooLarge_) body_ += reply_->read(kAccountPhotoMaxBytes + 1 - body_.size());
      source_.setValue(PhotoReply{status.toInt(),
                                  reply_->header(QNetworkRequest::ContentTypeHeader).toByteArray(),
                                  std::move(body_)});
    }
    // Deferred, because this runs inside a signal of the reply, which is destroyed along with the
    // network manager.
    deleteLater();
  }

  QNetworkAccessManager* network_;
  QNetworkReply* reply_ = nullptr;
  std::unique_ptr<Timer> timer_;
  QByteArray body_;
  bool tooLarge_ = false;
  TaskSource<std::optional<PhotoReply>> source_;
};

void removeQuietly(const QString& path) {
  QFile::remove(path);
}

}  // namespace

AccountPhotoCache::AccountPhotoCache(AccountPhotoCacheOptions options, Clock& clock, QObject* parent)
    : QObject(parent), options_(std::move(options)), clock_(&clock) {}

std::optional<QString> AccountPhotoCache::fileFor(const QString& url) const {
  const auto it = files_.find(url);
  if (it == files_.end()) return std::nullopt;
  return *it;
}

Task<std::optional<QString>> AccountPhotoCache::fetchAccountPhoto(QString url) {
  if (auto known = fileFor(url)) return readyTask(known);
  if (auto it = pending_.find(url); it != pending_.end()) return *it;
  Task<std::optional<QString>> download = fetchAndForget(url, generation_);
  // A download that is already done has run its pending_.remove; inserting it now would leave an
  // entry that nothing takes out.
  if (!download.isDone()) pending_.insert(url, download);
  return download;
}

Task<std::optional<QString>> AccountPhotoCache::fetchAndForget(QString url, int generation) {
  co_await bindTo(this);
  Task<std::optional<QString>> download = downloadAccountPhoto(url, generation);
  std::optional<QString> file;
  try {
    file = co_await download;
  } catch (...) {
  }
  // After a clear, pending_ may hold a newer download of the same address, which an older one must
  // not remove.
  if (generation == generation_) pending_.remove(url);
  co_return file;
}

Task<std::optional<QString>> AccountPhotoCache::downloadAccountPhoto(QString url, int generation) {
  co_await bindTo(this);
  const QUrl address(url, QUrl::StrictMode);
  if (!address.isValid() || !options_.urlPolicy.allowsServerGiven(address) ||
      (address.scheme() != QLatin1String("https") && address.scheme() != QLatin1String("http")))
    co_return std::nullopt;
  const QString folder = options_.folder();
  const QString path = folder + u'/' + accountPhotoFileName(url);

  // A missing file has size 0, so one test covers missing and empty files. A file left by an
  // earlier run is used without a request.
  Task<qint64> sizing = runInBackground([path] { return QFileInfo(path).size(); });
  if (co_await sizing > 0) {
    if (generation != generation_) co_return std::nullopt;
    files_.insert(url, path);
    co_return path;
  }

  auto* download = new PhotoDownload(address, options_, *clock_);
  Task<std::optional<PhotoReply>> fetching = download->task();
  const std::optional<PhotoReply> reply = co_await fetching;
  if (!reply || classifyPhotoResponse(reply->status, reply->contentType, reply->body.size()))
    co_return std::nullopt;
  if (generation != generation_) co_return std::nullopt;

  // The size test above accepts any file that is not empty, so a partly written photo must not
  // appear under the final name.
  const QString part = path + QStringLiteral(".part");
  const QByteArray body = reply->body;
  Task<bool> writing = runInBackground([folder, part, body] {
    if (!QDir().mkpath(folder)) return false;
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const bool written = file.write(body) == body.size() && file.flush();
    if (!written) file.remove();
    return written;
  });
  if (!co_await writing) co_return std::nullopt;
  if (generation != generation_) {
    Task<void> dropping = runInBackground([part] { removeQuietly(part); });
    co_await dropping;
    co_return std::nullopt;
  }

  const QString name = accountPhotoFileName(url);
  Task<bool> placing = runInBackground([folder, part, path, name] {
    // QFile::rename does not overwrite, so an old file has to go first.
    QFile::remove(path);
    if (!QFile::rename(part, path)) {
      removeQuietly(part);
      return false;
    }
    // One photo at a time: everything else in the folder goes.
    QDir dir(folder);
    for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
      if (entry == name) continue;
      const QString other = dir.filePath(entry);
      if (QFileInfo(other).isDir())
        QDir(other).removeRecursively();
      else
        removeQuietly(other);
    }
    return true;
  });
  if (!co_await placing) co_return std::nullopt;
  // A clear may have deleted the folder just before the rename or during it, so the placed file is
  // taken away again.
  if (generation != generation_) {
    Task<void> dropping = runInBackground([path] { removeQuietly(path); });
    co_await dropping;
    co_return std::nullopt;
  }
  // The other photos were just deleted from the folder, so their entries would name missing files.
  files_.clear();
  files_.insert(url, path);
  co_return path;
}

Task<void> AccountPhotoCache::clearPhotoCache() {
  ++generation_;
  files_.clear();
  pending_.clear();
  const QString folder = options_.folder ? options_.folder() : QString();
  // An empty path makes QDir mean the working directory, which must not be removed.
  if (folder.isEmpty()) return readyTask();
  return runInBackground([folder] { QDir(folder).removeRecursively(); });
}

}  // namespace velodia
