/*
 * Exercises the task operations against a workspace database, checking each result both in the
 * returned value and in the stored rows. A test prepares its state through the fixture's helpers
 * or through raw SQL where the operations themselves would refuse that state or stamp it
 * differently. It then calls one operation and compares the returned task with a fresh read by id.
 * Refusals are matched on their exact French text, usually followed by a check that the stored
 * task did not change. Table-driven cases often share one workspace, so rows left by an earlier
 * case, and the order of the cases, can count in a later one.
 */
#include "core/pm/tasks.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/model/settings.hpp"
#include "core/pm/bugs.hpp"
#include "core/pm/milestones.hpp"
#include "core/pm/statuses.hpp"
#include "core/pm/test_cases.hpp"
#include "core/testing/pm_workspace.hpp"

namespace ombrel {
namespace {

using Tasks = testing::PmWorkspace;

using testing::rule_text;

// All the refused requests run on one workspace without any task, so the two zero counts at the
// end cover every attempt at once: a single object row or journal event left by one of them would
// show.
TEST_F(Tasks, CreationRefusesBeforeWritingAnything) {
  const auto live = workstream("Vivant");
  const auto archived = workstream("Archivé");
  ASSERT_TRUE(archive_workstream(conn(), archived));
  struct Case {
    const char* name;
    NewPmTask request;
    std::string refusal;
  };
  // The blank title mixes a plain space, a no-break space and a tab, so trimming has to know more
  // than ASCII blanks. An empty deadline still counts as a given one: what is refused without a
  // workstream is the presence of the field, not its content.
  const Case cases[] = {
      {"blank title", {" \u00a0\t", {}, {}, {}, {}}, "le titre ne peut pas être vide"},
      {"deadline to triage", {"T", {}, {}, std::string("2025-01-01"), {}},
       "une tâche à trier n'a pas encore de deadline (elle l'acquiert au tri)"},
      {"empty deadline to triage", {"T", {}, {}, std::string(""), {}},
       "une tâche à trier n'a pas encore de deadline (elle l'acquiert au tri)"},
      {"unknown workstream", {"T", {}, std::string("absent"), {}, {}}, "chantier introuvable"},
      {"archived workstream", {"T", {}, archived, {}, {}}, "ce chantier est archivé"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = create_task(conn(), c.request);
    ASSERT_FALSE(made);
    EXPECT_EQ(rule_text(made.error()), c.refusal);
  }
  // Without any status of category todo.
  ASSERT_TRUE(delete_task_status_with_fallback(conn(), "todo", std::nullopt));
  auto made = create_task(conn(), NewPmTask{"T", {}, live, {}, {}});
  ASSERT_FALSE(made);
  EXPECT_EQ(rule_text(made.error()), "aucun statut dans la catégorie todo");
  EXPECT_EQ(count("SELECT COUNT(*) FROM objects"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events"), 0);
}

TEST_F(Tasks, ANewTaskIsLiveInTheFirstTodoStatusAtTheEndOfItsColumn) {
  const auto w = workstream();
  exec("INSERT INTO task_statuses VALUES ('backlog', 'Backlog', 'todo', NULL, -1);");
  // Title and deadline both carry outer spaces on purpose: the title comes back trimmed, while the
  // deadline is stored exactly as given.
  auto made = create_task(conn(), NewPmTask{"  Écrire  ", std::string("bug"), w, std::string(" 2025-03-01"),
                                            std::string("alice")});
  ASSERT_TRUE(made) << made.error().display();
  EXPECT_EQ(made->title, "Écrire");
  EXPECT_EQ(made->status, "backlog");
  EXPECT_EQ(made->type_id, "bug");
  EXPECT_EQ(made->deadline, " 2025-03-01");
  EXPECT_EQ(made->author, "alice");
  EXPECT_EQ(made->disciplines, "[]");
  EXPECT_EQ(made->checklist, "[]");
  EXPECT_FALSE(made->milestone_id || made->assignee || made->validated_by || made->archived_at);
  // Creation counts as the first status change, so both times must be the same stamp, not two
  // readings of the clock.
  EXPECT_EQ(made->status_changed_at, made->created_at);
  EXPECT_EQ(made->position, 0);
  EXPECT_EQ(made->number, 1);
  EXPECT_EQ(read(made->id), *made);
  EXPECT_EQ(text("SELECT object_type_id FROM objects WHERE id = ?1", {made->id}), "task");
  // The author lives with the task's own fields; the generic object row gets no creator from it.
  EXPECT_EQ(text("SELECT created_by FROM objects WHERE id = ?1", {made->id}), std::nullopt);
  // Creation also journals the object's starting state, as events flagged as baseline.
  EXPECT_GT(count("SELECT COUNT(*) FROM object_events WHERE object_id = ?1 AND is_baseline = 1", {made->id}), 0);
  // The column is the category's: a task in the other todo status counts.
  EXPECT_EQ(task("Deux", w).position, 1);
  // Tasks without workstream form a column of their own, empty until now, so the two tasks already
  // in the workstream do not push this one to 2.
  EXPECT_EQ(task("À trier").position, 0);
}

TEST_F(Tasks, NumbersAreSharedWithTestCasesAndDrawnOnce) {
  const auto w = workstream();
  EXPECT_EQ(*next_pm_number(conn()), 1);
  // The row is inserted by SQL, past the drawing of numbers, so only a look at the live rows can
  // reveal that 12 is taken. It is a test case, which shows that tasks count numbers from both
  // tables.
  exec("INSERT INTO pm_test_cases (id, workstream_id, title, expected, position, number) VALUES ('c', '" + w +
       "', 'T', 'E', 0, 12);");
  // Draws 13, one past the test case's 12. The SQL below then lowers the live number to 9, which
  // leaves 12 as the highest live one; only the recorded last draw still knows about 13, and it
  // makes the next task 14.
  const auto nine = task("Neuf", w);
  exec("UPDATE task_details SET number = 9 WHERE object_id = '" + nine.id + "';");
  // Neuf drew 13 before it was renumbered: 13 is not drawn again.
  EXPECT_EQ(task("Suivante", w).number, 14);
  // A facet without number reads 0 and keeps it through later writes.
  exec("UPDATE task_details SET number = NULL WHERE object_id = '" + nine.id + "';");
  PmTask rewritten = read(nine.id);
  EXPECT_EQ(rewritten.number, 0);
  // An existing facet keeps its number through an upsert, even when it has none: the 42 is ignored
  // and the column stays NULL, read as 0.
  rewritten.number = 42;
  ASSERT_TRUE(upsert_task_rows(conn(), rewritten));
  EXPECT_EQ(read(nine.id).number, 0);
  // At the largest 64-bit value there is no next number. The draw stays at that value instead of
  // overflowing, which for a signed integer would be undefined behaviour.
  exec("UPDATE task_details SET number = 9223372036854775807 WHERE object_id = '" + nine.id + "';");
  EXPECT_EQ(*next_pm_number(conn()), 9223372036854775807);
}

// A number is an identifier (commit messages cite #n): once drawn it is
// never drawn again, whichever task or test case held it and went.
TEST_F(Tasks, NumbersAreNeverReissued) {
  const auto w = workstream();
  const auto first = task("Une", w);
  const auto second = task("Deux", w);
  ASSERT_EQ(second.number, 2);
  auto tc = create_test_case(conn(), w, TestCaseTexts{"Cas", "ok", "[]", "[]", "minor", "[]"});
  ASSERT_TRUE(tc);
  ASSERT_EQ(tc->number, 3);
  // Deleting a task takes the removal of its versions as a callback. These tasks have no version
  // rows, so one that does nothing and succeeds is enough.
  const DeleteVersionsOf no_versions = [](db::Connection&, std::span<const std::string>) -> Status { return {}; };
  struct Case {
    const char* gone;
    std::function<void()> remove;
    std::int64_t next;
  };
  // The cases run in order and build on each other. After 1, 2 and 3, the test case 3 goes and the
  // next task is 4. "Cinq" draws 5 and goes, so the next is 6. Deleting 1 and 2 changes nothing at
  // the top, so the next is 7. Reordering the cases would change every expected number.
  const std::vector<Case> cases = {
      {"the last test case", [&] { ASSERT_TRUE(delete_test_case(conn(), tc->id)); }, 4},
      {"the last task", [&] { ASSERT_TRUE(delete_task(conn(), task("Cinq", w).id, no_versions)); }, 6},
      {"every task", [&] {
         for (const auto& id : {first.id, second.id}) ASSERT_TRUE(delete_task(conn(), id, no_versions));
       }, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gone);
    // The removal is stored as a function so that it runs here, under its own trace and after the
    // earlier cases have drawn their numbers. Run while the table was being built, "Cinq" would
    // draw 4 instead of 5.
    c.remove();
    EXPECT_EQ(task("Suivante", w).number, c.next);
  }
}

// The live rows a copy stores raise the highest number drawn to theirs,
// never lower it: a number drawn here whose task went stays drawn.
TEST_F(Tasks, TheLiveRowsKeepTheirNumbersDrawnWithoutLoweringIt) {
  const auto w = workstream();
  // Each row gives the recorded number, the highest live one and what must be recorded afterwards.
  // With neither, no setting is created. {3, 5} raises the record to 5, while {5, 3} leaves it at
  // 5, since the holder of 5 may have been deleted.
  const struct {
    std::optional<std::int64_t> drawn, live;
    std::optional<std::string> kept;
  } cases[] = {{std::nullopt, std::nullopt, std::nullopt}, {std::nullopt, 1, "1"}, {std::nullopt, 3, "3"},
               {3, 5, "5"}, {5, 3, "5"}, {4, 4, "4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.drawn.value_or(-1)) + " " + std::to_string(c.live.value_or(-1)));
    // Both sources of the highest number are emptied, so that a case does not inherit the previous
    // one's record or its test case "c", whose id is reused.
    exec("DELETE FROM workspace_settings WHERE key = 'pm_last_number'; DELETE FROM pm_test_cases;");
    if (c.drawn) {
      ASSERT_TRUE(upsert_workspace_setting(conn(), kLastPmNumberSetting, std::to_string(*c.drawn)));
    }
    if (c.live) {
      // A direct insert gives the row its number without drawing it, as when a row arrives from
      // another copy. Creating it through the normal path would already update the setting under
      // test.
      exec("INSERT INTO pm_test_cases (id, workstream_id, title, expected, position, number) VALUES ('c', '" + w +
           "', 'T', 'E', 0, " + std::to_string(*c.live) + ");");
    }
    ASSERT_TRUE(keep_live_pm_numbers_drawn(conn()));
    auto kept = read_workspace_setting(conn(), kLastPmNumberSetting);
    ASSERT_TRUE(kept) << kept.error().display();
    EXPECT_EQ(*kept, c.kept);
  }
}

// Where two copies' last numbers drawn meet, the larger stays; equal
// numbers keep the other side's text; a text that is not a whole number
// gives way.
TEST(LastNumberDrawn, TheLargerOfTwoStaysAndWhatDoesNotReadAsANumberGivesWay) {
  // "09" and "9" are equal as numbers, so the second text is returned. A number must fill the
  // whole text: "12a" loses to 3 although it starts with 12, and "4 " with its trailing space
  // loses to 3 although 4 is larger.
  const struct {
    const char *mine, *theirs, *kept;
  } cases[] = {{"5", "3", "5"},    {"3", "5", "5"},  {"09", "9", "9"}, {"7", "sept", "7"},
               {"deux", "4", "4"}, {"", "4", "4"},   {"4", "", "4"},   {"12a", "3", "3"},
               {"-2", "1", "1"},   {"3", "4 ", "3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mine) + " / " + c.theirs);
    EXPECT_EQ(later_pm_number_drawn(c.mine, c.theirs), c.kept);
  }
}

TEST_F(Tasks, EndOfColumnPositions) {
  const auto w = workstream();
  // A second status in the category "in_validation", which shares its name with an existing status
  // id. The lookup must go through the category for both statuses to see the same column.
  exec("INSERT INTO task_statuses VALUES ('review', 'Relecture', 'in_validation', NULL, 9);");
  const auto t = task("T", w);
  // Position 4 without any neighbour at 0 to 3 shows that the end is the highest position plus
  // one, not the number of tasks: the expected answer is 5, where a count would give 1.
  exec("UPDATE task_details SET status_id = 'in_validation', position = 4 WHERE object_id = '" + t.id + "';");
  struct Case {
    const char* status;
    std::optional<std::string> workstream;
    std::int64_t position;
  };
  // Only the first two cases meet the task at 4. The others change the workstream, drop it or
  // change the category, and each lands in an empty column. An unknown status gives 0 as well, not
  // an error.
  const Case cases[] = {
      {"review", w, 5}, {"in_validation", w, 5}, {"in_validation", std::nullopt, 0},
      {"done", w, 0},   {"unknown", w, 0},        {"in_validation", std::string("other"), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(*next_task_position(conn(), c.status, c.workstream), c.position) << c.status;
  }
  // As with the numbers, the end of a column stops at the largest 64-bit value instead of wrapping
  // to a negative position, which would sort first.
  exec("UPDATE task_details SET position = 9223372036854775807;");
  EXPECT_EQ(*next_task_position(conn(), "review", w), 9223372036854775807);
}

TEST_F(Tasks, WritingAnExistingTaskLeavesTheObjectsStampsAndAuthors) {
  const auto t = task("Avant");
  // Recognisable values stand in for the object's own metadata. Any of them replaced by the upsert
  // would show in the joined text below.
  exec("UPDATE objects SET updated_at = 5, created_by = 'x', updated_by = 'y', icon = 'i' WHERE id = '" + t.id + "';");
  PmTask changed = t;
  changed.title = "Après";
  // A status time well past updated_at would raise the stamp if the upsert derived it on update as
  // it does on insert. It must stay at 5.
  changed.status_changed_at = t.created_at + 100;
  ASSERT_TRUE(upsert_task_rows(conn(), changed));
  EXPECT_EQ(text("SELECT name || '|' || updated_at || '|' || created_by || '|' || updated_by || '|' || icon FROM "
                 "objects WHERE id = ?1",
                 {t.id}),
            "Après|5|x|y|i");
  // A new one takes updated_at from the later of its two times.
  PmTask fresh = t;
  // A new id turns the same task into an insert. The stamp then comes from the times 10 and 20,
  // and the later one, 20, is taken.
  fresh.id = "peer-task";
  fresh.created_at = 10;
  fresh.status_changed_at = 20;
  ASSERT_TRUE(upsert_task_rows(conn(), fresh));
  EXPECT_EQ(count("SELECT updated_at FROM objects WHERE id = 'peer-task'"), 20);
}

TEST_F(Tasks, TheListIsOrderedByPositionThenCreationThenInsertion) {
  // Tasks b and c tie on position 0 and creation time 4. Their objects are inserted b first, their
  // facets c first, and c must come out first, so the insertion order that settles a tie is that
  // of the facets. c is also archived, and still listed.
  exec(R"sql(
    INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES
      ('a', 'task', 'A', 5, 5), ('b', 'task', 'B', 4, 4), ('c', 'task', 'C', 4, 4), ('d', 'task', 'D', 1, 1);
    INSERT INTO task_details (object_id, status_id, workstream_id, position, status_changed_at, archived_at) VALUES
      ('a', 'todo', 'w1', 0, 5, NULL), ('c', 'done', 'w2', 0, 4, 9), ('b', 'todo', NULL, 0, 4, NULL),
      ('d', 'todo', NULL, 1, 1, NULL);
  )sql");
  std::vector<std::string> ids;
  auto listed = list_pm_tasks(conn());
  ASSERT_TRUE(listed);
  for (const auto& t : *listed) ids.push_back(t.id);
  // Task d is the oldest but stands at position 1, so it comes last: position outranks creation
  // time.
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "b", "a", "d"}));
}

TEST_F(Tasks, TriageUntriageAndMoves) {
  const auto w = workstream("W");
  const auto other = workstream("Autre");
  const auto archived = workstream("Archivé");
  ASSERT_TRUE(archive_workstream(conn(), archived));
  const auto in_w = task("Dans W", w);
  const auto to_triage = task("À trier");
  // Archived while still to triage, this task breaks two conditions of an untriage at once. The
  // expected refusal is the archived one, which fixes the order of the checks.
  const auto archived_task = task("Archivée");
  ASSERT_TRUE(archive_task(conn(), archived_task.id));
  struct Case {
    const char* name;
    std::function<Result<PmTask>()> run;
    std::string refusal;
  };
  auto& c_ = conn();
  // Each call is wrapped in a lambda so that it runs inside the loop, under its own trace. The
  // blank deadline holds a Unicode space, as the blank title does at creation.
  const Case refusals[] = {
      {"triage unknown task", [&] { return triage_task(c_, "absent", w, "2025-01-01"); }, "tâche introuvable"},
      {"triage archived task", [&] { return triage_task(c_, archived_task.id, w, "2025-01-01"); },
       "cette tâche est archivée"},
      {"triage triaged task", [&] { return triage_task(c_, in_w.id, w, "2025-01-01"); }, "cette tâche est déjà triée"},
      {"triage into unknown", [&] { return triage_task(c_, to_triage.id, "absent", "2025-01-01"); },
       "chantier introuvable"},
      {"triage into archived", [&] { return triage_task(c_, to_triage.id, archived, "2025-01-01"); },
       "ce chantier est archivé"},
      {"triage blank deadline", [&] { return triage_task(c_, to_triage.id, w, " \u2003"); },
       "le tri pose la deadline en même temps que le chantier"},
      {"untriage to triage", [&] { return untriage_task(c_, to_triage.id); }, "cette tâche est déjà à trier"},
      {"untriage archived", [&] { return untriage_task(c_, archived_task.id); }, "cette tâche est archivée"},
      {"move to triage", [&] { return move_task_to_workstream(c_, to_triage.id, w); },
       "une tâche à trier se trie (chantier + deadline), elle ne se déplace pas"},
      {"move into archived", [&] { return move_task_to_workstream(c_, in_w.id, archived); },
       "ce chantier est archivé"},
      {"move into unknown", [&] { return move_task_to_workstream(c_, in_w.id, "absent"); }, "chantier introuvable"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    auto r = c.run();
    ASSERT_FALSE(r);
    EXPECT_EQ(rule_text(r.error()), c.refusal);
  }
  // One comparison after the loop is enough: had any refused call touched either task, the
  // difference would still be there.
  EXPECT_EQ(read(to_triage.id), to_triage);
  EXPECT_EQ(read(in_w.id), in_w);

  // The blank check does not trim what is stored: the leading space of the deadline survives. The
  // task lands at 1, behind the one already at 0 in this workstream, and its status time stays,
  // since triage changes no status.
  auto triaged = triage_task(conn(), to_triage.id, w, " 2025-01-01");
  ASSERT_TRUE(triaged) << triaged.error().display();
  EXPECT_EQ(triaged->workstream_id, w);
  EXPECT_EQ(triaged->deadline, " 2025-01-01");
  EXPECT_EQ(triaged->position, 1);
  EXPECT_EQ(triaged->status_changed_at, to_triage.status_changed_at);
  EXPECT_EQ(read(to_triage.id), *triaged);

  auto moved = move_task_to_workstream(conn(), in_w.id, other);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->workstream_id, other);
  EXPECT_EQ(moved->position, 0);
  // A move to the task's own workstream is not skipped. Its own position 1 counts as the end of
  // the column, so it goes to 2 although it is now alone there.
  auto same = move_task_to_workstream(conn(), triaged->id, w);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->position, 2);  // the end of its own column
  EXPECT_EQ(same->deadline, " 2025-01-01");

  // Untriage clears workstream and deadline together, the reverse of triage, but computes no new
  // position: the 2 from the previous move stays.
  auto untriaged = untriage_task(conn(), triaged->id);
  ASSERT_TRUE(untriaged);
  EXPECT_FALSE(untriaged->workstream_id || untriaged->deadline);
  EXPECT_EQ(untriaged->position, 2);  // kept, even where it collides

  // An archived task with a workstream may be moved.
  ASSERT_TRUE(archive_task(conn(), moved->id));
  EXPECT_TRUE(move_task_to_workstream(conn(), moved->id, w));

  // Positions are stored as given, negative ones included, and on an archived task too, since this
  // one was archived just above. An id without a row is not an error here, unlike in the other
  // moves.
  ASSERT_TRUE(set_task_position(conn(), in_w.id, -3));
  EXPECT_EQ(read(in_w.id).position, -3);
  EXPECT_TRUE(set_task_position(conn(), "absent", 1));
}

TEST_F(Tasks, StatusChangeFollowsTheValidationRule) {
  struct Case {
    const char* name;
    bool enforced;
    bool owner;
    std::optional<std::string> actor;
    std::optional<std::string> assignee;
    bool refused;
    std::optional<std::string> validator;
  };
  const std::optional<std::string> none;
  const std::string bob = "bob", ann = "ann";
  // A refusal needs all of it: enforcement on, an actor who is not owner, and an assignee equal to
  // that actor. The comparison is exact, so "bob" may validate a task assigned to "bob ". Without
  // an actor the change passes and no validator is recorded.
  const Case cases[] = {
      {"assignee validates own, enforced", true, false, bob, bob, true, none},
      {"assignee validates own as owner", true, true, bob, bob, false, bob},
      {"assignee validates own, not enforced", false, false, bob, bob, false, bob},
      {"third party validates", true, false, ann, bob, false, ann},
      {"no assignee", true, false, bob, none, false, bob},
      {"no actor", true, false, none, bob, false, none},
      {"assignee differs by a space", true, false, bob, bob + " ", false, bob},
  };
  // The tasks need a workstream: one still to triage is refused any status change before the
  // validation rule comes into play.
  const auto w = workstream();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = task(c.name, w);
    if (c.assignee) {
      exec("UPDATE task_details SET assignee = '" + *c.assignee + "' WHERE object_id = '" + t.id + "';");
    }
    // Read again after the SQL above, so that the comparison after a refusal includes the assignee
    // just written.
    t = read(t.id);
    auto r = set_task_status(conn(), t.id, "done", c.actor, c.enforced, c.owner);
    if (c.refused) {
      ASSERT_FALSE(r);
      EXPECT_EQ(rule_text(r.error()),
                "la personne assignée ne peut pas valider sa propre tâche — un tiers doit le faire");
      EXPECT_EQ(read(t.id), t);
      continue;
    }
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->status, "done");
    EXPECT_EQ(r->validated_by, c.validator);
    EXPECT_EQ(read(t.id), *r);
  }
}

TEST_F(Tasks, StatusChangesMoveBetweenColumnsAndCarryTheValidator) {
  const auto w = workstream();
  // A second status of category "done" lets the test move a task between two finished statuses,
  // where the validator changes but the column does not.
  exec("INSERT INTO task_statuses VALUES ('shipped', 'Livré', 'done', NULL, 4);");
  auto t = task("T", w);
  const auto other = task("Autre", w);
  // A status time of 1 makes any later stamp visibly greater, without waiting for the clock. The
  // assignee "bob" is neither of the later actors, so enforcement does not block them.
  exec("UPDATE task_details SET status_changed_at = 1, assignee = 'bob' WHERE object_id = '" + t.id + "';");

  auto unknown = set_task_status(conn(), t.id, "nope", std::nullopt, true, false);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(rule_text(unknown.error()), "statut inconnu : nope");
  auto to_triage = set_task_status(conn(), task("À trier").id, "done", std::nullopt, true, false);
  ASSERT_FALSE(to_triage);
  EXPECT_EQ(rule_text(to_triage.error()), "une tâche à trier doit d'abord recevoir un chantier");
  ASSERT_TRUE(archive_task(conn(), other.id));
  auto archived = set_task_status(conn(), other.id, "done", std::nullopt, true, false);
  ASSERT_FALSE(archived);
  EXPECT_EQ(rule_text(archived.error()), "cette tâche est archivée");

  // The same status: nothing written.
  auto same = set_task_status(conn(), t.id, "todo", std::string("ann"), true, false);
  // The actor "ann" is given, yet a change to the current status returns early: the status time
  // stays 1 both in the result and in the row.
  ASSERT_TRUE(same);
  EXPECT_EQ(same->status_changed_at, 1);
  EXPECT_EQ(read(t.id).status_changed_at, 1);

  auto done = set_task_status(conn(), t.id, "done", std::string("ann"), true, false);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->validated_by, "ann");
  EXPECT_GT(done->status_changed_at, 1);
  EXPECT_EQ(done->position, 0);
  // Moving within the category validates again: "cid" replaces "ann". The task's own position 0
  // counts as the end of the column, so it moves to 1.
  auto shipped = set_task_status(conn(), t.id, "shipped", std::string("cid"), true, false);
  ASSERT_TRUE(shipped);
  EXPECT_EQ(shipped->validated_by, "cid");
  EXPECT_EQ(shipped->position, 1);  // behind itself in the same category's column
  // Leaving the category "done" clears the validator, even though an actor is given.
  auto back = set_task_status(conn(), t.id, "in_progress", std::string("ann"), true, false);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->validated_by);
}

