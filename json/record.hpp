// Records: a record type declares its fields once; readers and writer follow.
//
// A record is a fixed, ordered list of named fields. Its declaration order is
// the key order of the written object and the element order of the array
// form. Declare it next to the struct with a constexpr `describe` overload
// (found by argument-dependent lookup, so it lives in the record's namespace):
//
//   struct Tag { std::string id; std::string name; std::string color; };
//   constexpr auto describe(std::type_identity<Tag>) {
//     return json::record("Tag", json::field("id", &Tag::id), json::field("name", &Tag::name),
//                         json::field("color", &Tag::color));
//   }
//
//   struct Object { ...; std::optional<std::string> updated_by; };
//   ... json::field("updated_by", &Object::updated_by).with_default()      // absent when not given
//   ... json::field("severity", &PmTestCase::severity).with_default("major")
//   ... json::field("entry", &TrashSnapshot::entry).omitted_when_absent()  // key left out when absent
//
// `json::record(...).without_array_form()` declares a record read from an
// object only. Field kinds come from the member types (json/codec.hpp): std::string,
// std::int64_t, bool, std::optional<X>, std::vector<X>, nested records, ...
//
// Reading (json::from_text<Tag>(text), json::from_value<Tag>(value)):
// - an object: keys in any order, matched exactly; unknown keys skipped
//   whatever they hold (and may repeat); a field given twice fails
//   "duplicate field `x`"; at the end, missing fields are settled in
//   declaration order: a default applies, an std::optional becomes absent,
//   anything else fails "missing field `x`";
// - an array: one element per field in order; it may stop only before fields
//   with defaults ("invalid length N, expected struct Tag with 3 elements");
//   surplus elements fail ("trailing characters" from text, an invalid length
//   from a parsed value);
// - anything else: "invalid type: ..., expected struct Tag".
// Errors from text end with " at line L column C" (Error::display).
//
// Writing (json::to_text(tag), json::write(out, tag)): compact, every field in
// declaration order, absent optionals as null: {"id":"t","name":"n","color":"#fff000"};
// json::to_pretty_text(tag) gives the same with two-space indentation.
// json::to_value(tag) gives a generic object whose members are sorted by key.
//
// Thread safety: stateless functions over caller-owned values.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/codec.hpp"
#include "json/error.hpp"
#include "json/text_reader.hpp"
#include "json/value.hpp"
#include "json/value_reader.hpp"
#include "json/writer.hpp"

namespace ombrel::json {

// Default policies of a field.
struct NoDefault {};
struct ValueInit {};  // the member type's empty value: absent, 0, "", []

template <class C, class M, class D = NoDefault>
struct Field {
  using Class = C;
  using Member = M;
  static constexpr bool has_default = !std::is_same_v<D, NoDefault>;

  std::string_view name;
  M C::*member;
  D fallback{};
  bool omit_when_absent = false;

  // The field may be left out of the object form and off the end of the
  // array form; it then takes the member type's empty value.
  constexpr Field<C, M, ValueInit> with_default() const { return {name, member, ValueInit{}, omit_when_absent}; }
  // ... or the given value.
  template <class V>
  constexpr Field<C, M, V> with_default(V value) const {
    return {name, member, value, omit_when_absent};
  }
  // The writer leaves the key out while the (optional) value is absent.
  constexpr Field omitted_when_absent() const {
    Field f = *this;
    f.omit_when_absent = true;
    return f;
  }

  void settle(C& record) const {
    if constexpr (std::is_same_v<D, ValueInit>)
      record.*member = M{};
    else if constexpr (has_default)
      record.*member = M(fallback);
  }
};

template <class C, class M>
constexpr Field<C, M> field(std::string_view name, M C::*member) {
  return {name, member, NoDefault{}, false};
}

template <class... F>
struct Record {
  std::string_view prefix;  // "struct ", or e.g. "struct variant MetadataOp::"
  std::string_view name;    // quoted in errors: "struct Tag"
  std::tuple<F...> fields;
  bool array_form = true;   // false: an array is refused like any other non-object
  static constexpr std::size_t size = sizeof...(F);
  static_assert(sizeof...(F) <= 64, "a record holds at most 64 fields");

