// Test fixture over a migrated workspace with shorthands for the
// project-management rows: workstreams, tasks, test cases, single values
// read back, and temporary triggers that make one statement fail.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/db/rows.hpp"
#include "core/pm/tasks.hpp"
#include "core/pm/test_cases.hpp"
#include "core/pm/workstreams.hpp"
#include "core/query/pm.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel::testing {

// The sentence of a refused rule, or what the error was instead, for the
// tests that compare a refusal with its text.
inline std::string rule_text(const CoreError& e) {
  const auto* r = e.get<CoreError::Rule>();
  return r ? r->sentence : "pas une règle : " + e.display();
}

class PmWorkspace : public MigratedWorkspace {
 protected:
  std::string workstream(std::string_view name = "Chantier") {
    auto made = create_workstream(conn(), name, std::nullopt);
    EXPECT_TRUE(made) << made.error().display();
    return made ? made->id : std::string();
  }
  PmTask task(std::string_view title, std::optional<std::string> workstream_id = std::nullopt) {
    auto made = create_task(conn(), NewPmTask{std::string(title), {}, std::move(workstream_id), {}, {}});
    EXPECT_TRUE(made) << made.error().display();
    return made ? *made : PmTask{};
  }
  PmTestCase test_case(std::string_view workstream_id, std::string_view title = "Cas") {
    auto made = create_test_case(conn(), workstream_id, TestCaseTexts{std::string(title), "ok", "[]", "[]", "major", "[]"});
    EXPECT_TRUE(made) << made.error().display();
    return made ? *made : PmTestCase{};
  }
  PmTask read(std::string_view task_id) {
    auto t = get_pm_task(conn(), task_id);
    EXPECT_TRUE(t && *t) << (t ? "absent" : t.error().display());
    return t && *t ? **t : PmTask{};
  }
  void exec(std::string_view sql) {
    auto done = conn().execute_batch(sql);
    ASSERT_TRUE(done) << done.error().display();
  }
  std::int64_t count(std::string_view sql, std::initializer_list<db::Param> params = {}) {
    auto n = db::read_one_row(conn(), sql, params, db::column_integer);
    EXPECT_TRUE(n) << n.error().display();
    return n ? *n : -1;
  }
  std::optional<std::string> text(std::string_view sql, std::initializer_list<db::Param> params = {}) {
    auto v = db::read_one_row(conn(), sql, params, db::column_optional_text);
    EXPECT_TRUE(v) << v.error().display();
    return v ? *v : std::nullopt;
  }
  // A temporary trigger that makes every `event` ("UPDATE", "DELETE",
  // "INSERT") on `table` fail, optionally only `when` a condition holds.
  void fail_on(std::string_view event, std::string_view table, std::string_view when = "") {
    std::string sql = "CREATE TEMP TRIGGER failing_" + std::string(table) + "_" + std::string(event) + " BEFORE " +
                      std::string(event) + " ON main." + std::string(table);
    if (!when.empty()) sql += " WHEN " + std::string(when);
    sql += " BEGIN SELECT RAISE(ABORT, 'panne provoquée'); END;";
    exec(sql);
  }
  void clear_failures() {
    auto names = db::read_all_rows(conn(), "SELECT name FROM sqlite_temp_master WHERE type = 'trigger'", {},
                                   db::column_text);
    ASSERT_TRUE(names);
    for (const auto& name : *names) exec("DROP TRIGGER temp." + name + ";");
  }
  // Deletes versions as the versions module does, for `delete_task`.
  static Status delete_versions(db::Connection& conn, std::span<const std::string> ids) {
    for (const auto& id : ids) {
      if (auto done = db::run(conn, "DELETE FROM versions WHERE target_id = ?1", {id}); !done) return done;
    }
    return {};
  }
};

}  // namespace ombrel::testing
