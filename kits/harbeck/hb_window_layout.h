#pragma once

#include "app/core/task.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace harbeck {

// A rectangle in logical points by its four edges.
struct HbRect {
  double left = 0, top = 0, right = 0, bottom = 0;

  double width() const { return right - left; }
  double height() const { return bottom - top; }
  bool isEmpty() const { return left >= right || top >= bottom; }
  double area() const { return isEmpty() ? 0 : width() * height(); }
  HbRect intersected(const HbRect& o) const;
  // "HbRect(left, top, right, bottom)"
  QString toString() const;
  bool operator==(const HbRect&) const = default;
};

// The main window's frame and whether it was maximized.
struct HbWindowBounds {
  HbRect rect;
  bool maximized = false;

  QString toString() const;
  bool operator==(const HbWindowBounds&) const = default;
};

// The window's frame and side panes as the user left them.
struct HbWindowLayout {
  std::optional<HbWindowBounds> bounds;
  double sidebarWidth = 260;
  bool sidebarVisible = true;
  double inspectorWidth = 320;
  bool inspectorVisible = true;

  QString toString() const;
  bool operator==(const HbWindowLayout&) const = default;
};

// The fields to replace; an absent one keeps its value, so a copy never clears `bounds`.
struct HbWindowLayoutChanges {
  std::optional<HbWindowBounds> bounds{};
  std::optional<double> sidebarWidth{};
  std::optional<bool> sidebarVisible{};
  std::optional<double> inspectorWidth{};
  std::optional<bool> inspectorVisible{};
};
HbWindowLayout windowLayoutCopyWith(const HbWindowLayout& layout, const HbWindowLayoutChanges& changes);

// {"x", "y", "width", "height", "maximized"}
QJsonObject windowBoundsToJson(const HbWindowBounds& bounds);
// Nothing unless x, y, width and height are numbers and the sizes are not negative.
std::optional<HbWindowBounds> windowBoundsFromJson(const QJsonValue& value);
// Nothing for text that is not JSON or not of that shape.
std::optional<HbWindowBounds> windowBoundsFromJsonText(const QString& text);
QString windowBoundsJsonText(const HbWindowBounds& bounds);

namespace windowpref {
inline const QString prefix = QStringLiteral("desktop_");
inline const QString bounds = QStringLiteral("window_bounds");
inline const QString sidebarWidth = QStringLiteral("sidebar_width");
inline const QString sidebarVisible = QStringLiteral("sidebar_visible");
inline const QString inspectorWidth = QStringLiteral("inspector_width");
inline const QString inspectorVisible = QStringLiteral("inspector_visible");
inline constexpr double sidebarMin = 200, sidebarMax = 480, inspectorMin = 280, inspectorMax = 480;
}  // namespace windowpref

// A stored width: the default when absent, not a number or not finite, else clamped.
double storedWidth(const std::optional<QString>& text, double fallback, double min, double max);
// Only exactly "false" hides a pane.
bool storedVisibility(const std::optional<QString>& text);
// Decimal text of a width; whole numbers keep ".0" (260 -> "260.0").
QString widthText(double width);

// The layout from the stored texts by prefixed key. A reader that throws
// gives the default layout and one log line.
HbWindowLayout windowLayoutFromStored(const std::function<std::optional<QString>(const QString& key)>& read);

// How the window layout reaches the settings store: read a text by key (absent
// when none is stored) and store one. Either may fail. The App fills it in, so
// the kit needs nothing of the App's settings.
struct HbPrefsAccess {
  std::function<velodia::Task<std::optional<QString>>(QString key)> read;
  std::function<velodia::Task<void>(QString key, QString text)> write;
};

// The window layout's preferences, each under "desktop_" + its name.
class HbWindowPrefs {
 public:
  explicit HbWindowPrefs(HbPrefsAccess access);

  // Never fails: a failed read gives the default layout.
  velodia::Task<HbWindowLayout> load() const;
  // Each write logs its failure and is otherwise ignored.
  velodia::Task<void> saveBounds(HbWindowBounds bounds) const;
  velodia::Task<void> saveSidebarWidth(double width) const;
  velodia::Task<void> saveInspectorWidth(double width) const;
  velodia::Task<void> saveSidebarVisible(bool visible) const;
  velodia::Task<void> saveInspectorVisible(bool visible) const;
  velodia::Task<void> saveWindowPref(QString name, QString text) const;

 private:
  std::shared_ptr<const HbPrefsAccess> access_;
};

// The log line of a failed layout preference.
void logWindowPrefsFailure(const std::exception_ptr& error);

// Each display's work area; one huge rectangle when none can be read, so any
// frame counts as on screen.
std::vector<HbRect> screenWorkAreas();
// A quarter of the frame on one display and some of its 28-pt title strip
// on a display.
bool isBoundsOnScreen(const HbWindowBounds& bounds, const std::vector<HbRect>& workAreas);

}  // namespace harbeck