  // The record is read from an object only.
  constexpr Record without_array_form() const {
    Record r = *this;
    r.array_form = false;
    return r;
  }
};

template <class... F>
constexpr Record<F...> record(std::string_view name, F... fields) {
  return {"struct ", name, std::tuple<F...>{fields...}, true};
}

// A record whose expectation text has another prefix than "struct ".
template <class... F>
constexpr Record<F...> record_with_prefix(std::string_view prefix, std::string_view name, F... fields) {
  return {prefix, name, std::tuple<F...>{fields...}, true};
}

template <class T>
concept Described = requires { describe(std::type_identity<T>{}); };

template <Described T>
inline constexpr auto description = describe(std::type_identity<T>{});

namespace detail {

template <class T>
struct RecordWords {
  static constexpr auto& d = description<T>;
  static constexpr std::size_t n = d.prefix.size() + d.name.size();
  static constexpr std::array<char, n> chars = [] {
    std::array<char, n> a{};
    std::size_t i = 0;
    for (char c : d.prefix) a[i++] = c;
    for (char c : d.name) a[i++] = c;
    return a;
  }();
  static constexpr std::string_view expected{chars.data(), n};
};

template <class T>
std::string length_expectation() {
  constexpr std::size_t n = description<T>.size;
  std::string out(RecordWords<T>::expected);
  out += " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
  return out;
}

// The field names of a record in declaration order, and whether they are all
// different (then a key names at most one field).
template <class T, std::size_t... Is>
struct FieldNames {
  static constexpr std::array<std::string_view, sizeof...(Is)> names{std::get<Is>(description<T>.fields).name...};
  static constexpr bool distinct = [] {
    for (std::size_t i = 0; i < names.size(); ++i)
      for (std::size_t j = i + 1; j < names.size(); ++j)
        if (names[i] == names[j]) return false;
    return true;
  }();
};

// `first_key` false: the object's first members were taken by the caller.
template <class T, class Source, std::size_t... Is>
Status read_keyed(Source& source, T& out, std::index_sequence<Is...>, bool first_key = true) {
  constexpr auto& d = description<T>;
  using Names = FieldNames<T, Is...>;
  constexpr std::size_t n = sizeof...(Is);
  std::uint64_t filled = 0;
  // Keys mostly come in declaration order (as written): the field after the
  // last one matched is tried first.
  std::size_t expected_next = 0;
  for (bool first = first_key;; first = false) {
    auto key = source.next_key(first);
    if (!key) {
      source.path_non_text_key();
      return std::unexpected(std::move(key.error()));
    }
    if (!*key) break;
    const std::string_view k = **key;
    source.path_key(k);
    std::size_t index = n;
    // Against each name's constant length, so that the comparison is inlined.
    auto is_expected = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
      constexpr std::string_view name = Names::names[I];
      return expected_next == I && k.size() == name.size() && std::char_traits<char>::compare(k.data(), name.data(), name.size()) == 0;
    };
    if (Names::distinct && (is_expected(std::integral_constant<std::size_t, Is>{}) || ...)) {
      index = expected_next;
    } else {
      for (std::size_t i = 0; i < n; ++i)
        if (k == Names::names[i]) {
          index = i;
          break;
        }
    }
    Status status;
    auto visit = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
      if (index != I) return false;
      const auto& f = std::get<I>(d.fields);
      if (filled & (std::uint64_t{1} << I)) {
        // The record's own fault: reported at the record's path, not the key's.
        source.path_pop();
        status = std::unexpected(source.data_error(duplicate_field(f.name)));
      } else {
        filled |= std::uint64_t{1} << I;
        if (auto s = read_next(source, out.*(f.member)); !s) status = std::unexpected(std::move(s.error()));
      }
      return true;
    };
    if (index < n) {
      expected_next = index + 1;
      (visit(std::integral_constant<std::size_t, Is>{}) || ...);
    } else if (auto s = source.skip(); !s) {
      status = std::unexpected(std::move(s.error()));
    }
    if (!status) return status;
    source.path_pop();
  }
  // Settle what was not given, in declaration order.
  Status status;
  auto settle = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
    if (filled & (std::uint64_t{1} << I)) return true;
    const auto& f = std::get<I>(d.fields);
    using F = std::remove_cvref_t<decltype(f)>;
    if constexpr (F::has_default) {
      f.settle(out);
    } else if constexpr (Codec<typename F::Member>::may_be_absent) {
      out.*(f.member) = typename F::Member{};
    } else {
      status = std::unexpected(source.data_error(missing_field(f.name)));
      return false;
    }
    return true;
  };
  (settle(std::integral_constant<std::size_t, Is>{}) && ...);
  return status;
}

