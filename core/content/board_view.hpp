// A board's stored elements in or near an area, as plain fields: what the
// page draws a board's first frame from before its live document has come
// from the room and been decoded. Read from the stored log of the board
// (`object_content_updates`), whatever the room holds since.
//
// An element is sent when its stored box touches the area (a box it cannot
// tell is taken as touching), a connector when one of its ends is sent (or,
// with no end, when its own box touches), and the ends of every connector
// sent so that its route can be drawn. The boxes are the page's stored ones:
// place and size, one line of a text, a stroke's points, a card's size,
// rotation left out.
//
// Each element comes with its fields as the page's snapshot reads them
// (nested maps and arrays as JSON), and for a note, shape or text its rich
// text as the stored XML nodes: a text node as its runs
// {"delta": [{"insert", "attributes" unless none}]}, an element as {"name",
// "attributes", "children"}; a plain CRDT text or a string as its text. An
// element holding anything else (a table, bytes, a subdocument, a number
// JSON cannot carry, nodes nested deeper than kMaxStoredNodeDepth) is left
// out: the live document brings it.
//
// Thread safety: on the caller's connection, used by one thread; the Doc
// reader only reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/content/content_store.hpp"
#include "core/db/db.hpp"
#include "crdt/doc.hpp"
#include "json/record.hpp"
#include "json/value.hpp"

namespace ombrel {

struct BoardArea {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};
constexpr auto describe(std::type_identity<BoardArea>) {
  using json::field;
  using T = BoardArea;
  return json::record("BoardArea", field("x", &T::x), field("y", &T::y), field("width", &T::width),
                      field("height", &T::height));
}

struct StoredBoardElement {
  std::string id;
  json::Value fields;               // an object: every field but a rich text
  std::optional<json::Value> text;  // a note's, shape's or text's: its nodes, or a string
};
constexpr auto describe(std::type_identity<StoredBoardElement>) {
  using json::field;
  using T = StoredBoardElement;
  return json::record("StoredBoardElement", field("id", &T::id), field("fields", &T::fields),
                      field("text", &T::text));
}

inline constexpr int kMaxStoredNodeDepth = 32;

// Sorted by id.
std::vector<StoredBoardElement> board_elements_near(const crdt::Doc& doc, const BoardArea& area);

// None for an object without stored content (or no object of that id). The
// board's document comes from `merged`, kept there when it was merged from
// the same rows before (content_store.hpp).
Result<std::vector<StoredBoardElement>> stored_board_elements_near(db::Connection& conn, MergedDocuments& merged,
                                                                   std::string_view board_id,
                                                                   const BoardArea& area);

}  // namespace ombrel
