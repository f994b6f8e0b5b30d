// The JSON codec of a clearable field (core/base/settable.hpp): a missing
// key leaves it not given, null clears it, a value sets it. Declare the
// field `.with_default()` so the positional form may stop before it.
//
// Thread safety: stateless.
#pragma once

#include "core/base/settable.hpp"
#include "json/codec.hpp"

namespace ombrel::json {

template <class T>
struct Codec<Settable<T>> {
  static constexpr std::string_view expected = Codec<T>::expected;
  static constexpr bool may_be_absent = true;
  template <class Source>
  static Status read(Source& source, const Event& e, Settable<T>& out) {
    if (e.kind == Value::Kind::Null) {
      out = Settable<T>::null();
      return {};
    }
    out.state = Settable<T>::State::Value;
    return Codec<T>::read(source, e, out.value);
  }
  static void write(std::string& out, const Settable<T>& v) {
    if (v.state == Settable<T>::State::Value)
      Codec<T>::write(out, v.value);
    else
      write_null(out);
  }
  static Value to_value(const Settable<T>& v) {
    return v.state == Settable<T>::State::Value ? Codec<T>::to_value(v.value) : Value();
  }
};

}  // namespace ombrel::json
