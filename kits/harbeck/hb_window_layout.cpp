/*
 * Keeps a window's bounds and the width and visibility of its two side panels as text preferences,
 * and checks whether saved bounds still fit the screens. Loading first awaits all the texts and
 * then parses them in one synchronous step; saving turns one value into text and writes it under
 * its prefixed key. Unusable text falls back to a default for that value alone, while an exception
 * from the storage is logged and gives a wholly default layout. Neither case reaches the caller as
 * an error.
 */
#include "kits/harbeck/hb_window_layout.h"

#include "app/core/log.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QScreen>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace harbeck {

namespace {

// Gives the shortest text that reads back as the same double, whatever the locale. Whole numbers
// get a decimal part, so 260 becomes "260.0"; text with an exponent, infinity and NaN stay as they
// are.
QString number(double v) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
  if (std::isfinite(v) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
    text += QStringLiteral(".0");
  return text;
}

QString boolText(bool b) {
  return b ? QStringLiteral("true") : QStringLiteral("false");
}

QString key(const QString& name) {
  return windowpref::prefix + name;
}

}  // namespace

// Without an overlap the edges come out reversed instead of zeroed: {0, 0, 10, 10} and {20, 0, 30,
// 10} give left 20 and right 10. Test the result before using it as a rectangle.
HbRect HbRect::intersected(const HbRect& o) const {
  return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
}

QString HbRect::toString() const {
  return QStringLiteral("HbRect(%1, %2, %3, %4)")
      .arg(number(left), number(top), number(right), number(bottom));
}

QString HbWindowBounds::toString() const {
  return QStringLiteral("HbWindowBounds(") + rect.toString() + QStringLiteral(", maximized: ") +
         boolText(maximized) + QLatin1Char(')');
}

QString HbWindowLayout::toString() const {
  return QStringLiteral("HbWindowLayout(") + (bounds ? bounds->toString() : QStringLiteral("null")) +
         QStringLiteral(", sidebar: ") + number(sidebarWidth) + QLatin1Char('/') + boolText(sidebarVisible) +
         QStringLiteral(", inspector: ") + number(inspectorWidth) + QLatin1Char('/') +
         boolText(inspectorVisible) + QLatin1Char(')');
}

HbWindowLayout windowLayoutCopyWith(const HbWindowLayout& l, const HbWindowLayoutChanges& c) {
  HbWindowLayout out = l;
  // An unset field means "keep", so bounds can be replaced through here but not cleared.
  if (c.bounds) out.bounds = c.bounds;
  if (c.sidebarWidth) out.sidebarWidth = *c.sidebarWidth;
  if (c.sidebarVisible) out.sidebarVisible = *c.sidebarVisible;
  if (c.inspectorWidth) out.inspectorWidth = *c.inspectorWidth;
  if (c.inspectorVisible) out.inspectorVisible = *c.inspectorVisible;
  return out;
}

QJsonObject windowBoundsToJson(const HbWindowBounds& b) {
  return {{"x", b.rect.left},
          {"y", b.rect.top},
          {"width", b.rect.width()},
          {"height", b.rect.height()},
          {"maximized", b.maximized}};
}

std::optional<HbWindowBounds> windowBoundsFromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject o = value.toObject();
  for (const char* k : {"x", "y", "width", "height"})
    if (!o.value(QLatin1String(k)).isDouble()) return std::nullopt;
  const double x = o.value("x").toDouble(), y = o.value("y").toDouble();
  const double w = o.value("width").toDouble(), h = o.value("height").toDouble();
  // A zero size passes here; isBoundsOnScreen() is what turns down empty bounds.
  if (w < 0 || h < 0) return std::nullopt;
  const QJsonValue maximized = o.value("maximized");
  // The stored form has a size, the rectangle has edges: x 100 and width 800 give right 900. A
  // missing or non-boolean "maximized" counts as false.
  return HbWindowBounds{{x, y, x + w, y + h}, maximized.isBool() && maximized.toBool()};
}

std::optional<HbWindowBounds> windowBoundsFromJsonText(const QString& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return windowBoundsFromJson(doc.object());
}

QString windowBoundsJsonText(const HbWindowBounds& b) {
  return QString::fromUtf8(QJsonDocument(windowBoundsToJson(b)).toJson(QJsonDocument::Compact));
}

double storedWidth(const std::optional<QString>& text, double fallback, double min, double max) {
  if (!text) return fallback;
  bool ok = false;
  const double v = text->trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(v)) return fallback;
  return std::clamp(v, min, max);
}

// Only the exact text "false" hides a panel; a missing value or any other spelling shows it.
bool storedVisibility(const std::optional<QString>& text) {
  return !(text && *text == QStringLiteral("false"));
}

QString widthText(double width) {
  return number(width);
}

HbWindowLayout windowLayoutFromStored(const std::function<std::optional<QString>(const QString&)>& read) {
  try {
    HbWindowLayout layout;
    if (const auto text = read(key(windowpref::bounds))) layout.bounds = windowBoundsFromJsonText(*text);
    layout.sidebarWidth =
        storedWidth(read(key(windowpref::sidebarWidth)), 260, windowpref::sidebarMin, windowpref::sidebarMax);
    layout.inspectorWidth = storedWidth(read(key(windowpref::inspectorWidth)), 320, windowpref::inspectorMin,
                                        windowpref::inspectorMax);
    layout.sidebarVisible = storedVisibility(read(key(windowpref::sidebarVisible)));
    layout.inspectorVisible = storedVisibility(read(key(windowpref::inspectorVisible)));
    return layout;
  } catch (...) {
    logWindowPrefsFailure(std::current_exception());
    return {};
  }
}

