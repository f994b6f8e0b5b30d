#include "core/content/board_view.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/content/content_store.hpp"
#include "core/content/testdata/fixtures.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

// The board of the fixture (written by the yjs peer, make-fixtures.mjs),
// read in the area its comments name.
constexpr BoardArea kArea{-50, -50, 1000, 800};

crdt::Doc fixture_board() {
  crdt::Doc doc;
  const db::Bytes state = testing::fixture_state("whiteboard-view");
  EXPECT_TRUE(doc.apply(as_update_text(state)));
  return doc;
}

std::vector<std::string> ids_of(const std::vector<StoredBoardElement>& elements) {
  std::vector<std::string> ids;
  for (const auto& element : elements) ids.push_back(element.id);
  return ids;
}

const StoredBoardElement& element(const std::vector<StoredBoardElement>& elements, std::string_view id) {
  auto it = std::find_if(elements.begin(), elements.end(), [&](const auto& e) { return e.id == id; });
  EXPECT_NE(it, elements.end()) << id;
  return *it;
}

TEST(BoardView, SendsTheElementsNearTheAreaTheEndsOfTheirConnectorsAndNothingItCannotCarry) {
  const auto elements = board_elements_near(fixture_board(), kArea);
  // Out: "far" and "c2" (far away), "cout" (a free connector away), "tb" (a
  // table), "bin" and "bin2" (bytes, in a nested map for the second), "gone"
  // (deleted), "loose" (no map), "nest33" (maps nested one level deeper than
  // "nest32", which is in). In: "d1" far
  // away, as the end of "c1"; "t2" and "card" by the boxes the page reads
  // (a text's first line, a card's default size), "d2" by its points and
  // "d3", without points, by its place; "blank", whose place cannot be told.
  EXPECT_EQ(ids_of(elements), (std::vector<std::string>{"blank", "c1", "card", "cfree", "d1", "d2", "d3", "n1",
                                                        "nest32", "s1", "t1", "t2"}));
}

TEST(BoardView, ReadsFieldsAndRichTextAsThePageSnapshotsThem) {
  const auto elements = board_elements_near(fixture_board(), kArea);
  struct Case {
    std::string_view id;
    std::string_view json;
  };
  const Case cases[] = {
      {"n1",
       R"({"id":"n1","fields":{"color":"#fff3b0","height":120,"opacity":0.5,"type":"note","width":150,"x":10,"y":10,"z":2},)"
       R"("text":[{"name":"paragraph","attributes":{},"children":[{"delta":[{"insert":"Note "}]},)"
       R"({"delta":[{"insert":"grasse","attributes":{"bold":true}}]}]},{"name":"bulletItem","attributes":{"level":1},)"
       R"("children":[{"delta":[{"insert":"puce"}]}]}]})"},
      // Nested shared types as JSON, and JSON values kept as stored; whole numbers as integers, others as they are.
      {"s1",
       R"({"id":"s1","fields":{"height":90,"meta":{"k":1},"shape":"rect","style":{"dash":[4,2],"label":null},"tags":["a",1],)"
       R"("type":"shape","width":140,"x":300,"y":0},"text":[{"name":"paragraph","attributes":{},"children":)"
       R"([{"delta":[{"insert":"Forme"}]}]}]})"},
      // A plain CRDT text and a string: their text.
      {"t1", R"({"id":"t1","fields":{"fontSize":20,"type":"text","width":160,"x":0,"y":200},"text":" Ancien "})"},
      {"t2", R"({"id":"t2","fields":{"fontSize":20,"type":"text","width":100,"x":-120,"y":-70},"text":"deux\nlignes"})"},
      // Any other kind keeps no text of its own.
      {"d1", R"({"id":"d1","fields":{"points":[0,0,10,5],"stroke":"#333","type":"draw","x":5000,"y":5000},"text":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::to_text(element(elements, c.id)), c.json) << c.id;
}

TEST(BoardView, AnAreaAwayFromEverythingSendsOnlyWhatCannotBePlaced) {
  const auto elements = board_elements_near(fixture_board(), {50000, 50000, 10, 10});
  EXPECT_EQ(ids_of(elements), (std::vector<std::string>{"blank"}));
  EXPECT_TRUE(board_elements_near(crdt::Doc(), kArea).empty());
}

class StoredBoardView : public testing::MigratedWorkspace {};

TEST_F(StoredBoardView, ReadsTheStoredLogOfTheBoardItNames) {
  ASSERT_TRUE(db::run(conn(),
                      "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES "
                      "('b', 'whiteboard', 'Banc', 0, 0), ('p', 'page', 'Autre', 0, 0)"));
  const db::Bytes state = testing::fixture_state("whiteboard-view");
  ASSERT_TRUE(app_append_content_update(conn(), "b", state));
  MergedDocuments merged;
  auto stored = stored_board_elements_near(conn(), merged, "b", kArea);
  ASSERT_TRUE(stored) << stored.error().display();
  EXPECT_EQ(ids_of(*stored), ids_of(board_elements_near(fixture_board(), kArea)));
  // An object without content, an unknown id, and an id made to be read as SQL: nothing.
  for (std::string_view id : {"p", "inconnu", "b' OR '1'='1", "b\" OR 1=1 --"}) {
    auto none = stored_board_elements_near(conn(), merged, id, kArea);
    ASSERT_TRUE(none) << id;
    EXPECT_TRUE(none->empty()) << id;
  }
}

}  // namespace
}  // namespace ombrel
