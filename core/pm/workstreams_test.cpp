/*
 * Checks the workstream writes and what they leave in the database. The two pure functions, the
 * reading of a name and the archive stamp, go through tables of cases; the rest run on the
 * `PmWorkspace` fixture, passing its `conn()` to the function under test and reading the rows
 * back. Answers and stored rows are checked apart, since a function can answer a stamp without
 * writing a row. Steps within a database test build on the rows left by earlier steps, so
 * reordering them changes the expected positions, stamps and categories.
 */
#include "core/pm/workstreams.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/pm/links.hpp"
#include "core/testing/pm_workspace.hpp"

namespace ombrel {
namespace {

using Workstreams = testing::PmWorkspace;
using Category = WorkstreamName::Category;

using testing::rule_text;

// Blank text before a bar means Clear while no bar at all means Keep, so the two must not be
// merged. `A|B|C` gives category `A` and name `B|C`: a bar can stay in a name once a category
// comes first. Trimming covers Unicode spaces such as U+00A0 and U+3000, not just the ASCII ones.
TEST(WorkstreamNames, TheFirstBarSplitsCategoryAndName) {
  struct Case {
    std::string typed;
    std::optional<WorkstreamName> read;  // none: refused
  };
  const Case cases[] = {
      {"Produit | Refonte", WorkstreamName{"Refonte", Category::Set, "Produit"}},
      {"| Refonte", WorkstreamName{"Refonte", Category::Clear, ""}},
      {"Refonte", WorkstreamName{"Refonte", Category::Keep, ""}},
      {"  Refonte\t", WorkstreamName{"Refonte", Category::Keep, ""}},
      {"\u00a0Produit\u2003|\u3000Refonte\u00a0", WorkstreamName{"Refonte", Category::Set, "Produit"}},
      {"A|B|C", WorkstreamName{"B|C", Category::Set, "A"}},
      {"Produit |   ", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto read = validate_workstream_name(c.typed);
    if (c.read) {
      ASSERT_TRUE(read) << read.error().display();
      EXPECT_EQ(*read, *c.read);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(rule_text(read.error()), "le nom du chantier ne peut pas être vide");
    }
  }
}

// The first workstream takes position 0 and is archived, yet the second gets 1. If archived rows
// were left out of the count, a restore could bring back a row sharing its position with a newer
// one.
TEST_F(Workstreams, CreationTakesTheCategoryAndTheNextPositionArchivedOnesIncluded) {
  auto first = create_workstream(conn(), "Produit | Refonte", std::string("alice"));
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(first->name, "Refonte");
  EXPECT_EQ(first->category, "Produit");
  EXPECT_EQ(first->position, 0);
  EXPECT_EQ(first->description, "");
  EXPECT_EQ(first->created_by, "alice");
  EXPECT_FALSE(first->archived_at);
  EXPECT_EQ(*get_workstream(conn(), first->id), first);
  ASSERT_TRUE(archive_workstream(conn(), first->id));
  auto second = create_workstream(conn(), "| Sans catégorie", std::nullopt);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->position, 1);
  EXPECT_FALSE(second->category);
  // The blank name after the bar causes the refusal; the count of 2 below shows that no row was
  // left behind.
  auto refused = create_workstream(conn(), "Produit |  ", std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pm_workstreams"), 2);
}

// A new position goes past the stored ones, but a received row can already hold the int64 maximum,
// where adding one would overflow. The new row gets that same maximum, so positions are not unique
// at the top of the range.
TEST_F(Workstreams, ASyncedPositionAtTheTopOfTheRangeStillLetsOneBeCreated) {
  PmWorkstream synced{"peer", "Du pair", "", std::nullopt, 1, std::nullopt,
                      std::numeric_limits<std::int64_t>::max(), std::nullopt};
  ASSERT_TRUE(upsert_workstream_row(conn(), synced));
  auto made = create_workstream(conn(), "Local", std::nullopt);
  ASSERT_TRUE(made) << made.error().display();
  EXPECT_EQ(made->position, std::numeric_limits<std::int64_t>::max());
}

TEST_F(Workstreams, RenamingFollowsTheCategoryInstruction) {
  auto w = create_workstream(conn(), "Produit | Refonte", std::nullopt);
  ASSERT_TRUE(w);
  struct Case {
    std::string typed;
    std::string name;
    std::optional<std::string> category;
  };
  // The cases run in order on one workstream and the category carries over: the first keeps
  // `Produit`, the leading bar clears it, `Design|Refonte` sets a new one and the last plain name
  // keeps `Design`.
  const Case cases[] = {
      {"Refonte 2", "Refonte 2", "Produit"},
      {"|Refonte", "Refonte", std::nullopt},
      {"Design|Refonte", "Refonte", "Design"},
      {"Nouveau nom", "Nouveau nom", "Design"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    auto updated = update_workstream(conn(), w->id, c.typed, std::nullopt);
    ASSERT_TRUE(updated) << updated.error().display();
    EXPECT_EQ(updated->name, c.name);
    EXPECT_EQ(updated->category, c.category);
  }
  // Unlike a name, a description is stored as given, outer spaces included.
  auto described = update_workstream(conn(), w->id, std::nullopt, std::string(" {\"doc\":1} "));
  ASSERT_TRUE(described);
  EXPECT_EQ(described->description, " {\"doc\":1} ");
  EXPECT_EQ(described->name, "Nouveau nom");

  auto missing = update_workstream(conn(), "absent", std::string("X"), std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(rule_text(missing.error()), "chantier introuvable");
  auto blank = update_workstream(conn(), w->id, std::string("Design | "), std::nullopt);
  ASSERT_FALSE(blank);
  EXPECT_EQ(rule_text(blank.error()), "le nom du chantier ne peut pas être vide");
}

// The call changes name, category and description while the fixture makes a change of description
// fail. Comparing the whole row with the one from creation shows that a name or category written
// before the failure is undone too.
TEST_F(Workstreams, AFailedUpdateKeepsNoneOfItsStatements) {
  auto w = create_workstream(conn(), "Produit | Refonte", std::nullopt);
  ASSERT_TRUE(w);
  fail_on("UPDATE", "pm_workstreams", "NEW.description <> OLD.description");
  auto updated = update_workstream(conn(), w->id, std::string("Design | Autre"), std::string("nouvelle"));
  ASSERT_FALSE(updated);
  EXPECT_EQ(*get_workstream(conn(), w->id), w);
}

TEST(WorkstreamArchiveStamp, IsLaterThanEveryEarlierArchive) {
  constexpr auto kTop = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::optional<std::int64_t> latest;
    std::int64_t now;
    std::int64_t stamp;
  };
  // A latest stamp of 999 leaves the clock reading 1000 as it is, while 1000 pushes it to 1001,
  // because an equal stamp would make the restore take an earlier archive for part of the cascade.
  // A stored stamp ahead of the clock, 5000 against 1000, gives 5001. At the int64 maximum the
  // stamp can go no higher and stays equal.
  const Case cases[] = {
      {std::nullopt, 1000, 1000}, {999, 1000, 1000},  {1000, 1000, 1001},
      {5000, 1000, 5001},         {kTop, 0, kTop},     {std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cascade_archive_stamp(c.latest, c.now), c.stamp) << c.now;
  }
}

TEST_F(Workstreams, ArchiveStampsWhatIsLiveAndRestoreBringsBackOnlyThat) {
  const auto w = workstream();
  const auto alone = task("Archivée seule", w);
  const auto live = task("Vivante", w);
  const auto tc = test_case(w);
  // This stamp equals the clock reading passed below, a case where using `now` unchanged would mix
  // this task with the cascade.
  exec("UPDATE task_details SET archived_at = 1000 WHERE object_id = '" + alone.id + "';");

  auto stamp = archive_workstream_at(conn(), w, 1000);
  ASSERT_TRUE(stamp) << stamp.error().display();
  EXPECT_EQ(*stamp, 1001);
  EXPECT_EQ(get_workstream(conn(), w)->value().archived_at, 1001);
  EXPECT_EQ(read(live.id).archived_at, 1001);
  EXPECT_EQ(read(alone.id).archived_at, 1000);
  EXPECT_EQ(get_test_case(conn(), tc.id)->value().archived_at, 1001);

  // Archiving again writes nothing but still answers a stamp.
  auto again = archive_workstream_at(conn(), w, 5000);
  ASSERT_TRUE(again);
  // The latest stored stamp is 1001, so 5000 stands as given. The returned stamp is then not the
  // one in the rows, which keep 1001.
  EXPECT_EQ(*again, 5000);
  EXPECT_EQ(get_workstream(conn(), w)->value().archived_at, 1001);
  EXPECT_EQ(read(live.id).archived_at, 1001);

  ASSERT_TRUE(restore_workstream(conn(), w));
  EXPECT_FALSE(get_workstream(conn(), w)->value().archived_at);
  EXPECT_FALSE(read(live.id).archived_at);
  EXPECT_FALSE(get_test_case(conn(), tc.id)->value().archived_at);
  // Its 1000 differs from the workstream's 1001, so the restore passes this task by.
  EXPECT_EQ(read(alone.id).archived_at, 1000);

  // Restoring a live or unknown workstream writes nothing and succeeds.
  EXPECT_TRUE(restore_workstream(conn(), w));
  EXPECT_TRUE(restore_workstream(conn(), "absent"));
  auto unknown = archive_workstream_cascade(conn(), "absent", 7);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(*unknown, 7);
}

TEST_F(Workstreams, DeletionIsRefusedWhileAnythingNamesItThenTakesItsLinks) {
  const auto w = workstream();
  const auto t = task("Seule", w);
  // Archiving the task first shows that an archived element blocks the deletion as a live one
  // would.
  ASSERT_TRUE(archive_task(conn(), t.id));
  auto link = create_workstream_link(conn(), w, "object", "page-1", true);
  ASSERT_TRUE(link);
  auto refused = delete_workstream(conn(), w);
  ASSERT_FALSE(refused);
  EXPECT_EQ(rule_text(refused.error()),
            "Ce chantier contient encore des éléments. Videz-le (archive ou suppression des tâches et cas de test) "
            "avant de le supprimer.");
  EXPECT_TRUE(get_workstream(conn(), w)->has_value());
  ASSERT_TRUE(delete_task(conn(), t.id, delete_versions));
  auto deleted = delete_workstream(conn(), w);
  ASSERT_TRUE(deleted) << deleted.error().display();
  // A link does not block the deletion; its id is returned so that the caller still knows what
  // went with the workstream.
  EXPECT_EQ(*deleted, std::vector<std::string>{link->id});
  EXPECT_FALSE(get_workstream(conn(), w)->has_value());
  EXPECT_TRUE(list_workstream_links(conn())->empty());
}

// The task ends up with a `workstream_id` that has no row, so code reading tasks has to accept an
// id that resolves to nothing.
TEST_F(Workstreams, APeersDeletionTakesTheTestCasesAndLeavesTheTasks) {
  const auto w = workstream();
  const auto t = task("Reste", w);
  test_case(w);
  auto deleted = delete_workstream_rows(conn(), w);
  ASSERT_TRUE(deleted) << deleted.error().display();
  EXPECT_EQ(count("SELECT COUNT(*) FROM pm_test_cases"), 0);
  EXPECT_EQ(read(t.id).workstream_id, w);
}

TEST_F(Workstreams, PlacementReturnsOnlyTheRowsItChanged) {
  const auto a = workstream("A");
  const auto b = workstream("B");
  const WorkstreamPlacement order[] = {{b, std::nullopt}, {a, std::nullopt}, {"absent", std::nullopt}};
  // `a` was created at position 0 and `b` at 1, so both rows change; `absent` has no row and is
  // skipped without an error.
  EXPECT_EQ(*organize_workstreams(conn(), order), (std::vector<std::string>{b, a}));
  EXPECT_TRUE(organize_workstreams(conn(), order)->empty());
  EXPECT_EQ(get_workstream(conn(), b)->value().position, 0);
  EXPECT_EQ(get_workstream(conn(), a)->value().position, 1);
  // Positions stay the same here, so the category decides: the trimmed `Produit` is new for `b`,
  // while blank text means no category, which `a` already has.
  const WorkstreamPlacement grouped[] = {{b, std::string("  Produit ")}, {a, std::string("   ")}};
  EXPECT_EQ(*organize_workstreams(conn(), grouped), std::vector<std::string>{b});
  EXPECT_EQ(get_workstream(conn(), b)->value().category, "Produit");
  EXPECT_TRUE(organize_workstreams(conn(), grouped)->empty());
  // An id given twice: the later item wins.
  const WorkstreamPlacement twice[] = {{a, std::nullopt}, {a, std::string("X")}};
  // The first item moves `a` from 1 to 0, the second moves it back to 1 and sets `X`. Both are
  // changes at the time they are applied, so the id comes back twice.
  EXPECT_EQ(*organize_workstreams(conn(), twice), (std::vector<std::string>{a, a}));
  EXPECT_EQ(get_workstream(conn(), a)->value().position, 1);
  EXPECT_EQ(get_workstream(conn(), a)->value().category, "X");
}

TEST_F(Workstreams, BulkCategoryReturnsTheRowsThatChanged) {
  const auto a = workstream("A");
  const auto b = workstream("Produit | B");
  const auto c = workstream("C");
  const std::string ids[] = {a, b, c, "absent"};
  // `b` already has `Produit` once the text is trimmed, so it is not reported.
  EXPECT_EQ(*set_workstreams_category(conn(), ids, std::string("  Produit ")), (std::vector<std::string>{a, c}));
  EXPECT_TRUE(set_workstreams_category(conn(), ids, std::string("Produit"))->empty());
  // Blank text clears the category just as `nullopt` does, which is why the call after this one
  // finds nothing to change.
  EXPECT_EQ(*set_workstreams_category(conn(), ids, std::string("  ")), (std::vector<std::string>{a, b, c}));
  EXPECT_TRUE(set_workstreams_category(conn(), ids, std::nullopt)->empty());
}

// The pulled row differs in its creation fields too, so an upsert replacing the whole row would be
// caught. The archive stamp 77 is stored as received, not recomputed from the clock.
TEST_F(Workstreams, AReceivedRowKeepsTheStoredCreationAndTakesTheRest) {
  auto w = create_workstream(conn(), "Local", std::string("alice"));
  ASSERT_TRUE(w);
  PmWorkstream pulled = *w;
  pulled.name = "Renommé";
  pulled.created_by = "bob";
  pulled.created_at = 1;
  pulled.archived_at = 77;
  pulled.position = 9;
  pulled.category = "Produit";
  ASSERT_TRUE(upsert_workstream_row(conn(), pulled));
  auto stored = get_workstream(conn(), w->id)->value();
  EXPECT_EQ(stored.created_by, "alice");
  EXPECT_EQ(stored.created_at, w->created_at);
  EXPECT_EQ(stored.name, "Renommé");
  EXPECT_EQ(stored.archived_at, 77);
  EXPECT_EQ(stored.position, 9);
  EXPECT_EQ(stored.category, "Produit");
}

}  // namespace
}  // namespace ombrel
