#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

namespace velodia::seam {
class MessageHub;
}

namespace velodia::host {

class MainWindow;
class SingleInstance;

// Owns the process's window and channels and starts the App.
class HostApplication : public QObject {
  Q_OBJECT
 public:
  explicit HostApplication(QObject* parent = nullptr);
  ~HostApplication() override;

  // Returns the process's exit code when it must end now (another instance is
  // running, or the App failed to start), else -1.
  int start(const QStringList& arguments);

  MainWindow* window() const { return window_.get(); }
  seam::MessageHub* hub() const { return hub_; }

  // Tells the App to show its window again.
  void sendReopen();

  // Quits as File → Quit does: the App's before-close hooks, then the window
  // closes and the event loop ends.
  void quit();

 private:
  void installChannels();

  seam::MessageHub* hub_;
  std::unique_ptr<MainWindow> window_;
  SingleInstance* instance_;
  bool appStarted_ = false;
};

}  // namespace velodia::host
