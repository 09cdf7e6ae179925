/*
 * Decides by a file lock which process is the running instance, and uses a local socket to pass
 * later launches on to it. claim() alternates between trying the lock and knocking at the socket
 * until one works or the time is up. The winner listens for as long as it lives and emits
 * reopenRequested for each "reopen" line it receives.
 */
#include "host/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velodia::host {

namespace {
constexpr int kInstanceConnectTimeoutMs = 1000;
constexpr int kInstancePollMs = 20;
const QByteArray kInstanceReopen = QByteArrayLiteral("reopen\n");
}  // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();
  if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
}

QString SingleInstance::defaultFolder() {
  // XDG_RUNTIME_DIR, or a private folder Qt makes when there is none.
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString SingleInstance::socketPath() const {
  return QDir(folder_).filePath(QStringLiteral("velodia.socket"));
}

bool SingleInstance::tryLock() {
  if (lockFd_ >= 0) return true;
  QDir().mkpath(folder_);
  const QByteArray path = QFile::encodeName(QDir(folder_).filePath(QStringLiteral("velodia.lock")));
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The lock belongs to this open descriptor and the system drops it when the process dies, so the
  // file left on disk blocks nobody.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  lockFd_ = fd;
  return true;
}

SingleInstance::Claim SingleInstance::claim(int waitMs) {
  const QDeadlineTimer deadline(waitMs);
  for (;;) {
    // The lock alone decides: claim() answers first even when listening fails.
    if (tryLock()) {
      // A socket left by a crashed run is nobody's: the lock says so.
      if (!listen()) std::fprintf(stderr, "velodia: second launches will not reach this one\n");
      return Claim::first;
    }
    // The holder may be between taking the lock and listening; ask until it
    // answers or lets the lock go.
    if (notifyRunningInstance()) return Claim::handedOver;
    // Checked after both attempts, so a wait of 0 still tries each once. A slow connection can
    // overrun the deadline by up to its own one-second timeout.
    if (deadline.hasExpired()) return Claim::failed;
    QThread::msleep(kInstancePollMs);
  }
}

bool SingleInstance::notifyRunningInstance() {
  QLocalSocket socket;
  socket.connectToServer(socketPath());
  if (!socket.waitForConnected(kInstanceConnectTimeoutMs)) return false;
  socket.write(kInstanceReopen);
  // The launch that knocks is about to end, so the line is pushed out before the socket goes away.
  socket.waitForBytesWritten(kInstanceConnectTimeoutMs);
  socket.disconnectFromServer();
  return true;
}

bool SingleInstance::listen() {
  if (!server_) server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // Call this only with the lock held: it deletes the socket file, which would otherwise cut off
  // the running instance.
  QLocalServer::removeServer(socketPath());
  if (!server_->listen(socketPath())) return false;
  connect(server_, &QLocalServer::newConnection, this, [this] {
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        // A line that arrives in pieces stays buffered until its newline is there; readLine keeps
        // that newline, which is why the constant ends with one.
        while (socket->canReadLine()) {
          if (socket->readLine() == kInstanceReopen) Q_EMIT reopenRequested();
        }
      });
    }
  });
  return true;
}

}  // namespace velodia::host
