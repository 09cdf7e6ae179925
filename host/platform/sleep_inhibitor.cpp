/*
 * Holds a suspend inhibition through an asynchronous portal call. held_ is what the caller wants,
 * asking_ marks a call under way and handle_ names the request that was granted. The reply handler
 * reconciles the three, so hold() and release() may come in any order while the call runs.
 */
#include "host/platform/sleep_inhibitor.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace velodia::host {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
constexpr uint kInhibitSuspend = 4;
constexpr int kInhibitTimeoutMs = 5000;

}  // namespace

SleepInhibitor::SleepInhibitor(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

SleepInhibitor::~SleepInhibitor() {
  // At the very end the portal drops what the process held by itself.
  if (QCoreApplication::instance()) closeHandle();
}

void SleepInhibitor::hold(const QString& reason) {
  held_ = true;
  // One request at a time: a second one would overwrite handle_ and leave the first with nobody to
  // close it. The reason of a repeated hold() is therefore not sent.
  if (asking_ || !handle_.isEmpty() || !bus_.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                     QStringLiteral("org.freedesktop.portal.Inhibit"),
                                                     QStringLiteral("Inhibit"));
  call << QString() << kInhibitSuspend << QVariantMap{{QStringLiteral("reason"), reason}};
  asking_ = true;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kInhibitTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    asking_ = false;
    const QDBusPendingReply<QDBusObjectPath> reply = *w;
    // No portal, or one without Inhibit: the computer keeps its own rules.
    if (reply.isError()) return;
    handle_ = reply.value().path();
    // release() came before the answer and had no handle to close, so the fresh request is closed
    // here.
    if (!held_) closeHandle();
  });
}

void SleepInhibitor::release() {
  held_ = false;
  closeHandle();
}

void SleepInhibitor::closeHandle() {
  if (handle_.isEmpty()) return;
  QDBusMessage close = QDBusMessage::createMethodCall(
      kPortalService, handle_, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close"));
  // Cleared once the message holds the path, so a second closeHandle() sends nothing.
  handle_.clear();
  bus_.send(close);
}

}  // namespace velodia::host
