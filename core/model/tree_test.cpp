/*
 * Exercises the tree functions against a database: the refusals of the validation, the bound on
 * its walk, placing, moving, renumbering, and removing an entry whose children take its place.
 * Entries are usually made through the fixture, which creates an object and places it in one call.
 * States that the functions refuse to produce, such as a cycle or an entry without an object, are
 * written with direct SQL. Expected positions are spelled out, since gaps, duplicates and
 * saturation at the top of the range are part of the behavior.
 */
#include "core/model/tree.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/testing/object_model.hpp"

namespace ombrel {
namespace {


// Adds two shortcuts to the object fixture: one creates and places an object and returns the id
// that object and entry share, the other lists the direct children of a parent as pairs of id and
// position.
class TreeTest : public testing::ObjectModel {
 protected:
  // An object placed under `parent` (the root when empty) at `position`.
  std::string placed(std::string_view name, std::optional<std::string> parent = {},
                     std::optional<std::int64_t> position = {}, std::string_view type = "page") {
    auto o = object(type, name);
    auto entry = place_tree_entry(conn(), o.id, kObjectEntryKind, parent, position);
    EXPECT_TRUE(entry) << entry.error().display();
    return o.id;
  }
  // "id@parent:position" for every entry, in the tree's listing order.
  std::vector<std::pair<std::string, std::int64_t>> children(const std::optional<std::string>& parent) {
    auto list = list_child_tree_entries(conn(), parent);
    EXPECT_TRUE(list);
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const auto& e : *list) out.emplace_back(e.id, e.position);
    return out;
  }
};

// Builds the chain a, child, grandchild so that both a direct child and a deeper descendant are
// tried as the new parent, then checks accepted moves with the same table.
TEST_F(TreeTest, ValidationRefusesWithItsFourSentences) {
  const auto a = placed("a");
  const auto child = placed("child", a);
  const auto grandchild = placed("grandchild", child);
  const auto board = placed("board", std::nullopt, std::nullopt, "whiteboard");
  // Has an object but no entry, so it reaches the refusal for a parent that is not in the tree.
  const auto unplaced = object("page", "unplaced").id;
  struct Case {
    std::string entry;
    std::optional<std::string> parent;
    std::optional<std::string_view> refusal;
  };
  for (const Case& c :
       {Case{a, a, tree_sentence::kUnderItself}, Case{a, grandchild, tree_sentence::kUnderDescendant},
        Case{a, child, tree_sentence::kUnderDescendant}, Case{a, unplaced, tree_sentence::kParentGone},
        Case{a, board, tree_sentence::kUnderWhiteboard}, Case{a, std::nullopt, std::nullopt},
        Case{"no-such-entry", std::nullopt, std::nullopt}, Case{board, a, std::nullopt},
        Case{grandchild, a, std::nullopt}}) {
    auto verdict = validate_tree_move(conn(), c.entry, c.parent);
    if (c.refusal) {
      ASSERT_FALSE(verdict) << c.entry;
      // Both the kind and the exact sentence are checked, because the sentence is shown as it
      // stands.
      EXPECT_TRUE(verdict.error().get<CoreError::Rule>());
      EXPECT_EQ(verdict.error().display(), *c.refusal);
    } else {
      EXPECT_TRUE(verdict) << verdict.error().display();
    }
  }
}

TEST_F(TreeTest, TheWalkEndsOnACycleInDamagedData) {
  const auto x = placed("x");
  const auto y = placed("y", x);
  // Damage: x below y makes a cycle the validation must not loop on.
  ASSERT_TRUE(db::execute(conn(), "UPDATE tree_entries SET parent_entry_id = ?1 WHERE id = ?2", {y, x}));
  // From y the walk goes to x, back to y and so on without meeting this entry, so it is the step
  // limit that ends it, with an acceptance.
  const auto other = object("page", "other").id;
  EXPECT_TRUE(validate_tree_move(conn(), other, y));
  auto descendants = list_tree_descendants(conn(), x);
  ASSERT_TRUE(descendants);
  // The listing must also stop on the cycle and give x and y once each.
  EXPECT_EQ(descendants->size(), 2u);
}

TEST_F(TreeTest, AncestorsBeyondTheWalkLimitAreAccepted) {
  // A chain deeper than the bound: the entry at its top is not seen.
  std::string top = "e0";
  ASSERT_TRUE(db::execute(conn(),
                          "INSERT INTO tree_entries (id, entry_kind, parent_entry_id, position) "
                          "VALUES ('e0', 'object', NULL, 0)"));
  // Generates 1 to 10001 and hangs each entry under the previous one, giving a single chain from
  // e0 down to e10001.
  ASSERT_TRUE(db::execute(conn(),
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10001) "
                          "INSERT INTO tree_entries (id, entry_kind, parent_entry_id, position) "
                          "SELECT 'e' || i, 'object', 'e' || (i - 1), 0 FROM n"));
  // Each entry places an object of its id.
  ASSERT_TRUE(db::execute(conn(),
                          "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) "
                          "SELECT id, 'page', id, 0, 0 FROM tree_entries WHERE id GLOB 'e[0-9]*'"));
  // Above e10001, e10000 is the first ancestor and e1 the 10000th. e0 would be the 10001st, one
  // beyond the limit, so the cycle goes unnoticed.
  EXPECT_TRUE(validate_tree_move(conn(), top, std::string("e10001")));
  // e9000 is the 1001st ancestor of e10001, well within the limit, so the same kind of move is
  // refused.
  auto near = validate_tree_move(conn(), "e9000", std::string("e10001"));
  ASSERT_FALSE(near);
  EXPECT_EQ(near.error().display(), tree_sentence::kUnderDescendant);
}

