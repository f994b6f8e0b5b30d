/*
 * Chooses the elements of a board document that an area needs and turns them into JSON. A first
 * pass measures everything but connectors from the raw fields and keeps the ids that touch;
 * connectors follow, because an attached one depends on the ids kept; a last pass converts what
 * was chosen. Conversion is all or nothing for an element: an empty optional from a nested
 * converter travels up and drops that element, not the others. Pointers into the document are held
 * throughout, so it must not change during a call.
 */
#include "core/content/board_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <utility>

#include "core/content/content_store.hpp"
#include "crdt/read.hpp"

namespace ombrel {

namespace {

// A factor of the font size: a text of the default size 18 counts as 23.4 high.
constexpr double kLineHeight = 1.3;
constexpr double kDefaultFontSize = 18;
constexpr double kDefaultCardWidth = 240;
constexpr double kDefaultCardHeight = 72;

// For these types the "text" key leaves the ordinary fields and goes to StoredBoardElement::text;
// in other types it is a field like the rest.
bool has_rich_text(std::string_view type) { return type == "note" || type == "shape" || type == "text"; }

// An empty result means JSON cannot carry the value, which is not the same as a JSON null. One
// such value anywhere inside an array or object refuses the whole of it.
std::optional<json::Value> json_of_any(const crdt::Any& any) {
  using K = crdt::Any::Kind;
  switch (any.kind) {
    case K::Null: return json::Value();
    case K::Bool: return json::Value(any.boolean);
    case K::Number:
      // NaN and the infinities have no JSON form. The bound in the next test is 2^53: below it a
      // double holds whole numbers exactly and the cast to int64 cannot overflow. So 240.0 goes
      // out as the integer 240, while 0.5 stays a double.
      if (!std::isfinite(any.number)) return std::nullopt;
      // Whole numbers as integers: a board is mostly those, and the reply stays short.
      if (std::trunc(any.number) == any.number && std::abs(any.number) < 9007199254740992.0)
        return json::Value(static_cast<std::int64_t>(any.number));
      return json::Value(any.number);
    case K::String: return json::Value(any.string);
    case K::Array: {
      json::Value::Array out;
      out.reserve(any.array.size());
      for (const auto& entry : any.array) {
        // A null holds the place, so that later entries keep their index: [1, undefined, 3]
        // becomes [1, null, 3]. In an object the key is dropped instead, as no position depends on
        // it.
        if (entry.kind == K::Undefined) {
          out.emplace_back();
          continue;
        }
        auto value = json_of_any(entry);
        if (!value) return std::nullopt;
        out.push_back(std::move(*value));
      }
      return json::Value(std::move(out));
    }
    case K::Object: {
      json::Value out = json::Value::object();
      for (const auto& [key, entry] : any.object) {
        if (entry.kind == K::Undefined) continue;
        auto value = json_of_any(entry);
        if (!value) return std::nullopt;
        out.push_member(key, std::move(*value));
      }
      return out;
    }
    case K::Undefined:
    case K::BigInt:
    case K::Bytes: return std::nullopt;
  }
  return std::nullopt;
}

// A map entry's current value as mapEntries and mapGet give it, a plain
// value read in place: they copy it, and a board's elements are read whole,
// strokes with all their points, so copies cost more than the rest of the read.
// Exactly one of `plain` and `other` is set.
struct EntryRef {
  // Points into the item's own content, so it is valid only as long as the document is unchanged.
  const crdt::Any* plain = nullptr;
  std::optional<crdt::Value> other;
};

std::optional<EntryRef> entry_of(const crdt::Type& map, const std::string& key, const crdt::Item& item) {
  if (item.deleted) return std::nullopt;
  // When an item's content holds several values, the last one is the current value.
  if (item.content.kind == crdt::ContentKind::Any && !item.content.values().empty())
    return EntryRef{&item.content.values().back(), std::nullopt};
  auto value = crdt::mapGet(map, key);
  if (!value) return std::nullopt;
  return EntryRef{nullptr, std::move(value)};
}

std::optional<EntryRef> entry_at(const crdt::Type& map, std::string_view key) {
  auto it = map.map.find(key);
  if (it == map.map.end()) return std::nullopt;
  return entry_of(map, it->first, *it->second);
}

// The entry's plain value; null for a shared type, bytes or a subdocument.
const crdt::Any* plain_of(const EntryRef& entry) {
  if (entry.plain != nullptr) return entry.plain;
  // This pointer reaches into the EntryRef itself, so a caller keeps the entry in a variable while
  // using the result, as number_at and text_at do.
  return entry.other->kind == crdt::Value::Kind::Any ? &entry.other->any : nullptr;
}

// f(key, entry) for each current entry, in key order as mapEntries lists
// them, until f answers false; false then.
template <class F>
bool every_entry(const crdt::Type& map, F&& f) {
  // A deleted key yields no entry and is passed over without calling f, so it cannot end the walk.
  for (const auto& [key, item] : map.map)
    if (auto entry = entry_of(map, key, *item); entry && !f(key, *entry)) return false;
  return true;
}

// Declared ahead because json_of_entry and json_of_value call each other for nested maps.
std::optional<json::Value> json_of_value(const crdt::Value& value, int depth);

std::optional<json::Value> json_of_entry(const EntryRef& entry, int depth) {
  return entry.plain != nullptr ? json_of_any(*entry.plain) : json_of_value(*entry.other, depth);
}

// A field as the page's snapshot reads it: nested maps and arrays as JSON.
std::optional<json::Value> json_of_value(const crdt::Value& value, int depth) {
  if (value.kind == crdt::Value::Kind::Any) return json_of_any(value.any);
  // A field starts at depth 0 and each nested map or array adds 1, so depth 32 is still read and
  // 33 is refused. The limit also bounds the recursion on deeply nested content.
  if (value.kind != crdt::Value::Kind::Type || value.type == nullptr || depth > kMaxStoredNodeDepth)
    return std::nullopt;
  const crdt::Type& type = *value.type;
  if (type.ref == crdt::TypeRef::Map) {
    json::Value out = json::Value::object();
    // Answering false stops the walk at the first field that cannot be sent; the partly filled
    // object is then discarded.
    const bool whole = every_entry(type, [&](const std::string& key, const EntryRef& entry) {
      auto field = json_of_entry(entry, depth + 1);
      if (field) out.push_member(key, std::move(*field));
      return field.has_value();
    });
    if (!whole) return std::nullopt;
    return out;
  }
  if (type.ref == crdt::TypeRef::Array) {
    json::Value::Array out;
    for (const auto& entry : crdt::arrayItems(type)) {
      auto item = json_of_value(entry, depth + 1);
      if (!item) return std::nullopt;
      out.push_back(std::move(*item));
    }
    return json::Value(std::move(out));
  }
  // A shared type other than a map or array, such as a text under an ordinary field, refuses the
  // element.
  return std::nullopt;
}

std::optional<json::Value> text_node(const crdt::Type& text) {
  json::Value::Array delta;
  // The callbacks return nothing and cannot stop the iteration, so this flag turns the remaining
  // runs into no-ops. The run in which it is set is still added to delta, but the check after the
  // loop discards everything.
  bool refused = false;
  crdt::forEachTextRun(text, [&](const crdt::TextRunView& run) {
    // The page reads the text of runs alone; an embed adds nothing to a line.
    if (run.embed != nullptr || refused) return;
    json::Value attributes = json::Value::object();
    run.attributes.forEach([&](std::string_view name, const crdt::Any& value, std::string_view) {
      auto attribute = json_of_any(value);
      if (!attribute) {
        refused = true;
        return;
      }
      attributes.push_member(std::string(name), std::move(*attribute));
    });
    json::Value entry = json::Value::object();
    entry.push_member("insert", json::Value(std::string(run.text)));
    if (!attributes.as_object().empty()) entry.push_member("attributes", std::move(attributes));
    delta.push_back(std::move(entry));
  });
  if (refused) return std::nullopt;
  json::Value node = json::Value::object();
  node.push_member("delta", json::Value(std::move(delta)));
  return node;
}

// The XML children of a fragment or element, as stored nodes; none when one
// of them cannot be sent.
std::optional<json::Value> xml_nodes(const crdt::Type& parent, int depth) {
  if (depth > kMaxStoredNodeDepth) return std::nullopt;
  json::Value::Array nodes;
  for (const auto& child : crdt::arrayItems(parent)) {
    // Children that are not shared types are skipped, not refused, and so are types other than XML
    // text and elements. An attribute that is no plain value is skipped too, but a plain one that
    // JSON cannot carry refuses the whole tree.
    if (child.kind != crdt::Value::Kind::Type || child.type == nullptr) continue;
    const crdt::Type& type = *child.type;
    if (type.ref == crdt::TypeRef::XmlText) {
      auto node = text_node(type);
      if (!node) return std::nullopt;
      nodes.push_back(std::move(*node));
    } else if (type.ref == crdt::TypeRef::XmlElement) {
      json::Value attributes = json::Value::object();
      for (const auto& [key, entry] : crdt::mapEntries(type)) {
        if (entry.kind != crdt::Value::Kind::Any) continue;
        auto attribute = json_of_any(entry.any);
        if (!attribute) return std::nullopt;
        attributes.push_member(key, std::move(*attribute));
      }
      auto children = xml_nodes(type, depth + 1);
      if (!children) return std::nullopt;
      json::Value node = json::Value::object();
      node.push_member("name", json::Value(type.name));
      node.push_member("attributes", std::move(attributes));
      node.push_member("children", std::move(*children));
      nodes.push_back(std::move(node));
    }
  }
  return json::Value(std::move(nodes));
}

// Three outcomes: an empty optional when the content cannot be sent, a JSON null when there is no
// readable text, otherwise a string or an array of nodes. An XML element stored as the text gives
// its children, not itself.
std::optional<json::Value> rich_text_of(const crdt::Value& value) {
  if (value.kind == crdt::Value::Kind::Any)
    return value.any.kind == crdt::Any::Kind::String ? std::optional(json::Value(value.any.string)) : json::Value();
  if (value.kind != crdt::Value::Kind::Type || value.type == nullptr) return json::Value();
  const crdt::Type& type = *value.type;
  if (type.ref == crdt::TypeRef::XmlFragment || type.ref == crdt::TypeRef::XmlElement) return xml_nodes(type, 0);
  if (type.ref == crdt::TypeRef::Text) return json::Value(crdt::plainText(type));
  return json::Value();
}

struct Box {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The number may still be NaN or infinite; callers pass it through finite_or or leave it for
// touches to judge.
std::optional<double> number_at(const crdt::Type& map, std::string_view key) {
  auto entry = entry_at(map, key);
  const crdt::Any* value = entry ? plain_of(*entry) : nullptr;
  if (value == nullptr || value->kind != crdt::Any::Kind::Number) return std::nullopt;
  return value->number;
}

// A missing field and one that is not a string both read as empty, so a connector without "from"
// counts as unattached there.
std::string text_at(const crdt::Type& map, std::string_view key) {
  auto entry = entry_at(map, key);
  const crdt::Any* value = entry ? plain_of(*entry) : nullptr;
  if (value == nullptr || value->kind != crdt::Any::Kind::String) return {};
  return value->string;
}

double finite_or(std::optional<double> value, double fallback) {
  return value && std::isfinite(*value) ? *value : fallback;
}

// The stored box of a body, as the page reads it; none when it cannot tell.
std::optional<Box> body_box(const crdt::Type& map, std::string_view type) {
  auto x = number_at(map, "x");
  auto y = number_at(map, "y");
  if (type == "draw") {
    // The reversed infinities let the first point set all four bounds.
    double min_x = std::numeric_limits<double>::infinity();
    double min_y = min_x;
    double max_x = -min_x;
    double max_y = -min_x;
    bool any = false;
    auto entry = entry_at(map, "points");
    if (const crdt::Any* points = entry ? plain_of(*entry) : nullptr;
        points != nullptr && points->kind == crdt::Any::Kind::Array) {
      const auto& list = points->array;
      // Points lie flat as x, y pairs, and an odd last number is ignored. They are relative to the
      // stroke's place: [0, 0, 10, 5] at x 100, y 50 gives a box at (100, 50), 10 wide and 5 high.
      for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
        if (list[i].kind != crdt::Any::Kind::Number || list[i + 1].kind != crdt::Any::Kind::Number) return std::nullopt;
        min_x = std::min(min_x, list[i].number);
        max_x = std::max(max_x, list[i].number);
        min_y = std::min(min_y, list[i + 1].number);
        max_y = std::max(max_y, list[i + 1].number);
        any = true;
      }
    }
    const double left = finite_or(x, 0);
    const double top = finite_or(y, 0);
    // A stroke without points still gets a 1 by 1 box at its place, which defaults to 0, 0; other
    // types without a place get no box.
    if (!any) return Box{left, top, 1, 1};
    return Box{left + min_x, top + min_y, max_x - min_x, max_y - min_y};
  }
  if (!x || !y) return std::nullopt;
  // A type not named below keeps a size of 0 and is tested as a single point.
  Box box{*x, *y, 0, 0};
  if (type == "text") {
    // A missing width becomes NaN, which touches takes as touching, so the element is sent rather
    // than lost. The same holds for both sizes of shapes, images and the like.
    box.width = number_at(map, "width").value_or(std::numeric_limits<double>::quiet_NaN());
    box.height = kLineHeight * finite_or(number_at(map, "fontSize"), kDefaultFontSize);
  } else if (type == "card") {
    auto width = number_at(map, "width");
    auto height = number_at(map, "height");
    // Zero, negative and non-finite sizes count as unset: a width of -5 becomes 240.
    box.width = width && std::isfinite(*width) && *width > 0 ? *width : kDefaultCardWidth;
    box.height = height && std::isfinite(*height) && *height > 0 ? *height : kDefaultCardHeight;
  } else if (type == "shape" || type == "note" || type == "image" || type == "video" || type == "frame" ||
             type == "table") {
    box.width = number_at(map, "width").value_or(std::numeric_limits<double>::quiet_NaN());
    box.height = number_at(map, "height").value_or(std::numeric_limits<double>::quiet_NaN());
  }
  return box;
}

// The ends may lie in any order: from (10, 0) to (4, 8) the box starts at (4, 0) and is 6 by 8. A
// missing coordinate counts as 0, so there is always a box.
std::optional<Box> connector_box(const crdt::Type& map) {
  const double x1 = finite_or(number_at(map, "x1"), 0);
  const double y1 = finite_or(number_at(map, "y1"), 0);
  const double x2 = finite_or(number_at(map, "x2"), 0);
  const double y2 = finite_or(number_at(map, "y2"), 0);
  return Box{std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1)};
}

// A box that is not finite cannot be placed: taken as touching, as the page does.
bool touches(const std::optional<Box>& box, const BoardArea& area) {
  if (!box) return true;
  const Box& b = *box;
  if (!std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(b.width) || !std::isfinite(b.height)) return true;
  // Edges count: with an area from 0 to 100, a box starting at x = 100 still touches.
  return b.x <= area.x + area.width && b.x + b.width >= area.x && b.y <= area.y + area.height &&
         b.y + b.height >= area.y;
}

std::optional<StoredBoardElement> element_of(const std::string& id, const crdt::Type& map) {
  const std::string type = text_at(map, "type");
  const bool rich = has_rich_text(type);
  // body_box does measure tables, so a connector attached to one in the area is sent even though
  // the table is not.
  if (type == "table") return std::nullopt;
  StoredBoardElement element{id, json::Value::object(), std::nullopt};
  const bool whole = every_entry(map, [&](const std::string& key, const EntryRef& entry) {
    if (rich && key == "text") {
      auto text = entry.plain != nullptr ? rich_text_of(crdt::Value{crdt::Value::Kind::Any, *entry.plain, nullptr, {}})
                                         : rich_text_of(*entry.other);
      if (text) element.text = std::move(*text);
      return text.has_value();
    }
    // An undefined field is left out; handed to json_of_entry it would refuse the whole element.
    if (const crdt::Any* plain = plain_of(entry); plain != nullptr && plain->kind == crdt::Any::Kind::Undefined)
      return true;
    auto field = json_of_entry(entry, 0);
    if (field) element.fields.push_member(key, std::move(*field));
    return field.has_value();
  });
  if (!whole) return std::nullopt;
  // A JSON null marks a note, shape or text that has no text entry; for other types the optional
  // stays empty.
  if (rich && !element.text) element.text = json::Value();
  return element;
}

}  // namespace

