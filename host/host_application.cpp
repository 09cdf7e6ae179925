#include "host/host_application.h"

#include "host/host_channels.h"

#include "host/main_window.h"
#include "host/single_instance.h"
#include "seam/host_context.h"
#include "seam/method_channel.h"

#include <QApplication>

#include <cstdio>

namespace velodia::host {

HostApplication::HostApplication(QObject* parent)
    : QObject(parent),
      hub_(new seam::MessageHub(this)),
      window_(std::make_unique<MainWindow>()),
      instance_(new SingleInstance(SingleInstance::defaultFolder(), this)) {
  window_->setObjectName(QStringLiteral("main-window"));
  // The first title, until the App sets its own.
  window_->setWindowTitle(QStringLiteral("Velodia"));
  window_->QWidget::setMinimumSize(900, 600);
  window_->resize(1280, 820);
  connect(window_.get(), &MainWindow::closedForGood, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  connect(instance_, &SingleInstance::reopenRequested, this, &HostApplication::sendReopen);
}

// The App's services end here, while the window and the channels they use
// are still there; never in the exit handlers after main.
HostApplication::~HostApplication() {
  if (appStarted_) velodiaAppEnd();
}

void HostApplication::quit() {
  if (appStarted_)
    velodiaAppQuit();
  else
    QCoreApplication::quit();
}

int HostApplication::start(const QStringList& arguments) {
  switch (instance_->claim()) {
    case SingleInstance::Claim::first: break;
    case SingleInstance::Claim::handedOver: return 0;
    case SingleInstance::Claim::failed:
      // Another instance holds the lock and never answered: never a second
      // import beside it.
      std::fprintf(stderr, "velodia: another Velodia is starting and does not answer\n");
      return 1;
  }

  installChannels();

  static seam::HostContext context;
  context.messenger = hub_->app();
  context.window = window_.get();
  context.content = window_->content();
  context.arguments = arguments;
  appStarted_ = true;
  if (velodiaAppMain(&context) != 0) return 1;
  return -1;
}

void HostApplication::sendReopen() {
  seam::MethodChannel(hub_->host(), QStringLiteral("harbeck/window")).invoke(QStringLiteral("reopen"));
}

void HostApplication::installChannels() {
  installHostChannels(hub_->host());
}

}  // namespace velodia::host
