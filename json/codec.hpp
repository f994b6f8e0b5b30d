// json::Codec<T>: how one C++ type is read from a JSON source and written.
//
// Every codec has
//   template <class Source> static Status read(Source&, const Event&, T&);
//   static void write(std::string& out, const T&);
//   static Value to_value(const T&);
//   static constexpr std::string_view expected;  // the "expected ..." wording
//   static constexpr bool may_be_absent;         // a missing key leaves T{} (optional fields)
// `read` receives the head already taken with `source.next()`, and on success
// leaves the value whole as read, whatever it held before (nothing appended to
// or kept from it), so a value can be read into in place. No codec
// converts between JSON types: a string is never a number, 1 is never true,
// 1.0 is never an integer. Records get their codec from record.hpp.
//
// Thread safety: stateless.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "json/error.hpp"
#include "json/event.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace ombrel::json {

template <class T>
struct Codec;  // specialised per type; records through record.hpp

template <class Source>
Error type_error(const Source& source, const Event& event, std::string_view expected) {
  return source.data_error(invalid_type(describe_found(event, source.options()), expected));
}

template <class Source>
std::unexpected<Error> fail_type(const Source& source, const Event& event, std::string_view expected) {
  return std::unexpected(type_error(source, event, expected));
}

// Reads the next value of the source as T.
template <class T, class Source>
Status read_next(Source& source, T& out) {
  auto event = source.next();
  if (!event) return std::unexpected(std::move(event.error()));
  return Codec<T>::read(source, *event, out);
}

// Walks the elements of an array head, calling each(source) once per element
// with the source positioned at it.
template <class Source, class Each>
Status read_elements(Source& source, const Event& e, std::string_view expected, Each&& each) {
  if (e.kind != Value::Kind::Array) return fail_type(source, e, expected);
  if (auto s = source.enter(); !s) return s;
  for (std::size_t i = 0;; ++i) {
    auto more = source.next_element(i == 0);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return {};
    source.path_index(i);
    if (auto s = each(source); !s) return s;
    source.path_pop();
  }
}

// Walks the members of an object head, calling each(source, key) once per
// member with the source positioned at its value.
template <class Source, class Each>
Status read_members(Source& source, const Event& e, std::string_view expected, Each&& each) {
  if (e.kind != Value::Kind::Object) return fail_type(source, e, expected);
  if (auto s = source.enter(); !s) return s;
  for (bool first = true;; first = false) {
    auto key = source.next_key(first);
    if (!key) {
      source.path_non_text_key();
      return std::unexpected(std::move(key.error()));
    }
    if (!*key) return {};
    source.path_key(**key);
    if (auto s = each(source, **key); !s) return s;
    source.path_pop();
  }
}

namespace detail {

// Room for the whole text of a long list before it is written: growing a text
// of many megabytes step by step copies it and faults in fresh pages at every
// step. The size is estimated from a sample spread over the list, by the upper
// quartile of its element sizes, which an outlier cannot inflate (a quarter of
// the elements are at least that long, so the room stays within four times
// the text); an estimate short of the text only leaves the usual growth.
template <class T>
void reserve_for_list(std::string& out, const std::vector<T>& v) {
  constexpr std::size_t kMinCount = 1024;
  constexpr std::size_t kSamples = 32;
  if (v.size() < kMinCount) return;
  std::array<std::size_t, kSamples> sizes{};
  std::string scratch;
  for (std::size_t i = 0; i < kSamples; ++i) {
    scratch.clear();
    Codec<T>::write(scratch, v[i * (v.size() - 1) / (kSamples - 1)]);
    sizes[i] = scratch.size() + 1;  // and its comma
  }
  std::nth_element(sizes.begin(), sizes.begin() + kSamples * 3 / 4, sizes.end());
  const std::size_t quartile = sizes[kSamples * 3 / 4];
  if (quartile > (out.max_size() - out.size()) / v.size() / 2) return;
  out.reserve(out.size() + quartile * v.size() + 2);
}

}  // namespace detail