std::vector<StoredBoardElement> board_elements_near(const crdt::Doc& doc, const BoardArea& area) {
  const crdt::Type* elements = doc.root("elements");
  if (elements == nullptr) return {};
  struct Connector {
    const std::string* id;
    std::string from;
    std::string to;
    const crdt::Type* map;
  };
  // Owns the ids that sent and the connectors refer to, so it must be complete before the passes
  // below: a later insertion could move the strings. Its order, by key, is also the order of the
  // result.
  std::vector<std::pair<std::string, const crdt::Type*>> maps;
  for (auto& [id, value] : crdt::mapEntries(*elements))
    if (value.kind == crdt::Value::Kind::Type && value.type != nullptr && value.type->ref == crdt::TypeRef::Map)
      maps.emplace_back(id, value.type);
  std::set<std::string_view> sent;
  std::vector<Connector> connectors;
  for (const auto& [id, map] : maps) {
    const std::string type = text_at(*map, "type");
    if (type == "connector") {
      connectors.push_back({&id, text_at(*map, "from"), text_at(*map, "to"), map});
      continue;
    }
    if (touches(body_box(*map, type), area)) sent.insert(id);
  }
  // Kept apart from sent so that an end added for its route pulls in nothing further. With A in
  // the area, B and C outside and connectors A-B and B-C, the result has A, B and A-B, but not
  // B-C.
  std::set<std::string_view> ends;
  for (const auto& connector : connectors) {
    const bool free = connector.from.empty() && connector.to.empty();
    const bool shown = free ? touches(connector_box(*connector.map), area)
                            : sent.contains(connector.from) || sent.contains(connector.to);
    if (!shown) continue;
    sent.insert(*connector.id);
    // Its route is drawn from both ends' boxes.
    for (const std::string* end : {&connector.from, &connector.to})
      if (!end->empty()) ends.insert(*end);
  }
  std::vector<StoredBoardElement> out;
  for (const auto& [id, map] : maps) {
    // Walking maps once gives an id found in both sets a single time, and an end naming no
    // existing element matches nothing.
    if (!sent.contains(id) && !ends.contains(id)) continue;
    if (auto element = element_of(id, *map)) out.push_back(std::move(*element));
  }
  return out;
}

Result<std::vector<StoredBoardElement>> stored_board_elements_near(db::Connection& conn, MergedDocuments& merged,
                                                                   std::string_view board_id,
                                                                   const BoardArea& area) {
  auto doc = merged.document(conn, board_id);
  if (!doc) return fail(doc.error());
  if (*doc == nullptr) return std::vector<StoredBoardElement>{};
  // The elements hold their own strings and JSON values, so the result does not depend on how long
  // merged keeps the document.
  return board_elements_near(**doc, area);
}

}  // namespace ombrel
