#pragma once

namespace velodia::seam {

// The program's identifier on the desktop: the desktop file's id, the icon's
// name in the theme and the AppStream id. Window, menu entry and sound menu are
// matched to one another by it.
inline constexpr char kAppId[] = "com.fernwicks.velodia";

}  // namespace velodia::seam