template <>
struct Codec<std::string> {
  static constexpr std::string_view expected = "a string";
  static constexpr bool may_be_absent = false;
  template <class Source>
  static Status read(Source& source, const Event& e, std::string& out) {
    if (e.kind != Value::Kind::String) return fail_type(source, e, expected);
    if (e.owned)
      out = std::move(*e.owned);
    else if (e.text.size() > out.capacity())
      out = std::string(e.text);  // a fresh text: built at its size, not grown from empty
    else
      out.assign(e.text);
    return {};
  }
  static void write(std::string& out, const std::string& v) { write_string(out, v); }
  static Value to_value(const std::string& v) { return Value(v); }
};

template <>
struct Codec<bool> {
  static constexpr std::string_view expected = "a boolean";
  static constexpr bool may_be_absent = false;
  template <class Source>
  static Status read(Source& source, const Event& e, bool& out) {
    if (e.kind != Value::Kind::Bool) return fail_type(source, e, expected);
    out = e.boolean;
    return {};
  }
  static void write(std::string& out, bool v) { write_bool(out, v); }
  static Value to_value(bool v) { return Value(v); }
};

// Integers: a number without fraction or exponent, in the type's range. Out of
// range is an invalid value; every float (1.0, 1e3) an invalid type. `-0` is
// 0 unless the options make it a float; a whole number beyond both 64-bit
// ranges is a float unless the options make it an integer out of range.
template <class I, const char* Word>
struct IntegerCodec {
  static constexpr std::string_view expected = Word;
  static constexpr bool may_be_absent = false;
  template <class Source>
  static Status read(Source& source, const Event& e, I& out) {
    using L = std::numeric_limits<I>;
    if (e.kind == Value::Kind::UInt) {
      if (e.uint > static_cast<std::uint64_t>(L::max()))
        return std::unexpected(source.data_error(invalid_value(describe_found(e, source.options()), expected)));
      out = static_cast<I>(e.uint);
      return {};
    }
    if (e.kind == Value::Kind::Int) {
      if constexpr (L::is_signed) {
        if (e.sint >= static_cast<std::int64_t>(L::min())) {
          out = static_cast<I>(e.sint);
          return {};
        }
      }
      return std::unexpected(source.data_error(invalid_value(describe_found(e, source.options()), expected)));
    }
    if (e.kind == Value::Kind::Float && e.negative_zero && !source.options().negative_zero_is_float) {
      out = 0;
      return {};
    }
    if (e.kind == Value::Kind::Float && !e.wide_digits.empty() && source.options().wide_integer_is_integer)
      return std::unexpected(source.data_error(invalid_value(describe_found(e, source.options()), expected)));
    return fail_type(source, e, expected);
  }
  static void write(std::string& out, I v) {
    if constexpr (std::numeric_limits<I>::is_signed)
      write_int(out, v);
    else
      write_uint(out, v);
  }
  static Value to_value(I v) {
    if constexpr (std::numeric_limits<I>::is_signed)
      return Value(static_cast<std::int64_t>(v));
    else
      return Value(static_cast<std::uint64_t>(v));
  }
};

inline constexpr char kI64Word[] = "i64";
inline constexpr char kU64Word[] = "u64";
inline constexpr char kU32Word[] = "u32";
inline constexpr char kU8Word[] = "u8";
inline constexpr char kF64Word[] = "f64";

template <>
struct Codec<std::int64_t> : IntegerCodec<std::int64_t, kI64Word> {};
template <>
struct Codec<std::uint64_t> : IntegerCodec<std::uint64_t, kU64Word> {};
template <>
struct Codec<std::uint32_t> : IntegerCodec<std::uint32_t, kU32Word> {};
template <>
struct Codec<std::uint8_t> : IntegerCodec<std::uint8_t, kU8Word> {};