TEST_F(Tasks, TheMilestoneFreezeOnUpdates) {
  auto open = create_milestone(conn(), "Ouverte", "2025-01-01");
  auto closed = create_milestone(conn(), "Close", "2025-01-01");
  auto gone = create_milestone(conn(), "Supprimée", "2025-01-01");
  auto other = create_milestone(conn(), "Autre", "2025-01-01");
  ASSERT_TRUE(open && closed && gone && other);
  ASSERT_TRUE(close_milestone(conn(), closed->id));
  struct Case {
    const char* name;
    std::optional<std::string> current;
    Settable<std::string> requested;
    std::optional<std::string> refusal;
  };
  using S = Settable<std::string>;
  // The freeze looks at both ends of a change: the milestone being left and the one being entered.
  // Naming the current milestone again is not a change, so it passes even when that milestone is
  // closed or deleted, while entering a missing one is refused.
  const Case cases[] = {
      {"into an open one", std::nullopt, S::of(open->id), std::nullopt},
      {"into a closed one", std::nullopt, S::of(closed->id), "cette milestone est clôturée et gelée"},
      {"into a missing one", std::nullopt, S::of("absent"), "milestone introuvable"},
      {"out of a closed one", closed->id, S::of(open->id), "cette milestone est clôturée et gelée"},
      {"cleared from a closed one", closed->id, S::null(), "cette milestone est clôturée et gelée"},
      {"the same closed one", closed->id, S::of(closed->id), std::nullopt},
      {"not named while closed", closed->id, S::absent(), std::nullopt},
      // Only a closed milestone that still exists holds its tasks: a deleted
      // one lets them go.
      {"from a deleted one", gone->id, S::of(open->id), std::nullopt},
      {"cleared from a deleted one", gone->id, S::null(), std::nullopt},
      {"the same deleted one", gone->id, S::of(gone->id), std::nullopt},
      {"not named while deleted", gone->id, S::absent(), std::nullopt},
      {"cleared from an open one", open->id, S::null(), std::nullopt},
      {"from an open one to another", open->id, S::of(other->id), std::nullopt},
      {"the same open one", open->id, S::of(open->id), std::nullopt},
  };
  // Deleted only after its id went into the cases, so that tasks can be made to point at a
  // milestone that no longer has a row.
  ASSERT_TRUE(delete_milestone(conn(), gone->id));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = task(c.name);
    // Set by SQL, because an update would refuse to put a task into a closed or deleted milestone.
    if (c.current) exec("UPDATE task_details SET milestone_id = '" + *c.current + "' WHERE object_id = '" + t.id + "';");
    t = read(t.id);
    PmTaskUpdate update;
    update.milestone_id = c.requested;
    // The checklist goes along in each edit. On a refusal it must not be written either; on
    // success it shows that a task in a closed milestone can still be edited in its other fields.
    update.checklist = "[{\"id\":\"1\"}]";
    auto r = update_task(conn(), t.id, update, std::nullopt);
    if (c.refusal) {
      ASSERT_FALSE(r);
      EXPECT_EQ(rule_text(r.error()), *c.refusal);
      EXPECT_EQ(read(t.id), t);
    } else {
      ASSERT_TRUE(r) << r.error().display();
      EXPECT_EQ(r->task.checklist, "[{\"id\":\"1\"}]");
      // Three outcomes for a settable field: given with a value it takes the value, given as null
      // it clears, and not given it keeps what the task had.
      EXPECT_EQ(r->task.milestone_id, c.requested.given() ? (c.requested.is_null() ? std::nullopt
                                                                                    : std::optional(c.requested.value))
                                                          : c.current);
    }
  }
}

