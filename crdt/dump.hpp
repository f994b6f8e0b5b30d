// A document's content as one line of canonical JSON (object keys sorted),
// for debugging stored content and comparing with a Yjs peer:
//   text  -> the delta: [{"insert":"ab","attributes":{...}}, {"insert":{embed}}]
//   map   -> object; array -> array; nested Y.Text -> {"$text": delta}
//   xml   -> children; XmlElement -> {"element","attrs","children"};
//            XmlText -> {"text": delta}
// Reads the Doc only; same thread rules as read.hpp.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/doc.hpp"

namespace ombrel::crdt {

struct RootSpec {
  std::string name;
  TypeRef kind;  // Text, Map, Array or XmlFragment
};

// "NAME:KIND" with KIND text|map|array|xml (the name may hold colons).
Result<RootSpec> parseRootSpec(std::string_view spec);

// One shared type rendered as above (a nested type, by its own kind).
std::string dumpType(const Type& type);

// The requested roots; with none, every root with its inferred kind.
std::string dumpJson(const Doc& doc, const std::vector<RootSpec>& roots);
// The same text handed to `sink` in pieces as it is written: the memory used
// stays that of the document, however long the text (a text formatted with
// many overlapping ranges repeats every attribute in each of its runs).
void dumpJson(const Doc& doc, const std::vector<RootSpec>& roots, const std::function<void(std::string_view)>& sink);

}  // namespace ombrel::crdt