template <class T, class Source, std::size_t... Is>
Status read_positional(Source& source, T& out, std::index_sequence<Is...>) {
  constexpr auto& d = description<T>;
  bool ended = false;
  Status status;
  auto step = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
    const auto& f = std::get<I>(d.fields);
    using F = std::remove_cvref_t<decltype(f)>;
    if (!ended) {
      auto more = source.next_element(I == 0);
      if (!more) {
        status = std::unexpected(std::move(more.error()));
        return false;
      }
      ended = !*more;
    }
    if (ended) {
      if constexpr (F::has_default) {
        f.settle(out);
        return true;
      } else {
        status = std::unexpected(source.data_error(invalid_length(I, length_expectation<T>())));
        return false;
      }
    }
    source.path_index(I);
    status = read_next(source, out.*(f.member));
    if (!status) return false;
    source.path_pop();
    return true;
  };
  if (!(step(std::integral_constant<std::size_t, Is>{}) && ...)) return status;
  if (ended) return {};
  if constexpr (sizeof...(Is) == 0) {
    auto more = source.next_element(true);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return {};
  }
  return source.finish_sequence(sizeof...(Is));
}

// `,"name":` of field I, written in one step (without its comma for the first).
template <class T, std::size_t I>
struct KeyText {
  static constexpr std::string_view name = std::get<I>(description<T>.fields).name;
  static constexpr std::array<char, name.size() + 4> chars = [] {
    std::array<char, name.size() + 4> a{};
    a[0] = ',';
    a[1] = '"';
    for (std::size_t i = 0; i < name.size(); ++i) a[2 + i] = name[i];
    a[name.size() + 2] = '"';
    a[name.size() + 3] = ':';
    return a;
  }();
};

template <class T, std::size_t... Is>
void write_record(std::string& out, const T& value, std::index_sequence<Is...>) {
  constexpr auto& d = description<T>;
  out += '{';
  bool first = true;
  auto one = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
    const auto& f = std::get<I>(d.fields);
    using M = typename std::remove_cvref_t<decltype(f)>::Member;
    if constexpr (requires(const M& m) { m.has_value(); }) {
      if (f.omit_when_absent && !(value.*(f.member)).has_value()) return;
    }
    constexpr auto& key = KeyText<T, I>::chars;
    if (first)
      out.append(key.data() + 1, key.size() - 1);
    else
      out.append(key.data(), key.size());
    first = false;
    Codec<M>::write(out, value.*(f.member));
  };
  (one(std::integral_constant<std::size_t, Is>{}), ...);
  out += '}';
}

template <class T, std::size_t... Is>
Value record_to_value(const T& value, std::index_sequence<Is...>) {
  constexpr auto& d = description<T>;
  Value::Object members;
  members.reserve(sizeof...(Is));
  auto one = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
    const auto& f = std::get<I>(d.fields);
    using M = typename std::remove_cvref_t<decltype(f)>::Member;
    if constexpr (requires(const M& m) { m.has_value(); }) {
      if (f.omit_when_absent && !(value.*(f.member)).has_value()) return;
    }
    members.push_back(Value::Member{std::string(f.name), Codec<M>::to_value(value.*(f.member))});
  };
  (one(std::integral_constant<std::size_t, Is>{}), ...);
  Value object(std::move(members));
  object.sort_members();
  return object;
}

}  // namespace detail

template <Described T>
  requires std::is_class_v<T>
struct Codec<T> {
  static constexpr std::string_view expected = detail::RecordWords<T>::expected;
  static constexpr bool may_be_absent = false;
  using Indexes = std::make_index_sequence<std::remove_cvref_t<decltype(description<T>)>::size>;

