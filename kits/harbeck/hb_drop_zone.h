#pragma once

#include "kits/quillon/ql_accessible.h"

#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <vector>

class QMimeData;

namespace harbeck {

// A file or folder dropped from the desktop.
struct HbDroppedFile {
  QString path;
  QString name;  // after the last "/"
  bool isDirectory = false;
  bool operator==(const HbDroppedFile&) const = default;
  QString toString() const { return QStringLiteral("HbDroppedFile(") + path + QLatin1Char(')'); }
};

// What a drop of `text/uri-list` holds: only local files and folders, in drop
// order; other addresses are left out. A trailing "/" is dropped before the
// name is taken; whether an entry is a folder comes from the file system.
std::vector<HbDroppedFile> droppedFilesOf(const QList<QUrl>& urls);

// Takes files dragged from a file manager. While files are over it, an
// overlay frames the area with the hint in a card at its centre; the overlay
// ignores the pointer. The child fills the zone.
class HbDropZone : public QWidget, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  using OnDrop = std::function<void(const std::vector<HbDroppedFile>&, QPoint position)>;

  HbDropZone(OnDrop onDrop, QWidget* child, const QString& hint, QWidget* parent = nullptr);

  bool isDragging() const { return dragging_; }
  QWidget* overlay() const { return overlay_; }
  QWidget* child() const { return child_; }
  const QString& hint() const { return hint_; }

  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void setDragging(bool dragging);

  OnDrop onDrop_;
  QWidget* child_;
  QString hint_;
  QWidget* overlay_;
  bool dragging_ = false;
};

}  // namespace harbeck
