// Project management at the scale of a busy workspace: 20,000 tasks in 50
// workstreams, 5,000 test cases and 10,000 bug links.
//
// The reads behind the module's state (tasks, statuses, workstreams,
// milestones, test cases, links, bugs) through the query layer, beside raw
// sqlite3 stepping the same statements and reading the same columns into
// the same records; then `create_task` in an empty workspace and beside the
// 20,000 tasks, and the archive and the restore of a 2,000-task workstream.
//
//   ./build/bench/pm_bench --benchmark_counters_tabular=true
//
// rows/s counts the rows read per second of one pass.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/columns.hpp"
#include "core/db/rows.hpp"
#include "core/pm/tasks.hpp"
#include "core/pm/workstreams.hpp"
#include "core/query/pm.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"

namespace {

using namespace ombrel;

// Spread by remainder, these sizes give 400 tasks and 100 test cases to a workstream, and two bug
// links to a test case: c2000 gets b2000 and b7000.
constexpr int kTasks = 20000;
constexpr int kWorkstreams = 50;
constexpr int kTestCases = 5000;
constexpr int kBugs = 10000;

// Either failure ends the process, so callers always receive an open, migrated connection.
db::Connection migrated(const std::filesystem::path& path) {
  auto conn = open_workspace_db(path);
  if (!conn || !migrate_workspace_db(*conn)) std::abort();
  // `*conn` is an lvalue inside the result, so without the move the return would ask for a copy of
  // the connection.
  return std::move(*conn);
}

// Being noreturn, it lets callers use a result's value straight after the failed branch.
[[noreturn]] void die(const CoreError& e) {
  std::fprintf(stderr, "pm_bench: %s\n", e.display().c_str());
  std::abort();
}

// Takes a script of several statements; a failure in one of them ends the run with its message.
void exec(db::Connection& conn, const std::string& sql) {
  if (auto done = conn.execute_batch(sql); !done) die(done.error());
}

// Rows written in bulk by SQL: ids 'w<i>', 't<i>', 'c<i>', 'b<i>'.
// "WITH RECURSIVE" over 0..count-1 feeding `insert`; nothing for no rows.
std::string rows_of(int count, const std::string& insert) {
  // Needed because the recursive query emits its first row, 0, before any WHERE is tested: a count
  // of 0 would still insert one row.
  if (count <= 0) return "";
  // For a count of 3 the recursion yields 0, then 1 and 2, and stops because 2 + 1 < 3 is false.
  return "WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i + 1 < " + std::to_string(count) +
         ") " + insert + ";";
}

// Rows written in bulk by SQL: ids 'w<i>', 't<i>', 'c<i>', 'b<i>'.
void fill(db::Connection& conn, int tasks, int workstreams, int test_cases, int bugs) {
  const auto n = [](int v) { return std::to_string(v); };
  // One transaction holds the whole fill, so tens of thousands of rows cost a single commit.
  std::string sql = "BEGIN;";
  // Every third category is NULL and the others alternate between two names, so readers meet both
  // the null and the text case of that column.
  sql += rows_of(workstreams,
                 "INSERT INTO pm_workstreams (id, name, description, created_at, position, category) "
                 "SELECT 'w' || i, 'Chantier ' || i, '{\"type\":\"doc\"}', 1700000000, i, "
                 "CASE WHEN i % 3 = 0 THEN NULL ELSE 'Catégorie ' || (i % 3) END FROM s");
  sql += rows_of(tasks,
                 "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) "
                 "SELECT 't' || i, 'task', 'Tâche numéro ' || i, 1700000000 + i, 1700000000 + i FROM s");
  // With 50 workstreams, i = 130 becomes 'in_validation' (130 % 4 = 2) in w30, milestone m4 (130 %
  // 7), position 2 (integer division 130 / 50), number 131. Its validated_by is NULL, since only
  // the 'done' rows have one. The remainders are in parentheses because || binds tighter than % in
  // SQLite.
  sql += rows_of(tasks,
                 "INSERT INTO task_details (object_id, type_id, status_id, workstream_id, milestone_id, "
                 "disciplines, deadline, assignee, checklist, author, validated_by, position, status_changed_at, "
                 "number) SELECT 't' || i, 'type', CASE i % 4 WHEN 0 THEN 'todo' WHEN 1 THEN 'in_progress' WHEN 2 "
                 "THEN 'in_validation' ELSE 'done' END, 'w' || (i % " + n(workstreams) + "), CASE WHEN i % 10 = 0 "
                 "THEN 'm' || (i % 7) END, '[\"dev\"]', '2025-06-01', 'membre' || (i % 9), "
                 "'[{\"id\":\"1\",\"text\":\"x\",\"done\":false}]', 'auteur', CASE WHEN i % 4 = 3 THEN "
                 "'valideur' END, i / " + n(workstreams) + ", 1700000000 + i, i + 1 FROM s");
  // Numbers carry on after those of the tasks: with 20,000 tasks c0 gets 20001, so no test case
  // shares a number with a task.
  sql += rows_of(test_cases,
                 "INSERT INTO pm_test_cases (id, workstream_id, title, expected, last_result, position, number, "
                 "prerequisites, steps) SELECT 'c' || i, 'w' || (i % " + n(workstreams) + "), 'Cas ' || i, "
                 "'Le résultat attendu', 'passed', i / " + n(workstreams) + ", " + n(tasks) + " + i + 1, "
                 "'[\"p\"]', '[\"a\",\"b\"]' FROM s");
  // A link needs both ends, and their ids come from remainders by these two counts; in SQLite a
  // remainder by 0 is NULL, which would make the whole id NULL.
  if (test_cases > 0 && tasks > 0) {
    sql += rows_of(bugs,
                   "INSERT INTO pm_test_case_bugs (id, test_case_id, task_id, created_at, created_by) "
                   "SELECT 'b' || i, 'c' || (i % " + n(test_cases) + "), 't' || (i % " + n(tasks) + "), "
                   "1700000000, 'qa' FROM s");
  }
  // Seven rows, m0 to m6, match the i % 7 used for the tasks' milestones. The due date puts a '0'
  // before the month, which holds only while i + 1 stays a single digit.
  sql += rows_of(7,
                 "INSERT INTO pm_milestones (id, name, due_date, created_at) SELECT 'm' || i, 'Jalon ' || i, "
                 "'2025-0' || (i + 1) || '-01', 1700000000 FROM s");
  // The workstream id is a remainder by this count, so there must be at least one. With 50
  // workstreams the 200 links come to four apiece, half of all links being specs.
  if (workstreams > 0) {
    sql += rows_of(200,
                   "INSERT INTO pm_workstream_links (id, workstream_id, target_kind, target_id, is_spec) "
                   "SELECT 'l' || i, 'w' || (i % " + n(workstreams) + "), 'object', 'page' || i, i % 2 FROM s");
  }
  sql += "COMMIT;";
  exec(conn, sql);
}

// `dir` must stay declared before `conn`: the connection is opened on a path inside it, and
// members are destroyed in reverse order, so the database closes before the directory object goes.
struct Workspace {
  testing::TempDir dir;
  db::Connection conn;
  explicit Workspace(int tasks, int workstreams, int test_cases, int bugs) : conn(migrated(dir / "w.db")) {
    fill(conn, tasks, workstreams, test_cases, bugs);
  }
};

// Built on the first call and then shared by the read benchmarks and the create benchmark beside
// 20,000 tasks. Callers fetch it before their timed loop, so the fill is never measured. Whoever
// writes to it must put it back as it was.
Workspace& big() {
  static Workspace w(kTasks, kWorkstreams, kTestCases, kBugs);
  return w;
}

// The statements the query layer runs.
const std::string kTasksSql = std::string(kPmTaskQuery) + " ORDER BY d.position, o.created_at, d.rowid";
// The raw readers below pick columns by index, so they depend on the order of these column lists.
// The strings also live for the whole program, which `raw_read` needs because it recognises a
// statement by its string's address.
const std::string kStatusesSql = db::select_columns(kTaskStatusColumns, " FROM task_statuses ORDER BY position");
const std::string kWorkstreamsSql =
    db::select_columns(kPmWorkstreamColumns, " FROM pm_workstreams ORDER BY position, LOWER(name)");
const std::string kMilestonesSql = db::select_columns(kPmMilestoneColumns, " FROM pm_milestones ORDER BY due_date");
const std::string kTestCasesSql = db::select_columns(kPmTestCaseColumns, " FROM pm_test_cases ORDER BY position");
const std::string kLinksSql = db::select_columns(kPmWorkstreamLinkColumns, " FROM pm_workstream_links");
const std::string kBugsSql = db::select_columns(kPmTestCaseBugColumns, " FROM pm_test_case_bugs");

// Raw column readers into the same records.
std::string text(sqlite3_stmt* s, int i) {
  // The text is fetched before its length, since sqlite3_column_bytes then reports the size of
  // that UTF-8 form. A NULL column gives a null pointer and ends up as an empty string, so
  // nullable columns go through `opt_text`.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i))) : std::string();
}
std::optional<std::string> opt_text(sqlite3_stmt* s, int i) {
  // The type is asked first: sqlite3 leaves it undefined once a read has converted the value.
  if (sqlite3_column_type(s, i) == SQLITE_NULL) return std::nullopt;
  return text(s, i);
}
std::int64_t integer(sqlite3_stmt* s, int i) { return sqlite3_column_int64(s, i); }
// sqlite3_column_int64 returns 0 for NULL, so only the type check tells a missing number from a
// stored zero.
std::optional<std::int64_t> opt_integer(sqlite3_stmt* s, int i) {
  if (sqlite3_column_type(s, i) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(s, i);
}

// The values are positional twice over: the index follows the query's columns and the place in the
// braces follows the record's fields. Two neighbouring fields of the same type can be swapped
// without a compile error, so a change to either order must be made here too.
PmTask raw_task(sqlite3_stmt* s) {
  return PmTask{text(s, 0),        text(s, 1),         opt_text(s, 2),  text(s, 3),     opt_text(s, 4),
                opt_text(s, 5),    text(s, 6),         opt_text(s, 7),  opt_text(s, 8), text(s, 9),
                opt_text(s, 10),   opt_text(s, 11),    opt_integer(s, 12), integer(s, 13), integer(s, 14),
                integer(s, 15),    integer(s, 16)};
}
TaskStatus raw_status(sqlite3_stmt* s) {
  return TaskStatus{text(s, 0), text(s, 1), text(s, 2), opt_text(s, 3), integer(s, 4)};
}
PmWorkstream raw_workstream(sqlite3_stmt* s) {
  return PmWorkstream{text(s, 0),    text(s, 1),        text(s, 2),    opt_integer(s, 3),
                      integer(s, 4), opt_text(s, 5),    integer(s, 6), opt_text(s, 7)};
}
PmMilestone raw_milestone(sqlite3_stmt* s) {
  return PmMilestone{text(s, 0),        text(s, 1),        text(s, 2),        opt_integer(s, 3),
                     opt_integer(s, 4), opt_integer(s, 5), opt_integer(s, 6), integer(s, 7)};
}
PmTestCase raw_test_case(sqlite3_stmt* s) {
  return PmTestCase{text(s, 0),  text(s, 1),  text(s, 2),  text(s, 3),  text(s, 4),
                    opt_integer(s, 5), opt_integer(s, 6), integer(s, 7), integer(s, 8), text(s, 9),
                    text(s, 10), text(s, 11), text(s, 12), text(s, 13)};
}
PmWorkstreamLink raw_link(sqlite3_stmt* s) {
  return PmWorkstreamLink{text(s, 0), text(s, 1), text(s, 2), text(s, 3), integer(s, 4) != 0};
}
PmTestCaseBug raw_bug(sqlite3_stmt* s) {
  return PmTestCaseBug{text(s, 0), text(s, 1), text(s, 2), integer(s, 3), opt_text(s, 4)};
}

// Steps a whole listing into a fresh vector. The prepared statement is kept between calls, so only
// the first pass over a listing pays for the preparation. The cache looks at the SQL string alone
// and not at `db`, so a given string must always come with the same connection.
template <class T>
std::size_t raw_read(sqlite3* db, const std::string& sql, T (*read)(sqlite3_stmt*)) {
  static std::vector<std::pair<const std::string*, sqlite3_stmt*>> cache;
  sqlite3_stmt* stmt = nullptr;
  for (auto& [text, s] : cache) {
    // Compares addresses, not contents: an equal string held elsewhere would be prepared again,
    // and a temporary must never be passed.
    if (text == &sql) stmt = s;
  }
  if (!stmt) {
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) std::abort();
    cache.emplace_back(&sql, stmt);
  }
  std::vector<T> out;
  // Kept outside the loop so that the end of the rows can be told from an error, which also stops
  // the stepping.
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) out.push_back(read(stmt));
  if (rc != SQLITE_DONE) std::abort();
  // Rewinds the cached statement so that the next call starts from the first row, and ends its
  // read on the database.
  sqlite3_reset(stmt);
  benchmark::DoNotOptimize(out.data());
  return out.size();
}