// Any number reads as a double (integers converted).
template <>
struct Codec<double> {
  static constexpr std::string_view expected = kF64Word;
  static constexpr bool may_be_absent = false;
  template <class Source>
  static Status read(Source& source, const Event& e, double& out) {
    switch (e.kind) {
      case Value::Kind::Float: out = e.real; return {};
      case Value::Kind::UInt: out = static_cast<double>(e.uint); return {};
      case Value::Kind::Int: out = static_cast<double>(e.sint); return {};
      default: return fail_type(source, e, expected);
    }
  }
  static void write(std::string& out, double v) { write_float(out, v); }
  static Value to_value(double v) { return Value(v); }
};

// null (absent) or the value; a missing key is absent too.
template <class T>
struct Codec<std::optional<T>> {
  static constexpr std::string_view expected = Codec<T>::expected;
  static constexpr bool may_be_absent = true;
  template <class Source>
  static Status read(Source& source, const Event& e, std::optional<T>& out) {
    if (e.kind == Value::Kind::Null) {
      out.reset();
      return {};
    }
    // Every codec overwrites its value whole: a present one is read into in
    // place, keeping its storage.
    if (!out) out.emplace();
    return Codec<T>::read(source, e, *out);
  }
  static void write(std::string& out, const std::optional<T>& v) {
    if (v)
      Codec<T>::write(out, *v);
    else
      write_null(out);
  }
  static Value to_value(const std::optional<T>& v) { return v ? Codec<T>::to_value(*v) : Value(); }
};

// A JSON array of T, in order; elements are appended as they are read.
template <class T>
struct Codec<std::vector<T>> {
  static constexpr std::string_view expected = "a sequence";
  static constexpr bool may_be_absent = false;
  template <class Source>
  static Status read(Source& source, const Event& e, std::vector<T>& out) {
    return read_growing(source, e, out, [](std::size_t) {});
  }
  // The same, calling grow(count) before each element added beyond those
  // already there (a reader that can foresee the length reserves there).
  template <class Source, class Grow>
  static Status read_growing(Source& source, const Event& e, std::vector<T>& out, Grow&& grow) {
    // The elements already there are read into in place, so that a list read
    // again keeps the storage of its texts; those left over go at the end.
    // A list read from a parsed value knows its length: reserve it, within a
    // bound, so a hostile count cannot reserve much before a byte is read.
    if (e.kind == Value::Kind::Array && out.size() < e.elements)
      out.reserve(std::min(e.elements, kListReserveBytes / sizeof(T)));
    std::size_t count = 0;
    auto status = read_elements(source, e, expected, [&](Source& src) -> Status {
      if (count == out.size()) {
        grow(count);
        out.emplace_back();
      }
      return read_next(src, out[count++]);
    });
    if (status) out.resize(count);
    return status;
  }
  static void write(std::string& out, const std::vector<T>& v) {
    detail::reserve_for_list(out, v);
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ',';
      Codec<T>::write(out, v[i]);
    }
    out += ']';
  }
  static Value to_value(const std::vector<T>& v) {
    Value::Array a;
    a.reserve(v.size());
    for (const T& x : v) a.push_back(Codec<T>::to_value(x));
    return Value(std::move(a));
  }
};

// A JSON object of text keys; a repeated key keeps its last value.
template <class V>
struct Codec<std::map<std::string, V>> {
  static constexpr std::string_view expected = "a map";
  static constexpr bool may_be_absent = false;
  template <class Source>
  static Status read(Source& source, const Event& e, std::map<std::string, V>& out) {
    out.clear();
    return read_members(source, e, expected, [&](Source& src, std::string_view key) -> Status {
      std::string k(key);
      V value{};
      if (auto s = read_next(src, value); !s) return s;
      out.insert_or_assign(std::move(k), std::move(value));
      return {};
    });
  }
  static void write(std::string& out, const std::map<std::string, V>& v) {
    out += '{';
    bool first = true;
    for (const auto& [k, x] : v) {
      if (!first) out += ',';
      first = false;
      write_string(out, k);
      out += ':';
      Codec<V>::write(out, x);
    }
    out += '}';
  }
  static Value to_value(const std::map<std::string, V>& v) {
    Value::Object members;
    for (const auto& [k, x] : v) members.push_back(Value::Member{k, Codec<V>::to_value(x)});
    return Value(std::move(members));
  }
};

