#pragma once

#include <optional>
#include <utility>

namespace velodia {

// A companion field: absent (the write leaves the column alone, or to its
// default on insert) or present with a value. For a nullable column T is
// std::optional<…>, so a present field may hold NULL.
template <typename T>
class Value {
 public:
  Value() = default;
  Value(T value) : value_(std::move(value)) {}
  template <typename U, typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                    !std::is_same_v<std::decay_t<U>, Value>>>
  Value(U&& value) : value_(T(std::forward<U>(value))) {}

  static Value absent() { return Value(); }
  bool present() const { return value_.has_value(); }
  const T& value() const { return *value_; }

  friend bool operator==(const Value& a, const Value& b) { return a.value_ == b.value_; }

 private:
  std::optional<T> value_;
};

}  // namespace velodia
