// The one walk over a rich-text document: the children of the XML fragment
// "default", depth first in document order. References, the legacy elements
// of the model refactoring, toggles, wikilinks and the search text all read
// documents through it.
//
// The walk keeps its own stack instead of recursing, so a document nested as
// deep as the CRDT library accepts never exhausts the thread's stack. An
// element is entered before its children and left after them; a nested
// fragment is walked into without either; a text node is handed over whole.
//
// Thread safety: reads a document that no one applies to meanwhile.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/content/content_store.hpp"
#include "core/base/error.hpp"
#include "crdt/doc.hpp"
#include "crdt/store.hpp"

namespace ombrel {

// Decodes one state into a fresh document; `CorruptUpdate` {content id, the
// library's text} when it does not decode or apply.
Result<crdt::Doc> decode_content_state(std::string_view content_id, ContentUpdate state);

class ContentVisitor {
 public:
  virtual ~ContentVisitor() = default;
  // Each returns false to end the walk at once.
  virtual bool enter_element(const crdt::Type& element) { (void)element; return true; }
  virtual bool leave_element(const crdt::Type& element) { (void)element; return true; }
  virtual bool text(const crdt::Type& text) { (void)text; return true; }
};

// Walks the children of `parent` (a fragment or an element).
void walk_children(const crdt::Type& parent, ContentVisitor& visitor);
// Walks the fragment "default"; a document without it is empty.
void walk_default_fragment(const crdt::Doc& doc, ContentVisitor& visitor);

// An attribute of an element as text ("" when absent).
std::string attribute_text(const crdt::Type& element, std::string_view name);

// The plain text of a document and the ids it mentions: a "reference" or
// "objectCardView" element names its target by its "objectId" attribute,
// trimmed; ids come once each, in the order first met (a mention inside a
// mention after its container). Text runs are appended as they stand, and
// every element ends its line.
struct ContentTextAndReferences {
  std::string text;
  std::vector<std::string> references;
};
ContentTextAndReferences content_text_and_references(const crdt::Doc& doc);
Result<ContentTextAndReferences> content_text_and_references(std::string_view object_id, ContentUpdate state);

}  // namespace ombrel