// A JSON array read as a sorted set (repeated elements kept once).
template <class T>
struct Codec<std::set<T>> {
  static constexpr std::string_view expected = "a sequence";
  static constexpr bool may_be_absent = false;
  template <class Source>
  static Status read(Source& source, const Event& e, std::set<T>& out) {
    out.clear();
    return read_elements(source, e, expected, [&](Source& src) -> Status {
      T element{};
      if (auto s = read_next(src, element); !s) return s;
      out.insert(std::move(element));
      return {};
    });
  }
  static void write(std::string& out, const std::set<T>& v) {
    out += '[';
    bool first = true;
    for (const T& x : v) {
      if (!first) out += ',';
      first = false;
      Codec<T>::write(out, x);
    }
    out += ']';
  }
  static Value to_value(const std::set<T>& v) {
    Value::Array a;
    for (const T& x : v) a.push_back(Codec<T>::to_value(x));
    return Value(std::move(a));
  }
};

// Exactly two texts.
template <>
struct Codec<std::pair<std::string, std::string>> {
  static constexpr std::string_view expected = "a tuple of size 2";
  static constexpr bool may_be_absent = false;
  template <class Source>
  static Status read(Source& source, const Event& e, std::pair<std::string, std::string>& out) {
    if (e.kind != Value::Kind::Array) return fail_type(source, e, expected);
    if (auto s = source.enter(); !s) return s;
    std::string* slots[2] = {&out.first, &out.second};
    for (std::size_t i = 0; i < 2; ++i) {
      auto more = source.next_element(i == 0);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return std::unexpected(source.data_error(invalid_length(i, expected)));
      source.path_index(i);
      if (auto s = read_next(source, *slots[i]); !s) return s;
      source.path_pop();
    }
    return source.finish_sequence(2);
  }
  static void write(std::string& out, const std::pair<std::string, std::string>& v) {
    out += '[';
    write_string(out, v.first);
    out += ',';
    write_string(out, v.second);
    out += ']';
  }
  static Value to_value(const std::pair<std::string, std::string>& v) {
    return Value(Value::Array{Value(v.first), Value(v.second)});
  }
};

// Any JSON value, buffered as it is (members in document order).
template <>
struct Codec<Value> {
  static constexpr std::string_view expected = "any valid JSON value";
  static constexpr bool may_be_absent = false;
  template <class Source>
  static Status read(Source& source, const Event& e, Value& out) {
    switch (e.kind) {
      case Value::Kind::Null: out = Value(); return {};
      case Value::Kind::Bool: out = Value(e.boolean); return {};
      case Value::Kind::UInt: out = Value(e.uint); return {};
      case Value::Kind::Int: out = Value(e.sint); return {};
      case Value::Kind::Float:
        out = e.wide_digits.empty() ? Value(e.real) : Value::wide_integer(e.real, std::string(e.wide_digits));
        return {};
      case Value::Kind::String: out = e.owned ? Value(std::move(*e.owned)) : Value(e.text); return {};
      case Value::Kind::Array: {
        out = Value::array();
        auto& elements = out.as_array();
        return read_elements(source, e, expected, [&](Source& src) -> Status {
          elements.emplace_back();
          return read_next(src, elements.back());
        });
      }
      case Value::Kind::Object: {
        out = Value::object();
        auto& members = out.as_object();
        return read_members(source, e, expected, [&](Source& src, std::string_view key) -> Status {
          members.push_back(Value::Member{std::string(key), Value()});
          return read_next(src, members.back().value);
        });
      }
    }
    return {};
  }
  static void write(std::string& out, const Value& v) { write_value(out, v); }
  static Value to_value(const Value& v) { return v; }
};

}  // namespace ombrel::json
