#pragma once

#include "host/channel_handler.h"

#include <QSet>
#include <QString>

namespace velodia::host {

// "velodia/bookmarks": bookmarks of folders the user picked, and the record of
// which of them are being accessed in this run.
class BookmarksChannel : public ChannelHandler {
 public:
  void handle(const seam::MethodCall& call, const seam::MethodResult& result) override;

 private:
  void create(const seam::Value& argument, const seam::MethodResult& result);
  void resolve(const seam::Value& argument, const seam::MethodResult& result);
  bool startAccess(const seam::Value& argument);
  void stopAccess(const seam::Value& argument);

  // Paths that "resolve" answered in this run; access is started only for them.
  QSet<QString> resolved_;
  // Paths whose access was started and not yet stopped; each is in resolved_.
  QSet<QString> accessing_;
};

}  // namespace velodia::host
