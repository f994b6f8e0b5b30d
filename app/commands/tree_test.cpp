// Sidebar tree commands through the dispatcher on a remote workspace.
#include "app/commands/tree.hpp"

#include <gtest/gtest.h>

#include "app/testing/model_session.hpp"

namespace ombrel::app {
namespace {

using testing::ModelSession;
using Rows = std::vector<std::string>;

// An object's placement: its picture, then the entry.
Rows placement(const std::string& id) {
  // Every placement keeps one order: the object, then its local definitions, then its values, and
  // the tree entry last. o-b gives four rows, the others three.
  Rows out{"upsert_object:" + id};
  if (id == "o-b") out.push_back("upsert_property_definition:l-1");  // its local definition
  out.push_back("set_property_values:" + id);
  out.push_back("set_tree_placement:" + id);
  return out;
}
Rows joined_rows(std::initializer_list<Rows> parts) {
  Rows out;
  // Keeps the order of the parts, since a reorder reports its entries in list order: o-c, o-a, o-b
  // give 3 + 3 + 4 = 10 rows.
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(TreeCommands, ReportWhatTheyChange) {
  // A created object gets its id at run time, so those two cases expect bare command names and
  // carry a final true. An unknown id in a reorder ("nope") is skipped without failing the rest,
  // and o-x, which has no entry, still reports its removal.
  testing::expect_reports({
      {"list_tree_entries", "{}", {}},
      {"create_whiteboard", R"({"name":"W","parentEntryId":null,"createdBy":"p"})",
       {"upsert_object", "set_property_values", "set_tree_placement"}, true},
      {"create_unplaced_whiteboard", R"({"name":"W"})", {"upsert_object", "set_property_values"}, true},
      {"place_object_in_tree", R"({"objectId":"o-x","parentEntryId":"o-a","position":null})", placement("o-x")},
      {"reorder_tree_entries", R"({"orderedIds":["o-c","o-a","o-b"]})",
       joined_rows({placement("o-c"), placement("o-a"), placement("o-b")})},
      {"reorder_tree_entries", R"({"orderedIds":["o-c","nope","o-a"]})", joined_rows({placement("o-c"), placement("o-a")})},
      {"move_tree_entry", R"({"id":"o-b","parentEntryId":"o-a"})", placement("o-b")},
      {"remove_object_from_tree", R"({"objectId":"o-a"})", {"remove_tree_placement:o-a"}},
      {"remove_object_from_tree", R"({"objectId":"o-x"})", {"remove_tree_placement:o-x"}},
  });
}

TEST(TreeCommands, RefusalsReportNothing) {
  // o-x exists but has no entry, so it can be placed but not moved. o-d is a child of o-a, so
  // moving o-a under it would close a cycle. The last two cases fail on argument types: position
  // takes an integer, not 2.5, and orderedIds takes strings.
  testing::expect_refusals({
      {"move_tree_entry", R"({"id":"o-x","parentEntryId":null})", "entrée d'arbre introuvable"},
      {"move_tree_entry", R"({"id":"o-a","parentEntryId":"o-d"})",
       "Un élément ne peut pas être rangé sous l'un de ses propres enfants."},
      {"move_tree_entry", R"({"id":"o-a","parentEntryId":"o-a"})", "Un élément ne peut pas être rangé sous lui-même."},
      {"place_object_in_tree", R"({"objectId":"o-x","parentEntryId":"gone"})",
       "L'emplacement de destination n'est plus dans l'arbre."},
      {"place_object_in_tree", R"({"objectId":"ghost"})", "Cet objet n'existe pas ou se trouve dans la corbeille."},
      {"place_object_in_tree", R"({"objectId":"ghost","parentEntryId":"o-a","position":1})",
       "Cet objet n'existe pas ou se trouve dans la corbeille."},
      {"create_whiteboard", R"({"name":"W","parentEntryId":"wb"})",
       "Un whiteboard ne peut pas contenir d'autres éléments."},
      {"place_object_in_tree", R"({"objectId":"o-x","position":2.5})", ""},
      {"reorder_tree_entries", R"({"orderedIds":[1]})", ""},
  });
}

TEST(TreeCommands, TheListingIsOneRowPerEntryWithAnObject) {
  ModelSession s;
  // Gives o-b an icon, so that the checks below cover both a set icon and a null one (o-d).
  ASSERT_TRUE(db::run(s.conn(), "UPDATE objects SET icon = 'i' WHERE id = 'o-b'"));
  ASSERT_TRUE(db::run(s.conn(), "PRAGMA foreign_keys = OFF"));
  ASSERT_TRUE(db::run(s.conn(), "INSERT INTO tree_entries (id, entry_kind, parent_entry_id, position) "
                                "VALUES ('orphan', 'object', NULL, 9)"));
  auto listed = json::from_text<std::vector<TreeListEntry>>(s.ok("list_tree_entries", "{}"));
  ASSERT_TRUE(listed);
  Rows ids;
  for (const auto& e : *listed) ids.push_back(e.id);
  // The root level comes first by position, then the children: o-d follows wb rather than its
  // parent o-a. The orphan, a root entry at position 9, would stand between those two if entries
  // without an object were listed.
  EXPECT_EQ(ids, (Rows{"o-a", "o-b", "o-c", "wb", "o-d"}));
  EXPECT_EQ((*listed)[1], (TreeListEntry{"o-b", "object", std::nullopt, 1, "nom o-b", "i", "page", false}));
  EXPECT_EQ((*listed)[4].parent_entry_id, "o-a");
  // Pins the JSON a client reads: keys in the order describe() gives them, and an absent optional
  // written as null, not left out.
  EXPECT_EQ(json::to_text((*listed)[4]),
            R"({"id":"o-d","entry_kind":"object","parent_entry_id":"o-a","position":0,"name":"nom o-d","icon":null,)"
            R"("object_type_id":"page","is_template":false})");
}

TEST(TreeCommands, EdgeCases) {
  // One session serves the whole test, so each step sees the writes of those before it; moving a
  // step can change the positions and parents expected later.
  ModelSession s;
  // A new whiteboard at the root goes after the last root entry.
  auto made = json::from_text<TreeListEntry>(s.ok("create_whiteboard", R"({"name":"W","parentEntryId":null})"));
  ASSERT_TRUE(made);
  // Four entries already stand at the root, counted from 0, so the next position is 4.
  EXPECT_EQ(made->position, 4);
  EXPECT_EQ(made->object_type_id, "whiteboard");
  // An unplaced whiteboard is not listed.
  auto unplaced = json::from_text<Object>(s.ok("create_unplaced_whiteboard", R"({"name":"U","createdBy":"p"})"));
  ASSERT_TRUE(unplaced);
  EXPECT_EQ(unplaced->created_by, "p");
  // An entry carries the id of its object, so looking up the object's id is enough to show that it
  // has none.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM tree_entries WHERE id = ?1", {unplaced->id}), 0);
  // Both are found by their names.
  for (auto [id, name] : {std::pair{made->id, "W"}, std::pair{unplaced->id, "U"}})
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM search_index WHERE object_id = ?1 AND instr(indexed_text, ?2) > 0",
                      {id, name}),
              1)
        << name;
  // c, a, b take 0, 1, 2.
  s.ok("reorder_tree_entries", R"({"orderedIds":["o-c","o-a","o-b"]})");
  EXPECT_EQ(s.count("SELECT position FROM tree_entries WHERE id = 'o-c'"), 0);
  EXPECT_EQ(s.count("SELECT position FROM tree_entries WHERE id = 'o-a'"), 1);
  EXPECT_EQ(s.count("SELECT position FROM tree_entries WHERE id = 'o-b'"), 2);
  // The children of a removed entry take its place; the object stays.
  s.ok("remove_object_from_tree", R"({"objectId":"o-a"})");
  // o-a stood at the root, so its child o-d inherits a null parent.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM tree_entries WHERE id = 'o-d' AND parent_entry_id IS NULL"), 1);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE id = 'o-a'"), 1);
  // The written entry is the answer.
  EXPECT_EQ(s.ok("place_object_in_tree", R"({"objectId":"o-x","parentEntryId":"o-b","position":3})"),
            R"({"id":"o-x","entry_kind":"object","parent_entry_id":"o-b","position":3})");
}

TEST(TreeCommands, WithoutAnOpenWorkspaceEveryCommandRefuses) {
  testing::AppFixture fx;
  for (auto name : {"list_tree_entries", "create_whiteboard", "create_unplaced_whiteboard", "place_object_in_tree",
                    "reorder_tree_entries", "move_tree_entry", "remove_object_from_tree"}) {
    // One set of arguments serves all the commands: it holds the keys they require, so that the
    // refusal comes from the workspace and not from a missing argument.
    auto answer = fx.call(name, R"({"id":"o","name":"n","objectId":"o","orderedIds":[]})");
    // The body is JSON, so the expected message is encoded as a JSON string before the comparison.
    EXPECT_EQ(answer.body, json::to_text(std::string(kNoWorkspaceOpen))) << name;
  }
}

}  // namespace
}  // namespace ombrel::app