TEST_F(Tasks, UpdatesApplyTheGivenFieldsAndStampARename) {
  auto t = task("Titre");
  exec("UPDATE objects SET updated_at = 5, updated_by = 'x' WHERE id = '" + t.id + "';");
  // Without a title in the edit, the object row is left alone: updated_at stays 5, because only a
  // rename stamps it.
  PmTaskUpdate checklist_only;
  checklist_only.checklist = "[1]";
  ASSERT_TRUE(update_task(conn(), t.id, checklist_only, std::nullopt));
  EXPECT_EQ(count("SELECT updated_at FROM objects WHERE id = ?1", {t.id}), 5);

  PmTaskUpdate all;
  all.title = "  Nouveau  ";
  all.disciplines = "[\"dev\"]";
  all.type_id = Settable<std::string>::of("bug");
  all.deadline = Settable<std::string>::of("2025-05-05");
  auto r = update_task(conn(), t.id, all, std::nullopt);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->task.title, "Nouveau");
  EXPECT_EQ(r->task.disciplines, "[\"dev\"]");
  EXPECT_EQ(r->task.type_id, "bug");
  EXPECT_EQ(r->task.deadline, "2025-05-05");
  // The checklist was not named in this edit, so the value of the earlier one stays.
  EXPECT_EQ(r->task.checklist, "[1]");
  EXPECT_EQ(read(t.id), r->task);
  EXPECT_GT(count("SELECT updated_at FROM objects WHERE id = ?1", {t.id}), 5);
  // The rename replaces the previous "x" as well as the time. With no actor passed, the column
  // becomes NULL, so the new stamp is not credited to the former author.
  EXPECT_EQ(text("SELECT updated_by FROM objects WHERE id = ?1", {t.id}), std::nullopt);

  // A stamp in the future stays, with its author.
  exec("UPDATE objects SET updated_at = 9999999999, updated_by = 'futur' WHERE id = '" + t.id + "';");
  // The stamp only moves forward. With a recorded time later than now, the rename keeps both that
  // time and its author, since replacing one without the other would pair a time with the wrong
  // person.
  PmTaskUpdate rename;
  rename.title = "Encore";
  ASSERT_TRUE(update_task(conn(), t.id, rename, std::nullopt));
  EXPECT_EQ(text("SELECT updated_at || updated_by FROM objects WHERE id = ?1", {t.id}), "9999999999futur");

  PmTaskUpdate clear;
  clear.type_id = Settable<std::string>::null();
  clear.deadline = Settable<std::string>::null();
  auto cleared = update_task(conn(), t.id, clear, std::nullopt);
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(cleared->task.type_id || cleared->task.deadline);

  PmTaskUpdate blank;
  blank.title = " ";
  auto refused = update_task(conn(), t.id, blank, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(rule_text(refused.error()), "le titre ne peut pas être vide");
  // The title is still blank here, so the answer shows the order of the checks: the missing task
  // is reported before the bad title.
  auto missing = update_task(conn(), "absent", blank, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(rule_text(missing.error()), "tâche introuvable");
}

TEST_F(Tasks, AssignmentNotifications) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::string assignee;
    std::optional<std::string> actor;
    bool notified;
  };
  // A notification needs an actor, an assignee that differs from the previous one, and an assignee
  // who is not the actor. Each of the last three cases breaks exactly one of these.
  const Case cases[] = {
      {"new assignee", std::nullopt, "bob", std::string("ann"), true},
      {"another assignee", std::string("cid"), "bob", std::string("ann"), true},
      {"same assignee", std::string("bob"), "bob", std::string("ann"), false},
      {"the actor", std::nullopt, "ann", std::string("ann"), false},
      {"no actor", std::nullopt, "bob", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = task(c.name);
    // Writing the earlier assignee by SQL keeps it from producing a notification of its own, which
    // would upset the count at the end.
    if (c.before) exec("UPDATE task_details SET assignee = '" + *c.before + "' WHERE object_id = '" + t.id + "';");
    PmTaskUpdate update;
    update.assignee = Settable<std::string>::of(c.assignee);
    auto r = update_task(conn(), t.id, update, c.actor);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->task.assignee, c.assignee);
    EXPECT_EQ(r->notification.has_value(), c.notified);
    if (r->notification) {
      EXPECT_EQ(r->notification->kind, "assignment");
      EXPECT_EQ(r->notification->target, c.assignee);
      EXPECT_EQ(r->notification->actor, *c.actor);
      EXPECT_EQ(r->notification->task_id, t.id);
      EXPECT_FALSE(r->notification->node_id);
      EXPECT_EQ(r->notification->context, c.name);
    }
  }
  // Two of the five cases notify, and the stored rows must agree with the returned values: nothing
  // is written for the other three.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pm_notifications"), 2);
}

