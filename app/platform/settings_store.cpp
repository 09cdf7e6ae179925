/*
 * Keeps settings in an INI file and answers reads from memory. The first read, write or removal
 * loads the whole file on a single worker thread, and calls made meanwhile wait for that same
 * load. A write or removal changes content_ first, then queues the file operation on the same
 * worker and awaits it. IniPreferences does the file work and tries to set a copy aside before it
 * writes over a file that does not read in full. SyncedSettingsWriter sits on top and marks a
 * synced key once its value is stored.
 */
#include "app/platform/settings_store.h"

#include "app/core/log.h"
#include "app/platform/settings_text.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>

namespace velodia {

IniPreferences::IniPreferences(QString path) : path_(std::move(path)) {}

QString IniPreferences::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
         QStringLiteral("/velodia.conf");
}

namespace {
// QSettings throws nothing and reports failure only through status(), so the callers run this
// after sync() to turn a failed write into an exception.
void failOn(const QSettings& settings) {
  if (settings.status() != QSettings::NoError)
    throw std::runtime_error(settings.status() == QSettings::AccessError ? "access" : "format");
}
}  // namespace

// Whether every line of the file is one QSettings reads: blank, a comment, a
// [section] or key=value (a value may go on after a trailing backslash), all
// of it UTF-8 without NUL bytes.
bool iniReadsInFull(const QByteArray& bytes) {
  if (bytes.contains('\0')) return false;
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8(bytes);
  if (utf8.hasError()) return false;
  bool continued = false;
  for (QStringView line : QStringView(text).split(u'\n')) {
    line = line.trimmed();
    // A trailing backslash makes the next line part of the value, so that line passes whatever it
    // holds: "a=1\" followed by "rest" is accepted, while "rest" alone is refused. The flag is set
    // again on continuation lines too, so a value can run over several.
    const bool continuation = continued;
    continued = line.endsWith(u'\\');
    if (continuation || line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) continue;
    if (line.startsWith(u'[') && line.endsWith(u']') && line.size() > 2) continue;
    const qsizetype eq = line.indexOf(u'=');
    // Some key must stand before the equals sign. For "=5" eq is 0 and for a line without the sign
    // it is -1; both are refused.
    if (eq > 0 && !line.left(eq).trimmed().isEmpty()) continue;
    return false;
  }
  return true;
}

void IniPreferences::keepUnparsableFileAside(const QSettings& settings) {
  if (brokenKept_) return;
  bool broken = settings.status() == QSettings::FormatError;
  // QSettings can skip lines and still report no error, so the bytes are checked as well, once per
  // object. A file that does not open, such as one not yet created, does not count as broken.
  if (!broken && !contentChecked_) {
    contentChecked_ = true;
    QFile file(path_);
    if (file.open(QIODevice::ReadOnly)) broken = !iniReadsInFull(file.readAll());
  }
  if (!broken) return;
  // The next write rewrites the file from what could be read; the user's
  // original stays beside it.
  brokenKept_ = true;
  const QString aside = path_ + QStringLiteral(".broken");
  // QFile::copy refuses to overwrite, so an earlier copy has to go first.
  QFile::remove(aside);
  const bool kept = QFile::copy(path_, aside);
  logLine(QStringLiteral("ajustes"),
          kept ? QStringLiteral("o arquivo de ajustes não pôde ser lido; guardado ao lado")
               : QStringLiteral("o arquivo de ajustes não pôde ser lido nem guardado"));
}

QVariantMap IniPreferences::loadAll() {
  QSettings settings(path_, QSettings::IniFormat);
  keepUnparsableFileAside(settings);
  QVariantMap content;
  // Values keep the type QSettings gives them: an unquoted "1, 2" in the file arrives as a string
  // list, not as text. PreferencesStore::read turns it into text later.
  for (const QString& key : settings.allKeys()) content.insert(key, settings.value(key));
  return content;
}

void IniPreferences::write(const QString& key, const QString& value) {
  QSettings settings(path_, QSettings::IniFormat);
  keepUnparsableFileAside(settings);
  settings.setValue(key, value);
  // setValue only changes what QSettings holds in memory. sync() writes it out now, so the status
  // checked next covers this write.
  settings.sync();
  failOn(settings);
}

void IniPreferences::remove(const QString& key) {
  QSettings settings(path_, QSettings::IniFormat);
  keepUnparsableFileAside(settings);
  settings.remove(key);
  settings.sync();
  failOn(settings);
}

