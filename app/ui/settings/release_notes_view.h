#pragma once

#include "app/ui/settings/release_notes.h"
#include "kits/quillon/ql_accessible.h"

#include <QWidget>

#include <memory>

namespace velodia {

class AppLocalizations;

// The progress indicator while the notes load: an arc that turns once a
// second, still when the platform turns animations off.
class ReleaseNotesSpinner : public QWidget, public quillon::QlAccessibleNode {
  Q_OBJECT
 public:
  static constexpr int kSize = 28, kTurnMs = 1000;
  explicit ReleaseNotesSpinner(QWidget* parent = nullptr) : ReleaseNotesSpinner(kSize, 3, parent) {}
  // `size` px square, its ring `stroke` px thick.
  ReleaseNotesSpinner(int size, int stroke, QWidget* parent = nullptr);
  // The arc's start, in degrees.
  double angle() const { return angle_; }
  quillon::QlAccessibleInfo accessibleInfo() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int stroke_;
  double angle_ = 90;
  qint64 startMs_ = 0;
  std::shared_ptr<void> frames_;
};

// The versions, newest first, with the items of the interface language.
class ReleaseNotesView : public QWidget {
  Q_OBJECT
 public:
  explicit ReleaseNotesView(QString assetPath = kReleaseNotesAsset, QWidget* parent = nullptr);
  bool loaded() const { return loaded_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  Task<void> load();
  void showEntries(const std::vector<ReleaseNotesEntry>& entries);
  void fillEntries(const AppLocalizations& app, const std::vector<ReleaseNotesEntry>& entries);

  QString path_;
  bool started_ = false;
  bool loaded_ = false;
  QWidget* spinnerBox_ = nullptr;
};

Task<void> showReleaseNotesDialog(QWidget* context);

}  // namespace velodia