TEST_F(Tasks, ARefusedNotificationLeavesTheTaskAsItWas) {
  auto t = task("Titre");
  exec("UPDATE task_details SET assignee = 'cid' WHERE object_id = '" + t.id + "';");
  exec("UPDATE objects SET updated_at = 5 WHERE id = '" + t.id + "';");
  t = read(t.id);
  PmTaskUpdate update;
  update.title = "Renommée";
  // Two spaces differ from "cid" and from the actor, so a notification is due, and its blank
  // recipient is what gets refused. Without an actor none would be attempted.
  update.assignee = Settable<std::string>::of("  ");
  auto r = update_task(conn(), t.id, update, std::string("ann"));
  ASSERT_FALSE(r);
  EXPECT_EQ(rule_text(r.error()), "le destinataire de la notification est requis");
  // The edit and its notification stand or fall together. The title and assignee are unchanged,
  // the object keeps its stamp of 5, and the notification table stays empty.
  EXPECT_EQ(read(t.id), t);
  EXPECT_EQ(count("SELECT updated_at FROM objects WHERE id = ?1", {t.id}), 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pm_notifications"), 0);
}

TEST_F(Tasks, ArchiveAndRestore) {
  const auto live = workstream("Vivant");
  const auto archived = workstream("Archivé");
  const auto gone = workstream("Parti");
  struct Case {
    const char* name;
    std::string workstream;
    bool back_to_triage;
  };
  const Case cases[] = {{"live workstream", live, false},
                        {"archived workstream", archived, true},
                        {"gone workstream", gone, true}};
  std::vector<PmTask> tasks;
  for (const auto& c : cases) {
    auto t = task(c.name, c.workstream);
    // The deadline is set so that its removal on the way back to triage can be seen; without one,
    // the check on it would prove nothing.
    exec("UPDATE task_details SET deadline = '2025-01-01', archived_at = 5 WHERE object_id = '" + t.id + "';");
    tasks.push_back(read(t.id));
  }
  // Archived only now, because creating a task in an archived workstream is refused. The other
  // workstream is removed by SQL, which leaves its task naming an id without a row.
  ASSERT_TRUE(archive_workstream(conn(), archived));
  exec("DELETE FROM pm_workstreams WHERE id = '" + gone + "';");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto r = restore_task(conn(), tasks[i].id);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_FALSE(r->archived_at);
    EXPECT_EQ(r->workstream_id.has_value(), !cases[i].back_to_triage);
    EXPECT_EQ(r->deadline.has_value(), !cases[i].back_to_triage);
    // The position is kept in all three cases, even when the task changes column by going back to
    // triage.
    EXPECT_EQ(r->position, tasks[i].position);
    EXPECT_EQ(read(tasks[i].id), *r);
  }
  // Restoring a live task writes nothing.
  EXPECT_EQ(*restore_task(conn(), tasks[0].id), read(tasks[0].id));
  auto missing = restore_task(conn(), "absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(rule_text(missing.error()), "tâche introuvable");

  // Archiving twice keeps the first stamp.
  exec("UPDATE task_details SET archived_at = 7 WHERE object_id = '" + tasks[0].id + "';");
  auto again = archive_task(conn(), tasks[0].id);
  ASSERT_TRUE(again);
  // The return value is the current time, not the stored stamp, so a caller cannot take it for the
  // task's archiving date when the task was archived before.
  EXPECT_NE(*again, 7);
  EXPECT_EQ(read(tasks[0].id).archived_at, 7);
  // Archiving an id without a row succeeds and does nothing, whereas restoring one is refused.
  EXPECT_TRUE(archive_task(conn(), "absent"));
}

TEST_F(Tasks, DeletionTakesTheBugLinksVersionsAndJournal) {
  const auto w = workstream();
  const auto t = task("À supprimer", w);
  // A second task with its own link, version and journal, so that the counts below catch a
  // deletion that reaches further than its task.
  const auto kept = task("Gardée", w);
  const auto tc = test_case(w);
  auto link = link_test_case_bug(conn(), tc.id, t.id, std::nullopt);
  ASSERT_TRUE(link && link_test_case_bug(conn(), tc.id, kept.id, std::nullopt));
  exec("INSERT INTO versions (id, target_id, version_kind, title, snapshot_bytes, created_at) VALUES ('v', '" + t.id +
       "', 'auto', 'T', x'00', 1), ('v2', '" + kept.id + "', 'auto', 'T', x'00', 1);");
  auto deleted = delete_task(conn(), t.id, delete_versions);
  ASSERT_TRUE(deleted) << deleted.error().display();
  // The returned ids are those of the deleted task's links only; the link of the kept task stays
  // in the table.
  EXPECT_EQ(*deleted, std::vector<std::string>{link->id});
  EXPECT_FALSE(get_pm_task(conn(), t.id)->has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM objects WHERE id = ?1", {t.id}), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_details WHERE object_id = ?1", {t.id}), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM versions"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events WHERE object_id = ?1", {t.id}), 0);
  EXPECT_GT(count("SELECT COUNT(*) FROM object_events WHERE object_id = ?1", {kept.id}), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pm_test_case_bugs"), 1);

  // With the object already gone, the links still go.
  exec("INSERT INTO pm_test_case_bugs (id, test_case_id, task_id, created_at) VALUES ('orphan', 'c', 'gone', 1);");
  // Neither the task nor the test case of this link has a row. The deletion still succeeds and
  // returns the link's id, so links left behind can be cleared this way.
  EXPECT_EQ(*delete_task(conn(), "gone", delete_versions), std::vector<std::string>{"orphan"});
  // An object of another Type keeps its row.
  exec("INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES ('page', 'page', 'P', 1, 1);");
  // The call succeeds without deleting the page: the object's Type is checked before the row is
  // removed, so a wrong id cannot take an unrelated object with it.
  ASSERT_TRUE(delete_task(conn(), "page", delete_versions));
  EXPECT_EQ(count("SELECT COUNT(*) FROM objects WHERE id = 'page'"), 1);
}

