/*
 * Runs the test case functions against a workspace fixture and reads rows back to confirm what was
 * stored. The cases cover severity words, numbering and positions, the order of refusals,
 * whole-row updates, results and archiving, deletion with links, and rows received from elsewhere.
 * Several compare complete PmTestCase values, so a field changed by accident fails the test as
 * well. Some stored values are forced with raw SQL to make the expected numbers predictable.
 */
#include "core/pm/test_cases.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/pm/bugs.hpp"
#include "core/testing/pm_workspace.hpp"

namespace ombrel {
namespace {

using TestCases = testing::PmWorkspace;

using testing::rule_text;

TEST(Severity, OnlyTheThreeExactWordsStay) {
  // The last four inputs differ by word, by case, by being empty and by a leading space; each must
  // fall back to "major", which shows that matching neither trims nor folds case.
  const std::pair<const char*, const char*> cases[] = {
      {"blocker", "blocker"}, {"major", "major"}, {"minor", "minor"},   {"critical", "major"},
      {"Major", "major"},     {"", "major"},      {" minor", "major"},
  };
  for (const auto& [given, stored] : cases) EXPECT_EQ(normalize_severity(given), stored) << given;
}

TEST_F(TestCases, NumbersFollowTasksAndPositionsTheirWorkstream) {
  const auto w = workstream("W");
  const auto other = workstream("Autre");
  const auto t = task("Tâche", w);
  // Forcing the task's number to 7 makes the next draw 8, which proves that test cases continue
  // the sequence of tasks.
  exec("UPDATE task_details SET number = 7 WHERE object_id = '" + t.id + "';");
  auto first = create_test_case(conn(), w, TestCaseTexts{"  Connexion ", "ok", "[1]", "[2]", "critical", "[\"qa\"]"});
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(first->number, 8);
  EXPECT_EQ(first->position, 0);
  EXPECT_EQ(first->title, "Connexion");
  EXPECT_EQ(first->severity, "major");
  EXPECT_EQ(first->last_result, "not_run");
  EXPECT_EQ(first->observed, "");
  EXPECT_EQ(first->prerequisites, "[1]");
  EXPECT_EQ(first->disciplines, "[\"qa\"]");
  EXPECT_FALSE(first->last_run_at || first->archived_at);
  // Compares the stored row with the returned value, since create_test_case returns its own struct
  // without reading it back.
  EXPECT_EQ(*get_test_case(conn(), first->id), first);
  const auto second = test_case(w);
  EXPECT_EQ(second.number, 9);
  EXPECT_EQ(second.position, 1);
  // This case starts at position 0 in its own workstream but still draws number 10, which is why
  // the task created next gets 11.
  EXPECT_EQ(test_case(other).position, 0);
  EXPECT_EQ(task("Suivante", w).number, 11);
}

TEST_F(TestCases, CreationAndUpdateRefusals) {
  const auto w = workstream("W");
  const auto archived = workstream("Archivé");
  ASSERT_TRUE(archive_workstream(conn(), archived));
  const TestCaseTexts blank{" \t", "", "[]", "[]", "", "[]"};
  const TestCaseTexts fine{"Titre", "", "[]", "[]", "", "[]"};
  struct Case {
    const char* name;
    std::string workstream;
    TestCaseTexts texts;
    std::string refusal;
  };
  // The first entry breaks two rules at once and expects the title sentence, which pins the order
  // of the checks in create_test_case.
  const Case cases[] = {
      {"blank title, missing workstream", "absent", blank, "l'intitulé du cas de test ne peut pas être vide"},
      {"missing workstream", "absent", fine, "chantier introuvable"},
      {"archived workstream", archived, fine, "ce chantier est archivé"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto made = create_test_case(conn(), c.workstream, c.texts);
    ASSERT_FALSE(made);
    EXPECT_EQ(rule_text(made.error()), c.refusal);
  }
  const auto tc = test_case(w);
  // Same double failure for updates: the blank title is reported although the id does not exist
  // either.
  auto blank_update = update_test_case(conn(), "absent", blank, "");
  ASSERT_FALSE(blank_update);
  EXPECT_EQ(rule_text(blank_update.error()), "l'intitulé du cas de test ne peut pas être vide");
  auto missing = update_test_case(conn(), "absent", fine, "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(rule_text(missing.error()), "cas de test introuvable");
  ASSERT_TRUE(archive_test_case(conn(), tc.id));
  auto frozen = update_test_case(conn(), tc.id, fine, "");
  ASSERT_FALSE(frozen);
  EXPECT_EQ(rule_text(frozen.error()), "ce cas de test est archivé");
}

TEST_F(TestCases, UpdatesReplaceTheTextsAndKeepTheRest) {
  const auto w = workstream();
  auto tc = test_case(w);
  ASSERT_TRUE(set_test_case_result(conn(), tc.id, "failed"));
  // Read again because setting the result changed last_result and last_run_at; the copy made
  // before that would no longer match the row.
  tc = get_test_case(conn(), tc.id)->value();
  auto updated =
      update_test_case(conn(), tc.id, TestCaseTexts{" Nouveau ", "attendu", "[p]", "[s]", "minor", "[d]"}, "vu");
  ASSERT_TRUE(updated) << updated.error().display();
  // Starts from the stored row and replaces just the edited fields, so the comparisons below also
  // prove that id, number, position, result and run time survive the update.
  PmTestCase expected = tc;
  expected.title = "Nouveau";
  expected.expected = "attendu";
  expected.prerequisites = "[p]";
  expected.steps = "[s]";
  expected.severity = "minor";
  expected.disciplines = "[d]";
  expected.observed = "vu";
  EXPECT_EQ(*updated, expected);
  EXPECT_EQ(get_test_case(conn(), tc.id)->value(), expected);
}

TEST_F(TestCases, ResultsArchiveAndRestore) {
  const auto w = workstream();
  const auto tc = test_case(w);
  auto failed = set_test_case_result(conn(), tc.id, "failed");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->last_result, "failed");
  EXPECT_TRUE(failed->last_run_at);
  auto not_run = set_test_case_result(conn(), tc.id, "not_run");
  ASSERT_TRUE(not_run);
  EXPECT_FALSE(not_run->last_run_at);
  auto unknown = set_test_case_result(conn(), tc.id, "ok");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(rule_text(unknown.error()), "résultat inconnu : ok");
  // The word is valid here, so the refusal comes from the read that follows an UPDATE matching no
  // row.
  auto missing = set_test_case_result(conn(), "absent", "passed");
  ASSERT_FALSE(missing);
  EXPECT_EQ(rule_text(missing.error()), "cas de test introuvable");

  // A stamp of 3 can't be confused with the current time: archiving again returns a later value
  // while the row still holds 3.
  exec("UPDATE pm_test_cases SET archived_at = 3;");
  auto stamp = archive_test_case(conn(), tc.id);
  ASSERT_TRUE(stamp);
  EXPECT_GT(*stamp, 3);
  EXPECT_EQ(get_test_case(conn(), tc.id)->value().archived_at, 3);
  EXPECT_TRUE(set_test_case_result(conn(), tc.id, "passed"));  // archived, still takes a result
  // The case is already archived at this point, so the cascade leaves its stamp alone. Restoring
  // the case by itself must then leave the workstream archived.
  ASSERT_TRUE(archive_workstream(conn(), w));
  ASSERT_TRUE(restore_test_case(conn(), tc.id));
  EXPECT_FALSE(get_test_case(conn(), tc.id)->value().archived_at);
  EXPECT_TRUE(get_workstream(conn(), w)->value().archived_at);
}

TEST_F(TestCases, DeletionTakesItsBugLinksAndLeavesTheTasks) {
  const auto w = workstream();
  const auto tc = test_case(w);
  const auto a = task("A", w);
  const auto b = task("B", w);
  auto la = link_test_case_bug(conn(), tc.id, a.id, std::nullopt);
  auto lb = link_test_case_bug(conn(), tc.id, b.id, std::nullopt);
  ASSERT_TRUE(la && lb);
  auto deleted = delete_test_case(conn(), tc.id);
  ASSERT_TRUE(deleted) << deleted.error().display();
  auto ids = *deleted;
  // Both lists are sorted because the test makes no demand on the order in which deleted link ids
  // are returned.
  std::sort(ids.begin(), ids.end());
  auto expected = std::vector<std::string>{la->id, lb->id};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected);
  EXPECT_FALSE(get_test_case(conn(), tc.id)->has_value());
  // Only the links go: both tasks, A and B, must remain.
  EXPECT_EQ(list_pm_tasks(conn())->size(), 2u);
  EXPECT_TRUE(list_test_case_bugs(conn())->empty());
}

TEST_F(TestCases, APulledRowKeepsTheStoredNumber) {
  const auto w = workstream();
  const auto tc = test_case(w);
  PmTestCase pulled = tc;
  pulled.number = 500;
  pulled.title = "Reçu";
  pulled.position = 4;
  ASSERT_TRUE(upsert_test_case_row(conn(), pulled));
  // The expectation takes back the original number: 500 must be ignored, while the title and
  // position 4 are accepted.
  pulled.number = tc.number;
  EXPECT_EQ(get_test_case(conn(), tc.id)->value(), pulled);
}

// The schema refuses any other result: such a row is dropped, the stored
// one stays as it was, and the rest of a pull still lands.
TEST_F(TestCases, APulledRowWithAnUnknownResultIsDropped) {
  const auto w = workstream();
  const auto tc = test_case(w);
  // The existing id would take the update half of the upsert and "nouveau" the insert half; both
  // must be dropped before reaching it.
  for (const char* id : {tc.id.c_str(), "nouveau"}) {
    PmTestCase pulled = tc;
    pulled.id = id;
    pulled.title = "Reçu";
    pulled.last_result = "skipped";
    ::testing::internal::CaptureStderr();
    // Success is required even though nothing is written, because an error here would stop the
    // caller's remaining rows.
    ASSERT_TRUE(upsert_test_case_row(conn(), pulled)) << id;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("[ombrel] cas de test ") + id + " écarté : résultat inconnu (skipped)\n");
  }
  EXPECT_EQ(get_test_case(conn(), tc.id)->value(), tc);
  EXPECT_FALSE(*get_test_case(conn(), "nouveau"));
}

}  // namespace
}  // namespace ombrel
