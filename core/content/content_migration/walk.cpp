/*
 * Decodes a stored state into a document and walks its "default" fragment with an explicit stack,
 * calling a visitor on elements and texts. `content_text_and_references` is one such visitor: it
 * gathers plain text and mentioned ids in a single walk. A callback returning false ends the walk
 * at once, without the pending `leave_element` calls.
 */
#include "core/content/content_migration/walk.hpp"

#include <unordered_set>

#include "core/base/text.hpp"
#include "crdt/read.hpp"

namespace ombrel {

namespace {

bool is_element(const crdt::Type& t) { return t.ref == crdt::TypeRef::XmlElement; }
bool is_text(const crdt::Type& t) { return t.ref == crdt::TypeRef::XmlText || t.ref == crdt::TypeRef::Text; }
bool is_fragment(const crdt::Type& t) { return t.ref == crdt::TypeRef::XmlFragment; }

// The next live child type at or after `item`.
const crdt::Item* live_child(const crdt::Item* item) {
  // Deleted items remain in the sibling chain, so they are stepped over here, as is content that
  // is not a type.
  while (item != nullptr && (item->deleted || item->content.kind != crdt::ContentKind::Type || !item->type()))
    item = item->right;
  return item;
}

}  // namespace

Result<crdt::Doc> decode_content_state(std::string_view content_id, ContentUpdate state) {
  crdt::Doc doc;
  auto applied = doc.apply(as_update_text(state));
  if (!applied) return fail(CoreError::corrupt_update(std::string(content_id), applied.error().message));
  return doc;
}

void walk_children(const crdt::Type& parent, ContentVisitor& visitor) {
  struct Frame {
    const crdt::Type* element;  // left when the frame ends; null for a fragment
    const crdt::Item* next;
  };
  std::vector<Frame> stack;
  stack.push_back({nullptr, live_child(parent.start)});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == nullptr) {
      const crdt::Type* done = top.element;
      stack.pop_back();
      if (done != nullptr && !visitor.leave_element(*done)) return;
      continue;
    }
    const crdt::Type& child = *top.next->type();
    // Advanced before any push: `push_back` may move the frames, after which `top` would dangle.
    top.next = live_child(top.next->right);
    if (is_element(child)) {
      if (!visitor.enter_element(child)) return;
      stack.push_back({&child, live_child(child.start)});
    } else if (is_fragment(child)) {
      // The null element keeps `leave_element` from being called for a fragment, which was never
      // entered.
      stack.push_back({nullptr, live_child(child.start)});
    } else if (is_text(child)) {
      if (!visitor.text(child)) return;
    }
  }
}

void walk_default_fragment(const crdt::Doc& doc, ContentVisitor& visitor) {
  if (const crdt::Type* root = doc.root("default")) walk_children(*root, visitor);
}

std::string attribute_text(const crdt::Type& element, std::string_view name) {
  auto value = crdt::mapGet(element, name);
  if (!value) return {};
  return crdt::valueText(*value);
}

namespace {

class TextAndReferences final : public ContentVisitor {
 public:
  bool enter_element(const crdt::Type& element) override {
    if (element.name == "reference" || element.name == "objectCardView") {
      auto value = crdt::mapGet(element, "objectId");
      if (value) {
        std::string id(trim_unicode_space(crdt::valueText(*value)));
        // `insert` takes a copy of the id, which leaves `id` whole for the move that follows. An
        // id already in `seen_` is dropped, so the first mention fixes its place.
        if (!id.empty() && seen_.insert(id).second) out.references.push_back(std::move(id));
      }
    }
    return true;
  }
  bool leave_element(const crdt::Type&) override {
    // The check on the last character keeps nested ends from piling up: a paragraph "ab" inside a
    // list item gives "ab\n", not "ab\n\n". An empty element at the very start adds nothing.
    if (!out.text.empty() && out.text.back() != '\n') out.text += '\n';
    return true;
  }
  bool text(const crdt::Type& text) override {
    out.text += crdt::plainText(text);
    return true;
  }

  ContentTextAndReferences out;

 private:
  std::unordered_set<std::string> seen_;
};

}  // namespace

ContentTextAndReferences content_text_and_references(const crdt::Doc& doc) {
  TextAndReferences visitor;
  walk_default_fragment(doc, visitor);
  return std::move(visitor.out);
}

Result<ContentTextAndReferences> content_text_and_references(std::string_view object_id, ContentUpdate state) {
  auto doc = decode_content_state(object_id, state);
  if (!doc) return fail(doc.error());
  return content_text_and_references(*doc);
}

}  // namespace ombrel
