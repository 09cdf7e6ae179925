#pragma once

// A settings section that keeps a draft: the value last read or written
// (saved), the value the page shows (draft), the save status and a revision
// that counts finished save attempts. Pages edit the draft; "Update" saves
// it; outside changes reload it only while the user is not editing.

#include "app/core/log.h"
#include "app/core/task.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace velodia {

enum class SettingsSaveStatus { ready, saving, saved, failed };

template <typename T>
struct SettingsSectionState {
  std::optional<T> saved;
  std::optional<T> draft;
  SettingsSaveStatus status = SettingsSaveStatus::ready;
  int revision = 0;

  bool dirty() const { return draft.has_value() && draft != saved; }
  // The revision stays; a value given replaces the one held.
  SettingsSectionState copyWith(SettingsSaveStatus nextStatus, std::optional<std::optional<T>> nextSaved = {},
                                std::optional<std::optional<T>> nextDraft = {}) const {
    SettingsSectionState next = *this;
    next.status = nextStatus;
    if (nextSaved) next.saved = *nextSaved;
    if (nextDraft) next.draft = *nextDraft;
    return next;
  }
  bool operator==(const SettingsSectionState&) const = default;
};

// What the dialog needs of any editor, whatever its value.
class SettingsEditorBase : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual bool dirty() const = 0;
  virtual bool saving() const = 0;
  // Back to the saved value, unless it is unknown or a save runs.
  virtual void dropDraft() = 0;
  virtual int revision() const = 0;
  virtual SettingsSaveStatus status() const = 0;
  // From here on nothing is published.
  void close() { closed_ = true; }
  bool isClosed() const { return closed_; }

 Q_SIGNALS:
  void stateChanged();

 protected:
  bool closed_ = false;
};

template <typename T>
class SettingsSectionEditor : public SettingsEditorBase,
                              public std::enable_shared_from_this<SettingsSectionEditor<T>> {
 public:
  using Load = std::function<Task<T>()>;
  // The saved value and the draft; stores what differs.
  using Write = std::function<Task<void>(T saved, T draft)>;

  SettingsSectionEditor(Load load, Write write) : load_(std::move(load)), write_(std::move(write)) {}

  const SettingsSectionState<T>& state() const { return state_; }
  bool dirty() const override { return state_.dirty(); }
  bool saving() const override { return state_.status == SettingsSaveStatus::saving; }
  int revision() const override { return state_.revision; }
  SettingsSaveStatus status() const override { return state_.status; }

  void dropDraft() override {
    if (!state_.saved || saving()) return;
    publish(state_.copyWith(SettingsSaveStatus::ready, std::nullopt, state_.saved));
  }

  // A save still running when the dialog closed publishes nothing, but what
  // it stored must still reach the screens: this runs when that write ends.
  void setOnWriteEndedAfterClose(std::function<void()> action) { writeEndedAfterClose_ = std::move(action); }

  // An edit made while saving (or before the first load) is dropped.
  void edit(const std::function<T(const T&)>& change) {
    if (!state_.draft || saving()) return;
    publish(state_.copyWith(SettingsSaveStatus::ready, std::nullopt, change(*state_.draft)));
  }

  Task<void> save() {
    const SettingsSectionState<T> start = state_;
    if (!start.saved || !start.draft || saving() || *start.saved == *start.draft) co_return;
    auto self = this->shared_from_this();
    publish(start.copyWith(SettingsSaveStatus::saving));
    bool ok = true;
    try {
      Task<void> written = write_(*start.saved, *start.draft);
      co_await written;
    } catch (const std::exception& e) {
      ok = false;
      logLine(QStringLiteral("configurações"),
              QStringLiteral("falha ao gravar uma seção: ") + errorTypeName(e));
    }
    if (closed_) {
      if (writeEndedAfterClose_) writeEndedAfterClose_();
      co_return;
    }
    SettingsSectionState<T> next;
    next.saved = ok ? start.draft : start.saved;
    next.draft = start.draft;
    next.status = ok ? SettingsSaveStatus::saved : SettingsSaveStatus::failed;
    next.revision = state_.revision + 1;
    publish(next);
  }

  Task<void> reload() {
    if (saving() || dirty()) co_return;
    auto self = this->shared_from_this();
    std::optional<T> loaded;
    try {
      Task<T> reading = load_();
      loaded = co_await reading;
    } catch (const std::exception& e) {
      logLine(QStringLiteral("configurações"), QStringLiteral("falha ao ler uma seção: ") + errorTypeName(e));
      co_return;
    }
    if (closed_ || saving() || dirty()) co_return;
    publish(state_.copyWith(SettingsSaveStatus::ready, loaded, loaded));
  }

 private:
  void publish(SettingsSectionState<T> next) {
    if (closed_ || next == state_) return;
    state_ = std::move(next);
    Q_EMIT stateChanged();
  }

  Load load_;
  Write write_;
  SettingsSectionState<T> state_;
  std::function<void()> writeEndedAfterClose_;
};

template <typename T>
void editSettingsDraft(SettingsSectionEditor<T>& editor, const std::function<T(const T&)>& change) {
  editor.edit(change);
}
template <typename T>
Task<void> saveSettingsSection(std::shared_ptr<SettingsSectionEditor<T>> editor) {
  return editor->save();
}
template <typename T>
Task<void> reloadSettingsSection(std::shared_ptr<SettingsSectionEditor<T>> editor) {
  return editor->reload();
}

}  // namespace velodia