// Every entry places an object: an id that names none, never made or gone
// to the trash, gets no entry; an entry left behind by one is no parent.
TEST_F(TreeTest, AnEntryForAMissingOrTrashedObjectIsRefused) {
  const auto a = placed("a");
  const auto trashed = object("page", "trashed").id;
  ASSERT_TRUE(db::execute(conn(), "DELETE FROM objects WHERE id = ?1", {trashed}));
  // Tries each id at the root and under a valid parent: the missing object decides, wherever the
  // entry would go.
  for (const std::string& id : {std::string("ghost"), trashed}) {
    for (const std::optional<std::string>& parent : {std::optional<std::string>(), std::optional<std::string>(a)}) {
      auto refused = place_tree_entry(conn(), id, kObjectEntryKind, parent, std::nullopt);
      ASSERT_FALSE(refused) << id;
      EXPECT_TRUE(refused.error().get<CoreError::Rule>());
      EXPECT_EQ(refused.error().display(), tree_sentence::kObjectGone);
      EXPECT_FALSE(*find_tree_entry(conn(), id));
    }
  }
  // Written directly, because placing an entry for an id without an object is refused.
  ASSERT_TRUE(db::execute(conn(),
                          "INSERT INTO tree_entries (id, entry_kind, parent_entry_id, position) "
                          "VALUES ('left-behind', 'object', NULL, 9)"));
  const auto b = object("page", "b").id;
  auto under = place_tree_entry(conn(), b, kObjectEntryKind, std::string("left-behind"), std::nullopt);
  ASSERT_FALSE(under);
  EXPECT_EQ(under.error().display(), tree_sentence::kParentGone);
  auto moved = move_tree_entry_to(conn(), a, std::string("left-behind"));
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().display(), tree_sentence::kParentGone);
}

TEST_F(TreeTest, PlacementAppendsOrKeepsAGivenPositionAndMovesAnExistingEntry) {
  const auto a = placed("a");
  const auto b = placed("b");
  // Takes position 1, which b already has: a given position is stored as it is, without moving
  // siblings.
  const auto c = placed("c", std::nullopt, 1);
  EXPECT_EQ((*find_tree_entry(conn(), a))->position, 0);
  EXPECT_EQ((*find_tree_entry(conn(), b))->position, 1);
  EXPECT_EQ((*find_tree_entry(conn(), c))->position, 1);
  // Placing c again moves its one row. The parent a has no children yet, so the position becomes
  // 0.
  auto moved = place_tree_entry(conn(), c, kObjectEntryKind, a, std::nullopt);
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, (TreeEntry{c, "object", a, 0}));
}

TEST_F(TreeTest, MovingTheLastChildToItsOwnParentKeepsItLast) {
  const auto p = placed("p");
  placed("first", p);
  const auto last = placed("last", p);
  ASSERT_TRUE(move_tree_entry_to(conn(), last, p));
  // The two children stood at 0 and 1. The moved one counts itself when the next position is
  // worked out, hence 2 and not 1.
  EXPECT_EQ((*find_tree_entry(conn(), last))->position, 2);
  // The root is a valid destination, so the failure comes from the update finding no row with that
  // id.
  auto unknown = move_tree_entry_to(conn(), "no-entry", std::nullopt);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().display(), "entrée d'arbre introuvable");
  auto refused = move_tree_entry_to(conn(), p, last);
  ASSERT_FALSE(refused);
  EXPECT_EQ((*find_tree_entry(conn(), p))->parent_entry_id, std::nullopt);
}

