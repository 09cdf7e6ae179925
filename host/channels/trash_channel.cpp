/*
 * Moves batches of files to the Trash or back, within the call itself. The shape of the whole list
 * is checked before any file is touched. The answer then has one entry per item in the same order,
 * so the caller pairs them by index, and one failure does not stop the rest.
 */
#include "host/channels/trash_channel.h"

#include "host/platform/freedesktop_trash.h"

#include <algorithm>

namespace velodia::host {

using seam::ArgMap;
using seam::Value;
using seam::ValueList;

namespace {

void trashAll(const Value& argument, const seam::MethodResult& result) {
  const auto paths = ArgMap(argument).list(QStringLiteral("paths"));
  // A single non-text entry refuses the whole call while nothing has moved yet. An empty list
  // passes and answers an empty list.
  if (!paths || !std::all_of(paths->cbegin(), paths->cend(), [](const Value& v) { return v.isText(); })) {
    result.error(QStringLiteral("args"));
    return;
  }
  ValueList answer;
  answer.reserve(paths->size());
  for (const Value& path : *paths) {
    const auto inTrash = trash::moveToTrash(path.toText());
    // A failed move leaves an empty value in its place: if the second of three paths fails,
    // entries one and three still hold their results.
    answer.append(inTrash ? Value(*inTrash) : Value());
  }
  result.success(answer);
}

void restoreAll(const Value& argument, const seam::MethodResult& result) {
  const auto items = ArgMap(argument).list(QStringLiteral("items"));
  // Only the entries' being maps is checked here; missing fields are judged item by item below.
  if (!items || !std::all_of(items->cbegin(), items->cend(), [](const Value& v) { return v.isMap(); })) {
    result.error(QStringLiteral("args"));
    return;
  }
  ValueList answer;
  answer.reserve(items->size());
  for (const Value& item : *items) {
    const ArgMap fields(item);
    const auto from = fields.text(QStringLiteral("from"));
    const auto to = fields.text(QStringLiteral("to"));
    // The && chain stops before restore when a field is missing or "from" is empty, and that item
    // answers false.
    answer.append(from && to && !from->isEmpty() && trash::restore(*from, *to));
  }
  result.success(answer);
}

}  // namespace

void TrashChannel::handle(const seam::MethodCall& call, const seam::MethodResult& result) {
  if (call.method == QLatin1String("trash")) {
    trashAll(call.argument, result);
  } else if (call.method == QLatin1String("restore")) {
    restoreAll(call.argument, result);
  } else {
    result.notImplemented();
  }
}

}  // namespace velodia::host
