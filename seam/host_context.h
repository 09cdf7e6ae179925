#pragma once

#include <QStringList>

class QWidget;

namespace velodia::seam {

class Messenger;
class NativeWindow;

// What the host hands to the App's entry.
struct HostContext {
  Messenger* messenger = nullptr;  // the App's end of the channels
  NativeWindow* window = nullptr;  // the main window
  QWidget* content = nullptr;      // the widget the App builds its screens into
  QStringList arguments;
};

}  // namespace velodia::seam

// The App library's entry. Returns 0 when the App started; the host then runs
// the event loop.
extern "C" int velodiaAppMain(velodia::seam::HostContext* context);

// Asks the App to quit as File → Quit does; the host's event loop ends once
// the window has closed for good.
extern "C" void velodiaAppQuit();

// Ends the App's services once the event loop has ended, before the host's
// window and channels go.
extern "C" void velodiaAppEnd();
