#include "host/host_application.h"

#include "host/channels/activity_channel.h"
#include "host/channels/appearance_channel.h"
#include "host/channels/bookmarks_channel.h"
#include "host/channels/disk_channel.h"
#include "host/channels/hash_channel.h"
#include "host/channels/reveal_channel.h"
#include "host/channels/session_probe_channel.h"
#include "host/channels/trash_channel.h"
#include "host/main_window.h"
#include "host/single_instance.h"
#include "seam/host_context.h"
#include "seam/method_channel.h"

#include <QApplication>
#include <QDBusConnection>

#include <cstdio>

namespace velodia::host {

HostApplication::HostApplication(QObject* parent)
    : QObject(parent),
      hub_(new seam::MessageHub(this)),
      window_(std::make_unique<MainWindow>()),
      instance_(new SingleInstance(SingleInstance::defaultName(), this)) {
  window_->setObjectName(QStringLiteral("main-window"));
  // The first title, until the App sets its own.
  window_->setWindowTitle(QStringLiteral("Velodia"));
  window_->QWidget::setMinimumSize(900, 600);
  window_->resize(1280, 820);
  connect(window_.get(), &MainWindow::closedForGood, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  connect(instance_, &SingleInstance::reopenRequested, this, &HostApplication::sendReopen);
}

HostApplication::~HostApplication() = default;

int HostApplication::start(const QStringList& arguments) {
  if (instance_->notifyRunningInstance()) return 0;
  if (!instance_->listen()) std::fprintf(stderr, "velodia: second launches will not reach this one\n");

  installChannels();

  static seam::HostContext context;
  context.messenger = hub_->app();
  context.window = window_.get();
  context.content = window_->content();
  context.arguments = arguments;
  if (velodiaAppMain(&context) != 0) return 1;
  return -1;
}

void HostApplication::sendReopen() {
  seam::MethodChannel(hub_->host(), QStringLiteral("harbeck/window")).invoke(QStringLiteral("reopen"));
}

void HostApplication::installChannels() {
  seam::Messenger* host = hub_->host();
  const QDBusConnection bus = QDBusConnection::sessionBus();
  installChannel(host, QStringLiteral("velodia/appearance"), std::make_shared<AppearanceChannel>(host, bus));
  installChannel(host, QStringLiteral("velodia/bookmarks"), std::make_shared<BookmarksChannel>());
  installChannel(host, QStringLiteral("velodia/activity"), std::make_shared<ActivityChannel>());
  installChannel(host, QStringLiteral("velodia/hash"), std::make_shared<HashChannel>());
  installChannel(host, QStringLiteral("velodia/trash"), std::make_shared<TrashChannel>());
  // Nothing is published until the media session exists.
  installChannel(host, QStringLiteral("velodia/session"), std::make_shared<SessionProbeChannel>());
  installChannel(host, QStringLiteral("velodia/reveal"), std::make_shared<RevealChannel>(bus));
  installChannel(host, QStringLiteral("velodia/disk"), std::make_shared<DiskChannel>());
}

}  // namespace velodia::host
