#pragma once

#include <QWidget>

#include <functional>

namespace velodia {

class AppLocalizations;

// Shown instead of the library window when the library could not be
// prepared: what happened, that nothing changed, where the files are, and a
// button to try again.
class LibraryOpenFailed : public QWidget {
  Q_OBJECT
 public:
  LibraryOpenFailed(const AppLocalizations& texts, std::function<void()> retry, const QString& folder = {},
                    QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace velodia
