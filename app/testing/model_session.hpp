// Test pieces for the object-model commands: the application over fakes with
// a remote workspace open in its session, so every reported operation lands
// in the real `sync_queue`, and a small model with fixed ids:
//   o-a, o-b, o-c (pages, at the root in this order), o-d (page, under o-a),
//   o-x (page, not placed), wb (whiteboard, at the root), task-1 (task);
//   tags t-1 "Rouge" on o-a and o-b, t-2 "bleu" on o-a;
//   user Types ty-a "Alpha" (position 3) and ty-b "Beta" (4); view v-1 of
//   ty-a; ty-a's definitions d-1 (text, 0) and d-2 (multi_select, 1); o-t of
//   ty-a with its local definition l-t; l-1 local to o-b; values: o-t d-1
//   "\"x\"", o-t d-2 ["red"].
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/testing/app_fixture.hpp"
#include "core/db/rows.hpp"
#include "core/model/object_types.hpp"
#include "core/model/objects.hpp"
#include "core/model/properties.hpp"
#include "core/model/property_values.hpp"
#include "core/model/tags.hpp"
#include "core/model/tree.hpp"
#include "core/model/views.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/sync/changed_fields.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"

namespace ombrel::app::testing {

class ModelSession {
 public:
  AppFixture fx;

  explicit ModelSession(bool remote = true) {
    // Migrating takes most of a session's set-up: each copies one file
    // migrated once per process.
    std::filesystem::copy_file(migrated_file(), fx.dir.path() / "w.db");
    auto opened = open_workspace_db(fx.dir.path() / "w.db");
    EXPECT_TRUE(opened) << opened.error().display();
    if (remote) {
      EXPECT_TRUE(capture_changed_fields(*opened));  // as a guest's copy is opened
    }
    session()->open.emplace(OpenWorkspace{"w-1", std::move(*opened), remote});
    for (auto [id, type] : {std::pair{"o-a", "page"}, std::pair{"o-b", "page"}, std::pair{"o-c", "page"},
                            std::pair{"o-d", "page"}, std::pair{"o-x", "page"}, std::pair{"wb", "whiteboard"},
                            std::pair{"task-1", "task"}}) {
      auto made = insert_object_row(conn(), id, NewObject{type, std::string("nom ") + id, std::nullopt, std::nullopt});
      EXPECT_TRUE(made) << made.error().display();
    }
    for (auto [id, parent] : {std::pair<const char*, const char*>{"o-a", nullptr}, {"o-b", nullptr},
                              {"o-c", nullptr}, {"wb", nullptr}, {"o-d", "o-a"}}) {
      auto placed = place_tree_entry(conn(), id, kObjectEntryKind,
                                     parent ? std::optional<std::string>(parent) : std::nullopt, std::nullopt);
      EXPECT_TRUE(placed) << placed.error().display();
    }
    EXPECT_TRUE(upsert_tag_row(conn(), Tag{"t-1", "Rouge", "#6bb5d7"}));
    EXPECT_TRUE(upsert_tag_row(conn(), Tag{"t-2", "bleu", "#7cc47f"}));
    for (auto [object, tag] : {std::pair{"o-a", "t-1"}, std::pair{"o-b", "t-1"}, std::pair{"o-a", "t-2"}})
      EXPECT_TRUE(attach_tag_to_object(conn(), object, tag, nullptr));
    for (auto [id, name, position] : {std::tuple{"ty-a", "Alpha", 3}, std::tuple{"ty-b", "Beta", 4}}) {
      ObjectType type;
      type.id = id;
      type.name = name;
      type.plural_name = name;
      type.position = position;
      EXPECT_TRUE(upsert_object_type(conn(), type));
    }
    EXPECT_TRUE(upsert_object_type_view_row(conn(), ObjectTypeView{"v-1", "ty-a", "Tableau", "table", "{}", 0}));
    EXPECT_TRUE(insert_object_row(conn(), "o-t", NewObject{"ty-a", "nom o-t", std::nullopt, std::nullopt}));
    definition("d-1", "ty-a", std::nullopt, "text", 0);
    definition("d-2", "ty-a", std::nullopt, "multi_select", 1);
    definition("l-t", std::nullopt, "o-t", "text", 0);
    definition("l-1", std::nullopt, "o-b", "text", 0);
    EXPECT_TRUE(set_property_value_row(conn(), "o-t", "d-1", "\"x\"", nullptr));
    EXPECT_TRUE(set_property_value_row(conn(), "o-t", "d-2", "[\"red\"]", nullptr));
  }

