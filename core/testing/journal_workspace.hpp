// A migrated workspace with the few rows journal tests need: objects of the
// built-in Type "page", Types, definitions, values, relations and tags, and
// reads of the journal and of an object's modification stamp.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/db/columns.hpp"
#include "core/db/rows.hpp"
#include "core/query/events.hpp"
#include "core/records/journal.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel::testing {

// Puts single rows into a migrated database with plain SQL and reads the journal and modification
// stamps back, so a test can set up an exact state and look at what the code under test wrote.
// Every write goes through `exec`, on the one connection that the base fixture opens. A definition
// comes before the values that use it: `set_orphan_value` has to switch foreign keys off to store
// one without. The readers report a failure and then return a fallback, so a test goes on after
// it.
class JournalWorkspace : public MigratedWorkspace {
 protected:
  // ASSERT_TRUE leaves only this function: after a failed statement the calling helper and the
  // test body still go on, with the failure recorded.
  void exec(const std::string& sql, std::initializer_list<db::Param> params = {}) {
    auto r = db::execute(conn(), sql, params);
    ASSERT_TRUE(r) << sql << ": " << r.error().display();
  }
  // ?2 is bound once and used twice, so the singular and plural names are the same text.
  void add_type(const std::string& id, const std::string& name) {
    exec("INSERT INTO object_types (id, name, plural_name, position, created_at, updated_at) "
         "VALUES (?1, ?2, ?2, 9, 0, 0)",
         {id, name});
  }
  // `updated_at` comes before `created_at`: a third argument of 5 gives an object updated at 5 and
  // created at 1000. The fixed author 'creator' lets `modification` show whether a later write
  // replaced the stamp; untouched, the defaults read back as (1000, "creator").
  void add_object(const std::string& id, const std::string& name, std::int64_t updated_at = 1000,
                  std::int64_t created_at = 1000, const std::string& type = "page") {
    exec("INSERT INTO objects (id, object_type_id, name, created_at, updated_at, updated_by) "
         "VALUES (?1, ?2, ?3, ?4, ?5, 'creator')",
         {id, type, name, created_at, updated_at});
  }
  void add_definition(const std::string& id, const std::string& name, const std::string& type = "page",
                      std::int64_t position = 0) {
    exec("INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position) "
         "VALUES (?1, ?2, ?3, 'text', 'single', ?4)",
         {id, type, name, position});
  }
  // The text is stored as given, so a value meant as a JSON string must bring its own quotes. On a
  // key clash REPLACE deletes the old row and inserts the new one.
  void set_value(const std::string& object, const std::string& definition, const std::string& value) {
    exec("INSERT OR REPLACE INTO property_values (object_id, property_definition_id, value) VALUES (?1, ?2, ?3)",
         {object, definition, value});
  }
  // A value whose definition has no row (any more).
  void set_orphan_value(const std::string& object, const std::string& definition, const std::string& value) {
    exec("PRAGMA foreign_keys = OFF");
    set_value(object, definition, value);
    exec("PRAGMA foreign_keys = ON");
  }
  void relate(const std::string& object, const std::string& definition, const std::string& target,
              std::int64_t position) {
    exec("INSERT INTO relation_values (object_id, property_definition_id, target_object_id, position) "
         "VALUES (?1, ?2, ?3, ?4)",
         {object, definition, target, position});
  }
  void add_tag(const std::string& id, const std::string& name) {
    exec("INSERT INTO tags (id, name, color) VALUES (?1, ?2, '#000000')", {id, name});
  }
  void attach(const std::string& object, const std::string& tag) {
    exec("INSERT INTO object_tags (object_id, tag_id) VALUES (?1, ?2)", {object, tag});
  }
  // An UPDATE that matches no row also succeeds, so this relies on the row with id 1 being there
  // already.
  void set_revision(std::int64_t revision) {
    exec("UPDATE metadata_revision SET revision = ?1 WHERE id = 1", {revision});
  }

  // Every journal row of the object: baselines first, then by time and ordinal.
  std::vector<ObjectEvent> journal(const std::string& object) {
    // The flag sorts descending to put 1 before 0: a baseline at 10 ms precedes an ordinary row at
    // 5 ms. The ordinal separates rows of the same millisecond, and the id settles what ties
    // remain, so that comparisons with a fixed list are stable.
    auto rows = db::read_all_rows(conn(),
                                  "SELECT " + std::string(kObjectEventColumns) +
                                      " FROM object_events WHERE object_id = ?1 "
                                      "ORDER BY is_baseline DESC, changed_at_ms, ordinal, id",
                                  {object}, db::row_reader<ObjectEvent>);
    EXPECT_TRUE(rows) << rows.error().display();
    return rows ? *rows : std::vector<ObjectEvent>{};
  }
  std::int64_t count(const std::string& sql) {
    auto n = db::read_one_row(conn(), sql, {}, db::column_integer);
    EXPECT_TRUE(n) << sql;
    // A COUNT is never negative, so -1 cannot pass for a real result.
    return n ? *n : -1;
  }
  std::int64_t sync_revision_of(const std::string& event_id) {
    auto n = db::read_one_row(conn(), "SELECT sync_revision FROM object_events WHERE id = ?1", {event_id},
                              db::column_integer);
    EXPECT_TRUE(n) << event_id;
    return n ? *n : -1;
  }
  // (updated_at, updated_by) of the object's row.
  std::pair<std::int64_t, std::optional<std::string>> modification(const std::string& object) {
    // A NULL author is read as an empty optional, not as a failure; a column that cannot be read
    // ends the reader with its error.
    auto row = db::read_one_row(conn(), "SELECT updated_at, updated_by FROM objects WHERE id = ?1", {object},
                                [](const db::Row& r) -> Result<std::pair<std::int64_t, std::optional<std::string>>> {
                                  auto at = r.integer(0);
                                  if (!at) return fail(at.error());
                                  auto by = r.optional_text(1);
                                  if (!by) return fail(by.error());
                                  return std::pair{*at, *by};
                                });
    EXPECT_TRUE(row);
    // The fallback is time 0 with no author.
    return row ? *row : std::pair<std::int64_t, std::optional<std::string>>{};
  }
};

}  // namespace ombrel::testing
