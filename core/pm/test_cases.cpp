/*
 * Builds and changes test case rows over one connection. Texts are trimmed, checked or normalized
 * before any write, and create_test_case and update_test_case then pass a whole PmTestCase to
 * upsert_test_case_row, while results, archiving and restoring use narrow UPDATE statements on
 * single columns. Creation and deletion run in a transaction because each touches more than one
 * thing that must agree. Broken rules come back as French sentences through rule, and database
 * errors are passed on unchanged.
 */
#include "core/pm/test_cases.hpp"

#include "core/base/saturating.hpp"
#include "core/base/text.hpp"
#include "core/base/uuid.hpp"
#include "core/db/rows.hpp"
#include "core/pm/clock.hpp"
#include "core/pm/log_line.hpp"
#include "core/pm/tasks.hpp"
#include "core/query/pm.hpp"

namespace ombrel {

namespace {

constexpr std::string_view kBlankTitle = "l'intitulé du cas de test ne peut pas être vide";
constexpr std::string_view kNotFound = kTestCaseNotFoundText;

// The numbered placeholders serve both halves, so the order of the values bound in
// upsert_test_case_row must follow the column list. ?9 is absent from the update half: on a
// conflicting id the stored number wins over the one supplied.
constexpr std::string_view kUpsert =
    "INSERT INTO pm_test_cases (id, workstream_id, title, expected, last_result, last_run_at, archived_at, "
    "position, number, prerequisites, steps, observed, severity, disciplines) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
    "?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) ON CONFLICT(id) DO UPDATE SET workstream_id = ?2, title = ?3, "
    "expected = ?4, last_result = ?5, last_run_at = ?6, archived_at = ?7, position = ?8, prerequisites = ?10, "
    "steps = ?11, observed = ?12, severity = ?13, disciplines = ?14";

CoreError rule(std::string_view sentence) { return CoreError::rule(std::string(sentence)); }

// Turns an absent row into the kNotFound refusal, so callers handle one error path; a failed query
// keeps its own error.
Result<PmTestCase> read_test_case(db::Connection& conn, std::string_view test_case_id) {
  auto test_case = get_test_case(conn, test_case_id);
  if (!test_case) return fail(test_case.error());
  if (!*test_case) return fail(rule(kNotFound));
  return std::move(**test_case);
}

}  // namespace

std::string normalize_severity(std::string_view severity) {
  if (severity == "blocker" || severity == "major" || severity == "minor") return std::string(severity);
  return "major";
}

Result<PmTestCase> create_test_case(db::Connection& conn, std::string_view workstream_id,
                                    const TestCaseTexts& texts) {
  // The title is checked before any query, so a blank title is the refusal reported even when the
  // workstream is missing too.
  const auto title = trim_unicode_space(texts.title);
  if (title.empty()) return fail(rule(kBlankTitle));
  auto workstream = get_workstream(conn, workstream_id);
  if (!workstream) return fail(workstream.error());
  if (!*workstream) return fail(rule("chantier introuvable"));
  if ((*workstream)->archived_at) return fail(rule("ce chantier est archivé"));
  auto highest = max_test_case_position(conn, workstream_id);
  if (!highest) return fail(highest.error());
  // The number drawn and the row land together.
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  auto number = next_pm_number(conn);
  if (!number) return fail(number.error());

  PmTestCase t;
  t.id = new_uuid_v4();
  t.workstream_id = std::string(workstream_id);
  t.title = std::string(title);
  t.expected = texts.expected;
  t.last_result = "not_run";
  // Positions start at 0 in a workstream without test cases; with a highest position of 4 the new
  // one gets 5. At the integer maximum the addition stays there instead of overflowing.
  t.position = *highest ? saturating_add(**highest, 1) : 0;
  t.number = *number;
  t.prerequisites = texts.prerequisites;
  t.steps = texts.steps;
  t.observed = "";
  t.severity = normalize_severity(texts.severity);
  t.disciplines = texts.disciplines;
  // upsert_test_case_row reports success for a row it drops, so last_result must already hold an
  // accepted word here; "not_run" does.
  if (auto written = upsert_test_case_row(conn, t); !written) return fail(written.error());
  if (auto committed = scope->commit(); !committed) return fail(committed.error());
  return t;
}

Result<PmTestCase> update_test_case(db::Connection& conn, std::string_view test_case_id, const TestCaseTexts& texts,
                                    std::string_view observed) {
  const auto title = trim_unicode_space(texts.title);
  if (title.empty()) return fail(rule(kBlankTitle));
  // The stored row is the starting point because the upsert writes whole rows: result, run time
  // and position are carried over from this read, not reset.
  auto t = read_test_case(conn, test_case_id);
  if (!t) return fail(t.error());
  if (t->archived_at) return fail(rule("ce cas de test est archivé"));
  t->title = std::string(title);
  t->expected = texts.expected;
  t->prerequisites = texts.prerequisites;
  t->steps = texts.steps;
  t->observed = std::string(observed);
  t->severity = normalize_severity(texts.severity);
  t->disciplines = texts.disciplines;
  if (auto written = upsert_test_case_row(conn, *t); !written) return fail(written.error());
  return t;
}

bool is_test_result(std::string_view result) {
  return result == "passed" || result == "failed" || result == "not_run";
}

Result<PmTestCase> set_test_case_result(db::Connection& conn, std::string_view test_case_id,
                                        std::string_view result) {
  if (!is_test_result(result)) {
    return fail(CoreError::rule("résultat inconnu : " + std::string(result)));
  }
  // An empty optional is bound as NULL, so going back to "not_run" also erases the time of the
  // earlier run.
  const std::optional<std::int64_t> run_at =
      result == "not_run" ? std::nullopt : std::optional<std::int64_t>(unix_now_seconds());
  if (auto set = db::run(conn, "UPDATE pm_test_cases SET last_result = ?1, last_run_at = ?2 WHERE id = ?3",
                         {result, run_at, test_case_id});
      !set) {
    return fail(set.error());
  }
  // An UPDATE that matches no row still succeeds, so this read is what reports an unknown id,
  // besides returning the fresh row.
  return read_test_case(conn, test_case_id);
}

Result<std::int64_t> archive_test_case(db::Connection& conn, std::string_view test_case_id) {
  const auto now = unix_now_seconds();
  // The IS NULL condition keeps the first stamp when the case is already archived.
  // restore_workstream compares stamps for equality, so overwriting one would change which cases
  // come back with their workstream.
  if (auto archived = db::run(conn, "UPDATE pm_test_cases SET archived_at = ?1 WHERE id = ?2 AND archived_at IS NULL",
                              {now, test_case_id});
      !archived) {
    return fail(archived.error());
  }
  return now;
}

Status restore_test_case(db::Connection& conn, std::string_view test_case_id) {
  return db::run(conn, "UPDATE pm_test_cases SET archived_at = NULL WHERE id = ?1", {test_case_id});
}

Result<std::vector<std::string>> delete_test_case(db::Connection& conn, std::string_view test_case_id) {
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  // The link ids are collected before the deletes, since afterwards no row is left to read them
  // from. Links go first, then the test case they refer to.
  auto links = test_case_bug_ids_by(conn, BugLinkSide::TestCase, test_case_id);
  if (!links) return fail(links.error());
  for (std::string_view sql :
       {"DELETE FROM pm_test_case_bugs WHERE test_case_id = ?1", "DELETE FROM pm_test_cases WHERE id = ?1"}) {
    if (auto deleted = db::run(conn, sql, {test_case_id}); !deleted) return fail(deleted.error());
  }
  if (auto committed = scope->commit(); !committed) return fail(committed.error());
  return links;
}

Status upsert_test_case_row(db::Connection& conn, const PmTestCase& t) {
  // Checked ahead of the SQL so that an unacceptable result does not become a database error that
  // stops the caller. The empty Status means success: a caller cannot tell a dropped row from a
  // written one.
  if (!is_test_result(t.last_result)) {
    log_pm_line("cas de test " + escape_for_log(t.id) + " écarté : résultat inconnu (" +
                escape_for_log(t.last_result) + ")");
    return {};
  }
  return db::run(conn, kUpsert,
                 {t.id, t.workstream_id, t.title, t.expected, t.last_result, t.last_run_at, t.archived_at, t.position,
                  t.number, t.prerequisites, t.steps, t.observed, t.severity, t.disciplines});
}

}  // namespace ombrel