namespace {
std::shared_ptr<PreferencesStore>& sharedStore() {
  // shared() and setShared() both work on this one pointer, which is created empty on first use.
  static std::shared_ptr<PreferencesStore> store;
  return store;
}
}  // namespace

PreferencesStore::PreferencesStore(std::shared_ptr<PreferencesBackend> backend)
    : backend_(std::move(backend)) {
  // One worker keeps the platform store's writes in the order they were issued.
  worker_.setMaxThreadCount(1);
}

// Writes still queued use the worker, so they are waited for and reach the backend before the
// store goes away.
PreferencesStore::~PreferencesStore() {
  worker_.waitForDone();
}

PreferencesStore& PreferencesStore::shared() {
  auto& store = sharedStore();
  if (!store) store = std::make_shared<PreferencesStore>(std::make_shared<IniPreferences>());
  return *store;
}

// SettingsStore keeps a plain pointer to the store it was given, so a replacement belongs before
// any such object is made.
void PreferencesStore::setShared(std::shared_ptr<PreferencesStore> store) {
  sharedStore() = std::move(store);
}

Task<void> PreferencesStore::ensureLoaded() {
  if (loaded_) return readyTask();
  // A load is already under way: the caller gets its task, so the backend is not asked twice.
  if (loading_) return *loading_;
  TaskSource<void> source;
  loading_ = source.task();
  auto backend = backend_;
  runInBackground([backend] { return backend->loadAll(); }, &worker_)
      .then(
          QCoreApplication::instance(),
          [this, source](const QVariantMap& content) {
            // Writes issued while loading already sit in content_ and win.
            for (auto it = content.constBegin(); it != content.constEnd(); ++it)
              if (!content_.contains(it.key())) content_.insert(it.key(), it.value());
            // The flags change before the task completes, so a caller resumed by setValue() finds
            // the store loaded.
            loaded_ = true;
            loading_.reset();
            source.setValue();
          },
          [this, source](std::exception_ptr error) {
            // loaded_ stays false and the failed task is dropped, so the next call starts a new
            // load instead of getting the old error.
            loading_.reset();
            source.setError(error);
          });
  return source.task();
}

Task<std::optional<QString>> PreferencesStore::read(QString key) {
  co_await ensureLoaded();
  auto it = content_.constFind(key);
  // A missing key gives no value, which callers can tell from a key stored with empty text.
  if (it == content_.constEnd()) co_return std::nullopt;
  co_return std::optional(settings_text::variantText(*it));
}

Task<void> PreferencesStore::write(QString key, QString value) {
  co_await ensureLoaded();
  // Memory changes before the file does, so a read made while the write is still queued sees the
  // new value.
  content_.insert(key, value);
  auto backend = backend_;
  Task<void> persisted = runInBackground([backend, key, value] { backend->write(key, value); }, &worker_);
  co_await persisted;
}

Task<void> PreferencesStore::remove(QString key) {
  co_await ensureLoaded();
  content_.remove(key);
  auto backend = backend_;
  Task<void> persisted = runInBackground([backend, key] { backend->remove(key); }, &worker_);
  co_await persisted;
}

const QStringList& syncedSettingKeys() {
  static const QStringList keys{
      "cloud_badges",
      "theme_mode",
      "light_theme_variant",
      "dark_theme_variant",
      "font_family",
      "app_language",
      "songs_sort",
      "albums_sort",
      "scrolling_hide_floating_buttons",
      "scrolling_hide_app_bar",
      "player_bar_actions",
      "player_bar_hidden",
      "player_bar_keep_in_menu",
      "player_bar_menu_order",
      "account_bar_actions",
      "account_bar_hidden",
      "account_bar_keep_in_menu",
      "account_bar_menu_order",
  };
  return keys;
}

namespace {
// Takes its own copies: the writer is often a temporary gone before the write ends.
Task<void> writeAndMark(SettingsStore store, SettingsChangeRecorder* recorder, QString key, QString value) {
  co_await store.writeSettingRaw(key, value);
  // The mark follows the awaited write, so sync does not hear of a value that is still on its way
  // to the store. The recorder is held by plain pointer and must outlive this coroutine.
  if (syncedSettingKeys().contains(key)) co_await recorder->markSettingChanged(key);
}
}  // namespace

Task<void> SyncedSettingsWriter::writeSetting(QString key, QString value) {
  return writeAndMark(store_, recorder_, std::move(key), std::move(value));
}

}  // namespace velodia
