// A field of a partial update that may be left alone, cleared (NULL) or set:
// the reader of a command's arguments maps a missing key to `absent`, a null
// to `null` and a value to `of`.
//
// Thread safety: a plain value.
#pragma once

#include <utility>

namespace ombrel {

template <class T>
struct Settable {
  enum class State { Absent, Null, Value };
  State state = State::Absent;
  T value{};

  static Settable absent() { return {}; }
  static Settable null() { return {State::Null, T{}}; }
  static Settable of(T v) { return {State::Value, std::move(v)}; }
  bool given() const { return state != State::Absent; }
  bool is_null() const { return state == State::Null; }
  friend bool operator==(const Settable&, const Settable&) = default;
};

}  // namespace ombrel
