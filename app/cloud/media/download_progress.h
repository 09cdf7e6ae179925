#pragma once

#include <QHash>
#include <QObject>

#include <optional>

namespace velodia {

// How far each running download is, by song id, in steps of 1/50.
class DownloadProgress : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  const QHash<qint64, double>& current() const { return fractions_; }
  std::optional<double> of(qint64 songId) const;
  // Clamped to 0..1 and snapped to 1/50; announced only when it changes.
  void update(qint64 songId, double fraction);
  void remove(qint64 songId);

  static double snapped(double fraction);

 Q_SIGNALS:
  void changed(qint64 songId);

 private:
  QHash<qint64, double> fractions_;
};

}  // namespace velodia