  template <class Source>
  static Status read(Source& source, const Event& e, T& out) {
    if (e.kind == Value::Kind::Object) {
      if (auto s = source.enter(); !s) return s;
      return detail::read_keyed(source, out, Indexes{});
    }
    if (e.kind == Value::Kind::Array && description<T>.array_form) {
      if (auto s = source.enter(); !s) return s;
      return detail::read_positional(source, out, Indexes{});
    }
    return fail_type(source, e, expected);
  }
  static void write(std::string& out, const T& v) { detail::write_record(out, v, Indexes{}); }
  static Value to_value(const T& v) { return detail::record_to_value(v, Indexes{}); }
};

namespace detail {

template <class T>
struct IsList : std::false_type {};
template <class U>
struct IsList<std::vector<U>> : std::true_type {};

// A list that is the whole text: once its first elements are read, the rest
// of the text tells about how many follow, and room for them all is made at
// once instead of the list doubling (and moving every element) some twenty
// times on the way to a hundred thousand. The room never takes more bytes
// than the text itself.
template <class U>
void reserve_whole_text_list(std::vector<U>& list, std::size_t count, std::size_t consumed, std::size_t remaining,
                             std::size_t text_size) {
  constexpr std::size_t kSample = 64;
  if (count != kSample || consumed == 0 || remaining > (std::size_t{1} << 48)) return;
  const std::size_t more = remaining * count / consumed;
  const std::size_t total = std::min(count + more + more / 16, text_size / sizeof(U));
  if (total > list.capacity()) list.reserve(total);
}

}  // namespace detail

// Reads the members left in an object whose first members the caller took
// (after `enter` and `next_key`) as the fields of T, up to its closing brace.
template <Described T, class Source>
  requires std::is_class_v<T>
Status read_remaining_members(Source& source, T& out) {
  return detail::read_keyed(source, out, typename Codec<T>::Indexes{}, false);
}

// Reads one whole JSON text into `out`, reusing its storage (a list keeps its
// capacity); after a failure `out` holds no meaningful value.
template <class T>
Status from_text_into(std::string_view text, T& out, Options options = {}) {
  TextReader reader(text, options);
  if constexpr (detail::IsList<T>::value) {
    auto head = reader.next();
    if (!head) return std::unexpected(std::move(head.error()));
    const std::size_t start = reader.offset();
    auto s = Codec<T>::read_growing(reader, *head, out, [&](std::size_t count) {
      detail::reserve_whole_text_list(out, count, reader.offset() - start, text.size() - reader.offset(), text.size());
    });
    if (!s) return s;
  } else {
    if (auto s = read_next(reader, out); !s) return s;
  }
  return reader.finish();
}

// Reads one whole JSON text as T: only whitespace may follow the value.
template <class T>
Result<T> from_text(std::string_view text, Options options = {}) {
  T out{};
  if (auto s = from_text_into(text, out, options); !s) return std::unexpected(std::move(s.error()));
  return out;
}

// Reads T from a parsed value, moving its texts out (the value is spent).
template <class T>
Result<T> from_value(Value&& value, Options options = {}) {
  ValueReader reader(value, options);
  T out{};
  if (auto s = read_next(reader, out); !s) return std::unexpected(std::move(s.error()));
  return out;
}

// Reads T from a parsed value, copying its texts.
template <class T>
Result<T> from_value(const Value& value, Options options = {}) {
  ValueReader reader(value, options);
  T out{};
  if (auto s = read_next(reader, out); !s) return std::unexpected(std::move(s.error()));
  return out;
}

// Parses one whole JSON text into a Value (members in document order).
inline Result<Value> parse(std::string_view text, Options options = {}) { return from_text<Value>(text, options); }

// Appends the compact JSON form of `value`.
template <class T>
void write(std::string& out, const T& value) {
  Codec<T>::write(out, value);
}

template <class T>
std::string to_text(const T& value) {
  std::string out;
  Codec<T>::write(out, value);
  return out;
}

// The pretty form (two spaces per level), keys in declaration order.
template <class T>
std::string to_pretty_text(const T& value) {
  std::string compact;
  Codec<T>::write(compact, value);
  std::string out;
  write_pretty(out, compact);
  return out;
}

template <class T>
Value to_value(const T& value) {
  return Codec<T>::to_value(value);
}

}  // namespace ombrel::json
