// Reading a document's content: what Y.Text.toDelta, Y.Map entries,
// Y.Array items and the XML types give in Yjs, as plain values.
//
// Roots are untyped in an update (Type::root is set and Type::ref means
// nothing), so the reader chooses how it reads one: the rich text of a
// page is arrayItems(*doc.root("default")) read as an XML fragment.
// Nested types carry their own kind in Type::ref (XmlElement: Type::name
// is the tag, mapEntries() the attributes, arrayItems() the children). Every function only reads the Doc the Type belongs to:
// call them while no apply() runs on it. Results are copies.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crdt/any.hpp"
#include "crdt/store.hpp"

namespace ombrel::crdt {

// One value of a map entry, an array slot or a text embed.
struct Value {
  enum class Kind : uint8_t { Any, Type, Binary, Doc } kind = Kind::Any;
  Any any;                   // Any: the value; Binary: bytes in any.string
  const Type* type = nullptr;  // Type: the nested shared type
  std::string guid;          // Doc: the subdocument's guid
};

using Attributes = std::vector<std::pair<std::string, Any>>;  // sorted by name

// A run of text with one set of formatting attributes, or one embed.
struct TextRun {
  std::string text;            // when !embed
  std::optional<Value> embed;  // an embedded value or shared type
  Attributes attributes;
};

struct TextRunView;

// The formatting in force for one run, sorted by name. Kept up to date by
// the reader as it passes format items, so handing it to each run costs
// nothing: a text whose runs each carry thousands of attributes is read in
// time linear in its items and runs (the caller pays for what it visits).
class RunAttributes {
 public:
  struct Entry {
    Any value;
    std::string json;  // the value as writeJson renders it, made once
  };
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // f(name, value, json) in name order.
  template <class F>
  void forEach(F&& f) const {
    for (const auto& [name, e] : entries_) f(name, e.value, std::string_view(e.json));
  }
  Attributes copy() const;

 private:
  friend class TextRunCursor;
  std::map<std::string_view, Entry> entries_;  // names point into the format items
};

// One run as the reader passes it; valid during the call only.
struct TextRunView {
  std::string_view text;       // when !embed
  const Value* embed = nullptr;
  const RunAttributes& attributes;
};

// Y.Text / Y.XmlText content as toDelta() gives it, one run at a time: a
// reader that can stop between runs (the dump renders a nested type held
// by an embed before it goes on).
class TextRunCursor {
 public:
  explicit TextRunCursor(const Type& text) : n_(text.start) {}
  TextRunCursor(const TextRunCursor&) = delete;
  TextRunCursor& operator=(const TextRunCursor&) = delete;
  // The next run, or nullptr after the last; valid until the next call.
  const TextRunView* next();

 private:
  const TextRunView* emit(const Value* embed);

  const Item* n_;
  const Item* pendingEmbed_ = nullptr;  // an embed found right after text
  RunAttributes current_;
  std::string str_;
  std::optional<Value> embed_;
  std::optional<TextRunView> view_;
};

// The same as a loop.
void forEachTextRun(const Type& text, const std::function<void(const TextRunView&)>& f);
// The same collected: each run gets its own copy of its attributes, so this
// costs the total count of run attributes; use forEachTextRun on untrusted
// content that may format many overlapping ranges.
std::vector<TextRun> textRuns(const Type& text);
// The text alone, embeds left out.
std::string plainText(const Type& text);

// Live map entries (Y.Map, XmlElement attributes), sorted by key.
std::vector<std::pair<std::string, Value>> mapEntries(const Type& map);
std::optional<Value> mapGet(const Type& map, std::string_view key);

// Y.Array / XmlFragment / XmlElement children in order.
std::vector<Value> arrayItems(const Type& array);

// An attribute or map value as text: a string gives its characters, any
// other value its JSON rendering (numbers as JavaScript prints them); a
// nested text type gives its text, other shared types their JSON dump.
std::string valueText(const Value& value);

// The kind a root was most likely written as, from its content.
TypeRef inferRootKind(const Type& root);

}  // namespace ombrel::crdt
