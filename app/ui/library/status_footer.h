#pragma once

#include "kits/harbeck/hb_status_bar.h"

namespace velodia {

// The one-line strip under the songs: the kit's status bar, named for
// assistive technology by what it shows, so a screen reader reads the counts
// and the progress as one line.
class StatusFooter : public harbeck::HbStatusBar {
  Q_OBJECT
 public:
  explicit StatusFooter(QWidget* parent = nullptr);

  quillon::QlAccessibleInfo accessibleInfo() const override;
};

}  // namespace velodia