void logWindowPrefsFailure(const std::exception_ptr& error) {
  // Only the name of the error's type is logged, not its message.
  velodia::logLine(QStringLiteral("janela"),
                   QStringLiteral("falha nas preferências do leiaute: ") + velodia::errorTypeName(error));
}

// The access is shared so that each load or save task can hold it by itself and go on after this
// object is destroyed.
HbWindowPrefs::HbWindowPrefs(HbPrefsAccess access)
    : access_(std::make_shared<const HbPrefsAccess>(std::move(access))) {}

namespace {

// Each awaited task is a named local: temporaries inside a co_await
// expression are not reliably destroyed once by the compilers we build with.
velodia::Task<HbWindowLayout> loadFrom(std::shared_ptr<const HbPrefsAccess> access) {
  std::map<QString, std::optional<QString>> texts;
  try {
    // A preference that windowLayoutFromStored() reads must be listed here too; otherwise the
    // lookup below finds no text for it and its default is used without a log line.
    const QStringList names{windowpref::bounds, windowpref::sidebarWidth, windowpref::inspectorWidth,
                            windowpref::sidebarVisible, windowpref::inspectorVisible};
    for (const QString& name : names) {
      const QString k = key(name);
      auto read = access->read(k);
      texts[k] = co_await read;
    }
  } catch (...) {
    logWindowPrefsFailure(std::current_exception());
    co_return HbWindowLayout{};
  }
  co_return windowLayoutFromStored([&texts](const QString& k) { return texts[k]; });
}

// The strings are taken by value because the coroutine may run on after the caller's own are gone.
// A failed write ends the task normally, so awaiting it does not tell whether the value was
// stored.
velodia::Task<void> writeTo(std::shared_ptr<const HbPrefsAccess> access, QString name, QString text) {
  try {
    auto write = access->write(key(name), text);
    co_await write;
  } catch (...) {
    logWindowPrefsFailure(std::current_exception());
  }
}

}  // namespace

velodia::Task<HbWindowLayout> HbWindowPrefs::load() const {
  return loadFrom(access_);
}
velodia::Task<void> HbWindowPrefs::saveWindowPref(QString name, QString text) const {
  return writeTo(access_, std::move(name), std::move(text));
}
velodia::Task<void> HbWindowPrefs::saveBounds(HbWindowBounds bounds) const {
  return saveWindowPref(windowpref::bounds, windowBoundsJsonText(bounds));
}
velodia::Task<void> HbWindowPrefs::saveSidebarWidth(double width) const {
  return saveWindowPref(windowpref::sidebarWidth, widthText(width));
}
velodia::Task<void> HbWindowPrefs::saveInspectorWidth(double width) const {
  return saveWindowPref(windowpref::inspectorWidth, widthText(width));
}
velodia::Task<void> HbWindowPrefs::saveSidebarVisible(bool visible) const {
  return saveWindowPref(windowpref::sidebarVisible, boolText(visible));
}
velodia::Task<void> HbWindowPrefs::saveInspectorVisible(bool visible) const {
  return saveWindowPref(windowpref::inspectorVisible, boolText(visible));
}

std::vector<HbRect> screenWorkAreas() {
  std::vector<HbRect> areas;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect r = screen->availableGeometry();
    // The far edges are x + width and y + height, since QRect::right() and bottom() lie one pixel
    // short of them.
    areas.push_back({double(r.x()), double(r.y()), double(r.x()) + r.width(), double(r.y()) + r.height()});
  }
  if (areas.empty()) {
    velodia::logLine(QStringLiteral("HbWindow"), QStringLiteral("telas indisponíveis (NoDisplays)"));
    // One enormous area stands for the absent screens, because isBoundsOnScreen() would reject
    // every window against an empty list.
    constexpr double huge = 1'000'000'000;
    areas.push_back({-huge, -huge, huge, huge});
  }
  return areas;
}

// Some single work area must hold a quarter of the window, and some area, perhaps another, must
// touch its top 28 units. Parts on several screens are not added up. On a 1920 x 1080 area at the
// origin, an 800 x 600 window needs 120000: at left -500, top 100 it shows 300 x 600 = 180000 and
// passes, at left -650 only 90000 and fails. At top -40 most of it is visible, but the strip ends
// at -12, so it fails too.
bool isBoundsOnScreen(const HbWindowBounds& bounds, const std::vector<HbRect>& workAreas) {
  const HbRect& r = bounds.rect;
  if (r.isEmpty() || workAreas.empty()) return false;
  const double quarter = r.area() / 4;
  const HbRect titleStrip{r.left, r.top, r.right, r.top + 28};
  bool enoughArea = false, titleVisible = false;
  for (const HbRect& area : workAreas) {
    if (area.intersected(r).area() >= quarter) enoughArea = true;
    if (!area.intersected(titleStrip).isEmpty()) titleVisible = true;
  }
  return enoughArea && titleVisible;
}

}  // namespace harbeck