TEST_F(TreeTest, ReorderNumbersEveryListedEntryAcrossParents) {
  const auto a = placed("a");
  const auto b = placed("b");
  const auto child = placed("child", a);
  ASSERT_TRUE(reorder_tree_entry_rows(conn(), std::vector<std::string>{}));
  // The unknown id still uses up number 2, so a gets 3. Parents play no part: child is numbered in
  // the same run as two root entries.
  ASSERT_TRUE(reorder_tree_entry_rows(conn(), std::vector<std::string>{child, b, "missing", a}));
  EXPECT_EQ((*find_tree_entry(conn(), child))->position, 0);
  EXPECT_EQ((*find_tree_entry(conn(), b))->position, 1);
  EXPECT_EQ((*find_tree_entry(conn(), a))->position, 3);
}

// R stands at 1 between A and B. Its two children take 1 and 2, which pushes B from 2 to 3.
TEST_F(TreeTest, RemovalPutsTheChildrenInPlaceOfTheEntry) {
  const auto a = placed("A");
  const auto r = placed("R");
  const auto b = placed("B");
  const auto c = placed("C", r);
  const auto d = placed("D", r);
  auto moved = remove_tree_entry_row(conn(), r);
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, (std::vector<TreeEntry>{{c, "object", std::nullopt, 1}, {d, "object", std::nullopt, 2}}));
  EXPECT_EQ(children(std::nullopt),
            (std::vector<std::pair<std::string, std::int64_t>>{{a, 0}, {c, 1}, {d, 2}, {b, 3}}));
  // Removing the entry takes the object out of the tree without deleting it.
  EXPECT_TRUE(find_object(conn(), r).value().has_value());
}

// Three children replace an entry at top - 1, so only the first two positions fit in the range.
// The third child stays at top, and so does B, which cannot shift by 2.
TEST_F(TreeTest, RemovalNextToTheTopOfTheRangeSaturatesInsteadOfOverflowing) {
  constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
  const auto a = placed("A", std::nullopt, 0);
  const auto r = placed("R", std::nullopt, top - 1);
  const auto b = placed("B", std::nullopt, top);
  const auto c = placed("C", r);
  const auto d = placed("D", r);
  const auto e = placed("E", r);
  auto moved = remove_tree_entry_row(conn(), r);
  ASSERT_TRUE(moved) << moved.error().display();
  EXPECT_EQ(*moved, (std::vector<TreeEntry>{{c, "object", std::nullopt, top - 1},
                                            {d, "object", std::nullopt, top},
                                            {e, "object", std::nullopt, top}}));
  auto listed = list_child_tree_entries(conn(), std::nullopt);
  ASSERT_TRUE(listed) << listed.error().display();
  EXPECT_EQ(listed->size(), 5u);
  EXPECT_EQ(listed->front().id, a);
  EXPECT_EQ((*find_tree_entry(conn(), b))->position, top);
  // SQLite turns an integer sum that overflows into a floating-point value, which would show here
  // as a type other than integer.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tree_entries WHERE typeof(position) <> 'integer'"), 0);
}

TEST_F(TreeTest, RemovalOfALeafLeavesAGapAndOfAMissingEntryWritesNothing) {
  const auto a = placed("a");
  const auto leaf = placed("leaf");
  const auto b = placed("b");
  EXPECT_TRUE(remove_tree_entry_row(conn(), leaf)->empty());
  // The leaf stood at 1, and b keeps 2: without children to insert, nothing is renumbered.
  EXPECT_EQ(children(std::nullopt), (std::vector<std::pair<std::string, std::int64_t>>{{a, 0}, {b, 2}}));
  EXPECT_TRUE(remove_tree_entry_row(conn(), "missing")->empty());

  const auto p = placed("p");
  const auto only = placed("only", p);
  ASSERT_TRUE(remove_tree_entry_row(conn(), p));
  // The parent p came after b at 2, so it stood at 3, and its only child inherits exactly that
  // position.
  EXPECT_EQ((*find_tree_entry(conn(), only))->position, 3);
  EXPECT_EQ(children(std::nullopt).size(), 3u);
}

TEST_F(TreeTest, DescendantsComeLevelByLevelAndTheOrderedListingStartsAtTheRoot) {
  const auto top = placed("top");
  const auto second = placed("second", top);
  // The position -1 sorts it before second, which was appended at 0.
  const auto first = placed("first", top, -1);
  const auto deep = placed("deep", second);
  auto all = list_tree_descendants(conn(), top);
  ASSERT_TRUE(all);
  std::vector<std::string> ids;
  for (const auto& e : *all) ids.push_back(e.id);
  // The entry itself comes first, then both of its children, and only then the grandchild.
  EXPECT_EQ(ids, (std::vector<std::string>{top, first, second, deep}));
  EXPECT_EQ(list_tree_descendants(conn(), deep)->size(), 1u);
  EXPECT_TRUE(list_tree_descendants(conn(), "missing")->empty());
  auto ordered = list_tree_entries_ordered(conn());
  ASSERT_TRUE(ordered);
  EXPECT_EQ(ordered->front().id, top);
}

}  // namespace
}  // namespace ombrel
