#pragma once

#include "app/messages/quillon_localizations.h"

class QWidget;

namespace quillon {

// The theming kit's catalogue installed above `context`, else the English one.
const velodia::QuillonLocalizations& quillonStringsOf(const QWidget* context);

}  // namespace quillon