// A failed listing aborts rather than counting as zero rows, which would look like a very fast
// read.
template <class T>
std::size_t size_of(const Result<std::vector<T>>& rows) {
  if (!rows) std::abort();
  benchmark::DoNotOptimize(rows->data());
  return rows->size();
}

// The values index `kListNames` and form the benchmark range, so the names must keep this order
// and `kAll` must stay last. A new listing also needs its line in both read functions.
enum List { kTaskList, kStatusList, kWorkstreamList, kMilestoneList, kTestCaseList, kLinkList, kBugList, kAll };
const char* const kListNames[] = {"tasks", "statuses", "workstreams", "milestones", "test_cases", "links", "bugs", "all"};

// With `kAll` the seven listings run in turn, and each result is released before the next one is
// read, as in `read_raw`.
std::size_t read_through_query(db::Connection& conn, int list) {
  std::size_t n = 0;
  if (list == kTaskList || list == kAll) n += size_of(list_pm_tasks(conn));
  if (list == kStatusList || list == kAll) n += size_of(list_task_statuses(conn));
  if (list == kWorkstreamList || list == kAll) n += size_of(list_workstreams(conn));
  if (list == kMilestoneList || list == kAll) n += size_of(list_milestones(conn));
  if (list == kTestCaseList || list == kAll) n += size_of(list_test_cases(conn));
  if (list == kLinkList || list == kAll) n += size_of(list_workstream_links(conn));
  if (list == kBugList || list == kAll) n += size_of(list_test_case_bugs(conn));
  return n;
}