TEST_F(Tasks, AReceivedFacetForAnObjectThatIsNotATaskIsDroppedAndLogged) {
  exec("INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES ('page', 'page', 'P', 1, 1);");
  struct Case {
    std::string object_id;
    std::string line;
  };
  // The text in parentheses tells the two reasons apart: the Type found here, or no object at all.
  // The newline in the second id must be printed as \x0a, so that an id received from a peer
  // cannot start a log line of its own.
  const Case cases[] = {
      {"page", "[ombrel] facette de page écartée : ce n'est pas une tâche ici (page)\n"},
      {"absent\nforgé", "[ombrel] facette de absent\\x0aforgé écartée : ce n'est pas une tâche ici (objet absent)\n"},
  };
  for (const auto& c : cases) {
    TaskDetails d;
    d.object_id = c.object_id;
    d.status_id = "todo";
    ::testing::internal::CaptureStderr();
    auto r = upsert_task_details_row(conn(), d);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    ASSERT_TRUE(r);
    // A dropped facet is a success carrying false, so the caller can go on with the other rows it
    // received.
    EXPECT_FALSE(*r) << "not written";
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_details"), 0);

  // A task's facet is written, its number kept.
  const auto t = task("T");
  TaskDetails d = TaskDetails::from_task(t);
  d.status_id = "done";
  // A number that differs from the stored one shows what a peer may change: the status is taken
  // over, the number is not.
  d.number = 99;
  ::testing::internal::CaptureStderr();
  auto written = upsert_task_details_row(conn(), d);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(written);
  EXPECT_TRUE(*written);
  EXPECT_EQ(read(t.id).status, "done");
  EXPECT_EQ(read(t.id).number, t.number);
}

}  // namespace
}  // namespace ombrel
