// Enumerations: an enum type declares its JSON names once.
//
//   enum class MemberRole { Owner, Admin, Editor, Viewer };
//   constexpr auto describe(std::type_identity<MemberRole>) {
//     return json::enumeration<MemberRole>("MemberRole", {{"owner", MemberRole::Owner}, {"admin", MemberRole::Admin},
//                                                         {"editor", MemberRole::Editor}, {"viewer", MemberRole::Viewer}});
//   }
//
// A value is written as its name. It is read from a string naming it exactly,
// or from an object whose one key names it and holds null; another name fails
// "unknown variant `x`, expected one of `owner`, `admin`, `editor`, `viewer`".
// `json::variant_index` matches a name alone (tags of tagged records).
//
// Thread safety: stateless.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

#include "json/codec.hpp"
#include "json/record.hpp"

namespace ombrel::json {

template <class E, std::size_t N>
struct Enumeration {
  std::string_view name;
  std::array<std::string_view, N> names;
  std::array<E, N> values;
};

template <class E, std::size_t N>
constexpr Enumeration<E, N> enumeration(std::string_view name, const std::pair<std::string_view, E> (&variants)[N]) {
  Enumeration<E, N> e{name, {}, {}};
  for (std::size_t i = 0; i < N; ++i) {
    e.names[i] = variants[i].first;
    e.values[i] = variants[i].second;
  }
  return e;
}

// The position of `name` among `names`, or the unknown-variant message.
template <std::size_t N>
std::expected<std::size_t, std::string> variant_index(std::string_view name, const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == name) return i;
  return std::unexpected(unknown_variant(name, names.data(), N));
}

template <Described E>
  requires std::is_enum_v<E>
struct Codec<E> {
  static constexpr std::string_view expected = "variant identifier";
  static constexpr bool may_be_absent = false;

  template <class Source>
  static Status read(Source& source, const Event& e, E& out) {
    constexpr auto& d = description<E>;
    auto pick = [&](std::string_view name) -> Status {
      auto index = variant_index(name, d.names);
      if (!index) return std::unexpected(source.data_error(std::move(index.error())));
      out = d.values[*index];
      return {};
    };
    if (e.kind == Value::Kind::String) return pick(e.text);
    if (e.kind == Value::Kind::Object) {
      // {"owner": null}: the one key names the variant, which carries nothing.
      if (auto s = source.enter(); !s) return s;
      auto key = source.next_key(true);
      if (!key) return std::unexpected(std::move(key.error()));
      if (!*key) return std::unexpected(not_a_variant(source, e));
      if (auto s = pick(**key); !s) return s;
      auto inner = source.next();
      if (!inner) return std::unexpected(std::move(inner.error()));
      if (inner->kind != Value::Kind::Null) return fail_type(source, *inner, "unit variant");
      auto end = source.next_key(false);
      if (!end) return std::unexpected(std::move(end.error()));
      if (*end) return std::unexpected(not_a_variant(source, e));
      return {};
    }
    return std::unexpected(not_a_variant(source, e));
  }
  static void write(std::string& out, E v) { write_string(out, name_of(v)); }
  static Value to_value(E v) { return Value(name_of(v)); }

  static std::string_view name_of(E v) {
    constexpr auto& d = description<E>;
    for (std::size_t i = 0; i < d.values.size(); ++i)
      if (d.values[i] == v) return d.names[i];
    return {};
  }

 private:
  template <class Source>
  static Error not_a_variant(const Source& source, const Event& e) {
    if constexpr (Source::reads_text) {
      Error err = source.data_error("expected value");
      err.category = Error::Category::Syntax;
      return err;
    } else {
      return type_error(source, e, "string or map");
    }
  }
};

}  // namespace ombrel::json