std::size_t read_raw(sqlite3* db, int list) {
  std::size_t n = 0;
  if (list == kTaskList || list == kAll) n += raw_read(db, kTasksSql, raw_task);
  if (list == kStatusList || list == kAll) n += raw_read(db, kStatusesSql, raw_status);
  if (list == kWorkstreamList || list == kAll) n += raw_read(db, kWorkstreamsSql, raw_workstream);
  if (list == kMilestoneList || list == kAll) n += raw_read(db, kMilestonesSql, raw_milestone);
  if (list == kTestCaseList || list == kAll) n += raw_read(db, kTestCasesSql, raw_test_case);
  if (list == kLinkList || list == kAll) n += raw_read(db, kLinksSql, raw_link);
  if (list == kBugList || list == kAll) n += raw_read(db, kBugsSql, raw_bug);
  return n;
}

void BM_StateRead(benchmark::State& state) {
  auto& conn = big().conn;
  const int list = static_cast<int>(state.range(0));
  state.SetLabel(kListNames[list]);
  std::size_t rows = 0;
  for (auto _ : state) rows += read_through_query(conn, list);
  // `rows` adds up over all iterations; kIsRate divides it by the elapsed time.
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
// DenseRange includes its upper bound, so this registers eight runs, 0 to 7, the last one being
// `kAll`.
BENCHMARK(BM_StateRead)->DenseRange(kTaskList, kAll)->Unit(benchmark::kMicrosecond);

void BM_StateReadRawSqlite(benchmark::State& state) {
  // Uses the handle of the same shared connection, so both ways of reading meet the same data
  // through the same page cache.
  sqlite3* db = big().conn.handle();
  const int list = static_cast<int>(state.range(0));
  state.SetLabel(kListNames[list]);
  std::size_t rows = 0;
  for (auto _ : state) rows += read_raw(db, list);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StateReadRawSqlite)->DenseRange(kTaskList, kAll)->Unit(benchmark::kMicrosecond);

// One task created per iteration, deleted outside the timing so that the
// workspace stays the size it is.
void create_tasks(benchmark::State& state, db::Connection& conn, const std::optional<std::string>& workstream_id) {
  for (auto _ : state) {
    auto made = create_task(conn, NewPmTask{"Nouvelle tâche", std::string("type"), workstream_id, {}, {}});
    if (!made) die(made.error());
    state.PauseTiming();
    // The script names the new id, so just this task's object and journal rows are removed; the
    // next iteration then creates its task among the same number of objects.
    exec(conn, "DELETE FROM objects WHERE id = '" + made->id + "'; DELETE FROM object_events WHERE object_id = '" +
                   made->id + "';");
    state.ResumeTiming();
  }
}

void BM_CreateTaskInEmptyWorkspace(benchmark::State& state) {
  // One workstream is still created, because the task is made in w0. Being local, the workspace is
  // built anew each time the library calls this function, before the timed loop.
  Workspace empty(0, 1, 0, 0);
  create_tasks(state, empty.conn, std::string("w0"));
}
BENCHMARK(BM_CreateTaskInEmptyWorkspace)->Unit(benchmark::kMicrosecond);

void BM_CreateTaskBeside20000(benchmark::State& state) {
  // w7 already holds 400 of the 20,000 tasks.
  create_tasks(state, big().conn, std::string("w7"));
}
BENCHMARK(BM_CreateTaskBeside20000)->Unit(benchmark::kMicrosecond);

// A workstream of 2,000 tasks (and 100 test cases) among others.
Workspace& archive_workspace() {
  // 10,000 tasks over 5 workstreams put t0, t5, t10 and so on in w0: 2,000 of them, with 500 / 5 =
  // 100 test cases.
  static Workspace w(2000 * 5, 5, 500, 0);
  return w;
}

void BM_ArchiveWorkstreamOf2000Tasks(benchmark::State& state) {
  auto& conn = archive_workspace().conn;
  for (auto _ : state) {
    if (!archive_workstream(conn, "w0")) std::abort();
    state.PauseTiming();
    // Undoes the archive outside the timing, so that the next iteration again archives a live
    // workstream.
    if (!restore_workstream(conn, "w0")) std::abort();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ArchiveWorkstreamOf2000Tasks)->Unit(benchmark::kMillisecond);

void BM_RestoreWorkstreamOf2000Tasks(benchmark::State& state) {
  auto& conn = archive_workspace().conn;
  for (auto _ : state) {
    state.PauseTiming();
    // The mirror of the benchmark above: the archive is only preparation here. Both loops end with
    // w0 restored, so they can share the workspace in either order.
    if (!archive_workstream(conn, "w0")) std::abort();
    state.ResumeTiming();
    if (!restore_workstream(conn, "w0")) std::abort();
  }
}
BENCHMARK(BM_RestoreWorkstreamOf2000Tasks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
