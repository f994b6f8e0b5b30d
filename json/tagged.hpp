// Tagged content: a value whose kind is named by one member (the tag) that
// may stand anywhere in the object, or by the first element of an array.
//
//   {"tag":{...},"kind":"upsert_tag"}   or   ["upsert_tag",{...}]
//
// `read_tagged` takes the tag out, matches it against the kind names, and
// buffers every other member (in document order, repeats kept) or every
// further element as a Value, which the kind's own record then reads with
// from_value. The buffered members count against the depth budget. A tracked
// path names the tag's member (`.kind`, or `[0]` in the array form) for a
// fault of the tag, and each buffered member or element for a fault inside it;
// a second tag or no tag is reported at the value's own path. Failures:
// a second tag "duplicate field `kind`" (before its value), a tag that is not
// a string "invalid type: ..., expected variant identifier", an unknown name
// at once (before the rest is read), no tag "missing field `kind`", and a
// value that is neither object nor array "invalid type: ..., expected <what>".
//
// Thread safety: stateless.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json/codec.hpp"
#include "json/error.hpp"
#include "json/value.hpp"

namespace ombrel::json {

struct TaggedContent {
  std::size_t kind = 0;  // index of the tag's name among the kind names
  Value rest;            // an object (object form) or an array (array form)
};

struct TagRule {
  std::string_view key;            // "kind"
  const std::string_view* names;   // the kind names, in kind order
  std::size_t count;
  std::string_view expecting;      // "internally tagged enum MetadataOp"
};

template <class Source>
Result<std::size_t> read_tag_name(Source& source, const TagRule& rule) {
  auto e = source.next();
  if (!e) return std::unexpected(std::move(e.error()));
  if (e->kind != Value::Kind::String) return std::unexpected(type_error(source, *e, "variant identifier"));
  for (std::size_t i = 0; i < rule.count; ++i)
    if (rule.names[i] == e->text) return i;
  return std::unexpected(source.data_error(unknown_variant(e->text, rule.names, rule.count)));
}

// From a value whose first event was already read (a field's codec).
template <class Source>
Result<TaggedContent> read_tagged_from(Source& source, const Event& e, const TagRule& rule) {
  TaggedContent out;
  if (e.kind == Value::Kind::Object) {
    bool tagged = false;
    out.rest = Value::object();
    auto& members = out.rest.as_object();
    auto s = read_members(source, e, rule.expecting, [&](Source& src, std::string_view key) -> Status {
      if (key != rule.key) {
        members.push_back(Value::Member{std::string(key), Value()});
        return read_next(src, members.back().value);
      }
      // A second tag is the record's own fault: reported at the record's path.
      if (tagged) {
        src.path_pop();
        return std::unexpected(src.data_error(duplicate_field(rule.key)));
      }
      tagged = true;
      auto index = read_tag_name(src, rule);
      if (!index) return std::unexpected(std::move(index.error()));
      out.kind = *index;
      return {};
    });
    if (!s) return std::unexpected(std::move(s.error()));
    if (!tagged) return std::unexpected(source.data_error(missing_field(rule.key)));
    return out;
  }
  if (e.kind == Value::Kind::Array) {
    if (auto s = source.enter(); !s) return std::unexpected(std::move(s.error()));
    auto more = source.next_element(true);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return std::unexpected(source.data_error(missing_field(rule.key)));
    source.path_index(0);
    auto index = read_tag_name(source, rule);
    if (!index) return std::unexpected(std::move(index.error()));
    source.path_pop();
    out.kind = *index;
    out.rest = Value::array();
    auto& elements = out.rest.as_array();
    for (std::size_t i = 1;; ++i) {
      auto next = source.next_element(false);
      if (!next) return std::unexpected(std::move(next.error()));
      if (!*next) return out;
      elements.emplace_back();
      source.path_index(i);
      if (auto s = read_next(source, elements.back()); !s) return std::unexpected(std::move(s.error()));
      source.path_pop();
    }
  }
  return std::unexpected(type_error(source, e, rule.expecting));
}

template <class Source>
Result<TaggedContent> read_tagged(Source& source, const TagRule& rule) {
  auto e = source.next();
  if (!e) return std::unexpected(std::move(e.error()));
  return read_tagged_from(source, *e, rule);
}

}  // namespace ombrel::json
