/*
 * Lists and replaces the byte-array states of a parsed trash snapshot. Reading and rewriting share
 * one traversal and one test of what a slot is, so an index from the list names the same node at
 * rewrite as long as the tree has not changed in between.
 */
#include "core/content/content_migration/trash_slots.hpp"

#include <string>

namespace ombrel {

namespace {

// The last member of that key: the one a reader of the text keeps.
const json::Value* member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto& members = object.as_object();
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->key == key) return &it->value;
  return nullptr;
}

json::Value* member(json::Value& object, std::string_view key) {
  // The cast only takes off the const added on this line; the caller's value is mutable.
  return const_cast<json::Value*>(member(static_cast<const json::Value&>(object), key));
}

bool text_member_is(const json::Value& node, std::string_view object_key, std::string_view key) {
  const json::Value* inner = member(node, object_key);
  if (inner == nullptr) return false;
  const json::Value* value = member(*inner, key);
  return value != nullptr && value->is_string() && value->as_string() == "whiteboard";
}

// The key that makes the node a slot, or null.
const char* slot_key(const json::Value& node) {
  if (!node.is_object() || trash_node_is_whiteboard(node)) return nullptr;
  // The array check decides, not the key's presence: a null "content_state" falls through to
  // "yjs_state", while an empty array still makes a slot.
  if (const json::Value* v = member(node, "content_state"); v != nullptr && v->is_array()) return "content_state";
  if (const json::Value* v = member(node, "yjs_state"); v != nullptr && v->is_array()) return "yjs_state";
  return nullptr;
}

db::Bytes bytes_of(const json::Value& array) {
  db::Bytes out;
  out.reserve(array.as_array().size());
  // The output can be shorter than the array: [1, 300, "x", 2] gives the bytes 1, 44, 2.
  for (const auto& element : array.as_array())
    if (element.kind() == json::Value::Kind::UInt) out.push_back(static_cast<std::uint8_t>(element.as_uint() % 256));
  return out;
}

// Visits the nodes in slot order with an explicit stack; `visit` returns
// false to stop.
template <class Node, class Visit>
void for_each_node(Node& root, Visit&& visit) {
  std::vector<Node*> stack{&root};
  while (!stack.empty()) {
    Node* node = stack.back();
    stack.pop_back();
    if (!visit(*node)) return;
    auto* children = member(*node, "children");
    if (children == nullptr || !children->is_array()) continue;
    auto& list = children->as_array();
    // Pushed in reverse so that the first child is popped first: with children A and B, A and its
    // whole subtree are visited before B.
    for (auto it = list.rbegin(); it != list.rend(); ++it) stack.push_back(&*it);
  }
}

}  // namespace

std::string_view trash_snapshot_unreadable_item() { return "trash_snapshot_unreadable"; }

bool trash_node_is_whiteboard(const json::Value& node) {
  return text_member_is(node, "entry", "entry_kind") || text_member_is(node, "node", "type") ||
         text_member_is(node, "object", "object_type_id");
}

std::vector<db::Bytes> trash_snapshot_slots(const json::Value& snapshot) {
  std::vector<db::Bytes> slots;
  for_each_node(snapshot, [&](const json::Value& node) {
    if (const char* key = slot_key(node)) slots.push_back(bytes_of(*member(node, key)));
    return true;
  });
  return slots;
}

bool rewrite_trash_snapshot_slot(json::Value& snapshot, std::uint64_t slot, const db::Bytes& bytes) {
  std::uint64_t counter = 0;
  bool found = false;
  for_each_node(snapshot, [&](json::Value& node) {
    const char* key = slot_key(node);
    if (key == nullptr) return true;
    // The counter moves only on slots. For slot 2, the first two slots raise it to 2 and the third
    // one matches.
    if (counter++ != slot) return true;
    json::Value::Array array;
    array.reserve(bytes.size());
    for (std::uint8_t b : bytes) array.emplace_back(static_cast<std::uint64_t>(b));
    *member(node, key) = json::Value(std::move(array));
    found = true;
    return false;
  });
  return found;
}

}  // namespace ombrel