  void definition(const char* id, std::optional<std::string> type, std::optional<std::string> owner,
                  const char* kind, std::int64_t position) {
    PropertyDefinition d;
    d.id = id;
    d.object_type_id = std::move(type);
    d.owner_object_id = std::move(owner);
    d.name = id;
    d.value_kind = kind;
    d.container_kind = "single";
    d.position = position;
    EXPECT_TRUE(upsert_property_definition_row(conn(), d));
  }

  static const std::filesystem::path& migrated_file() {
    static ombrel::testing::TempDir dir;
    static const std::filesystem::path path = [] {
      auto file = dir.path() / "migrated.db";
      auto conn = open_workspace_db(file);
      EXPECT_TRUE(conn) << conn.error().display();
      EXPECT_TRUE(migrate_workspace_db(*conn));
      return file;  // the connection closes here, the log folded into the file
    }();
    return path;
  }

  std::shared_ptr<WorkspaceSession> session() { return fx.app.states.find<WorkspaceSession>(); }
  db::Connection& conn() { return session()->open->conn; }

  Answer call(std::string command, std::string body) { return fx.call(std::move(command), std::move(body)); }
  // The answer of a call that must succeed.
  std::string ok(std::string command, std::string body) {
    auto answer = call(command, std::move(body));
    EXPECT_EQ(answer.status, 200) << command << ": " << answer.body;
    return answer.body;
  }

  // "kind:entity id" of every queued operation, oldest first.
  std::vector<std::string> queued() {
    auto rows = db::read_all_rows(conn(),
                                  "SELECT json_extract(payload, '$.kind') || ':' || entity_id FROM sync_queue "
                                  "ORDER BY id",
                                  {}, db::column_text);
    EXPECT_TRUE(rows) << rows.error().display();
    return rows ? *rows : std::vector<std::string>{};
  }
  // The kinds alone, for operations about rows made by the call.
  std::vector<std::string> queued_kinds() {
    std::vector<std::string> out;
    for (auto& row : queued()) out.push_back(row.substr(0, row.find(':')));
    return out;
  }
  void clear_queue() { EXPECT_TRUE(db::run(conn(), "DELETE FROM sync_queue")); }
  std::int64_t revision() {
    auto revision = read_metadata_revision(conn());
    EXPECT_TRUE(revision);
    return revision ? *revision : -1;
  }
  std::int64_t count(std::string_view sql, std::initializer_list<db::Param> params = {}) {
    auto n = db::read_one_row(conn(), sql, params, db::column_integer);
    EXPECT_TRUE(n) << n.error().display();
    return n ? *n : -1;
  }
};

// One operation-reporting case: a call and the operations it queues.
struct ReportCase {
  std::string command;
  std::string args;
  std::vector<std::string> queued;  // "kind:entity id", or the kinds alone when `kinds_only`
  bool kinds_only = false;
};

inline void expect_reports(const std::vector<ReportCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args);
    ModelSession s;
    const auto before = s.revision();
    s.ok(c.command, c.args);
    EXPECT_EQ(c.kinds_only ? s.queued_kinds() : s.queued(), c.queued);
    EXPECT_EQ(s.revision(), before + static_cast<std::int64_t>(c.queued.size()));
  }
}

// One refusal: the call, the text the page receives (empty: any text).
struct RefusalCase {
  std::string command;
  std::string args;
  std::string text;
};

// A refused call answers its text, reports nothing and leaves the revision.
inline void expect_refused(ModelSession& s, const RefusalCase& c) {
  SCOPED_TRACE(c.command + " " + c.args);
  const auto before = s.revision();
  auto answer = s.call(c.command, c.args);
  EXPECT_EQ(answer.status, 400) << answer.body;
  if (!c.text.empty()) {
    EXPECT_EQ(answer.body, json::to_text(c.text));
  }
  EXPECT_TRUE(s.queued().empty());
  EXPECT_EQ(s.revision(), before);
}

// Each case on a fresh session.
inline void expect_refusals(const std::vector<RefusalCase>& cases) {
  for (const auto& c : cases) {
    ModelSession s;
    expect_refused(s, c);
  }
}

}  // namespace ombrel::app::testing
