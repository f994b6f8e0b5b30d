#include "core/sync/apply_ops.hpp"

#include <gtest/gtest.h>
#include <functional>
#include <optional>

#include <string>
#include <vector>

#include "core/content/content_store.hpp"
#include "core/records/trash_snapshot.hpp"
#include "crdt/doc.hpp"
#include "crdt/read.hpp"
#include "core/db/rows.hpp"
#include "core/history/trash.hpp"
#include "core/model/objects.hpp"
#include "core/model/properties.hpp"
#include "core/model/settings.hpp"
#include "core/model/property_values.hpp"
#include "core/pm/notifications.hpp"
#include "core/pm/tasks.hpp"
#include "core/query/pm.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/sync/changed_fields.hpp"
#include "core/sync/snapshot_build.hpp"
#include "core/testing/pm_workspace.hpp"

namespace ombrel {
namespace {

using M = MetadataOp;
using Ops = std::vector<MetadataOp>;

class ApplyOpsTest : public testing::PmWorkspace {
 protected:
  Object object(std::string_view type_id, std::string_view name) {
    auto made =
        create_object_with_baseline(conn(), NewObject{std::string(type_id), std::string(name), {}, {}});
    EXPECT_TRUE(made) << made.error().display();
    return made ? *made : Object{};
  }
  void member(std::string_view username, std::string_view role, std::optional<std::string> profile = {}) {
    auto done = db::run(conn(),
                        "INSERT INTO members (id, username, name, email, color, role, joined_at, profile_id) "
                        "VALUES (?1, ?1, ?1, '', '#123456', ?2, 7, ?3)",
                        {username, role, profile});
    ASSERT_TRUE(done) << done.error().display();
  }
  std::uint64_t apply(const Ops& ops) {
    auto n = apply_ops(conn(), ops);
    EXPECT_TRUE(n) << n.error().display();
    return n ? *n : 0;
  }
  std::pair<std::int64_t, std::int64_t> counters() {
    auto r = db::read_one_row(conn(), "SELECT revision, peer_revision FROM metadata_revision", {},
                              db::columns_integer_pair);
    EXPECT_TRUE(r);
    return r ? *r : std::pair<std::int64_t, std::int64_t>{};
  }
  std::string row(std::string_view sql, std::initializer_list<db::Param> params = {}) {
    return text(sql, params).value_or("<null>");
  }
  // Every row of the tables a batch writes, as one text.
  std::string dump() {
    std::string out;
    for (const char* table : {"objects", "tree_entries", "tags", "object_tags", "property_values",
                              "relation_values", "workspace_settings", "trash", "members", "pm_workstreams",
                              "pm_milestones", "pm_disciplines", "object_events", "metadata_revision"}) {
      auto columns =
          db::read_all_rows(conn(), "SELECT name FROM pragma_table_info(?1)", {table}, db::column_text);
      EXPECT_TRUE(columns);
      std::string expr = "''";
      for (const auto& c : *columns) expr += " || quote(\"" + c + "\") || ','";
      auto rows =
          db::read_all_rows(conn(), "SELECT " + expr + " FROM " + table + " ORDER BY 1", {}, db::column_text);
      EXPECT_TRUE(rows);
      out += table;
      out += ":\n";
      for (const auto& r : *rows) out += r + "\n";
    }
    return out;
  }
  // A page with a value, a tag, a definition of its own and content, moved
  // to the trash as a peer's push leaves it; returns the trash row's id.
  std::string trashed_page(const std::string& id) {
    exec("INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES ('" + id +
         "', 'page', 'Page', 1, 1);"
         "INSERT OR IGNORE INTO tags (id, name, color) VALUES ('rouge', 'Rouge', '#f00');"
         "INSERT INTO object_tags (object_id, tag_id) VALUES ('" + id + "', 'rouge');"
         "INSERT INTO tree_entries (id, entry_kind, parent_entry_id, position) VALUES ('" + id +
         "', 'object', NULL, 4);");
    // A first text item "abc" of client 5 in the root text "t".
    const std::string update("\x01\x01\x05\x00\x04\x01\x01t\x03" "abc\x00", 13);
    auto content = append_content_update(conn(), id, db::Bytes(update.begin(), update.end()), std::nullopt);
    EXPECT_TRUE(content) << content.error().display();
    auto row = move_to_trash(conn(), id, std::nullopt);
    EXPECT_TRUE(row) << row.error().display();
    return row ? row->id : std::string();
  }
  // Whatever lives under the id, as one text.
  std::string alive(const std::string& id) {
    std::string out;
    for (const char* sql : {"SELECT COUNT(*) FROM objects WHERE id = ?1", "SELECT COUNT(*) FROM tree_entries WHERE id = ?1",
                            "SELECT COUNT(*) FROM property_values WHERE object_id = ?1",
                            "SELECT COUNT(*) FROM object_tags WHERE object_id = ?1",
                            "SELECT COUNT(*) FROM property_definitions WHERE owner_object_id = ?1",
                            "SELECT COUNT(*) FROM object_content_updates WHERE object_id = ?1"})
      out += std::to_string(count(sql, {id}));
    return out;
  }
};

// ---- role filter ----------------------------------------------------------

TEST_F(ApplyOpsTest, RoleFilterKeepsWhatEachRoleMaySend) {
  member("ana", "owner", "p-ana");
  member("bob", "member");
  struct Case {
    const char* name;
    MetadataOp op;
    bool owner, admin, editor;
  };
  const std::vector<Case> cases = {
      {"setting", M::SetSetting{"k", "v"}, true, true, false},
      {"purge", M::PurgeVersions{{"x"}}, true, true, false},
      {"trash deletion", M::DeleteTrashEntry{"tr"}, true, true, false},
      {"remove a member", M::RemoveMember{"bob"}, true, true, false},
      {"remove the owner", M::RemoveMember{"ana"}, true, false, false},
      {"remove an unknown member", M::RemoveMember{"zed"}, true, true, false},
      {"role of a member", M::SetMemberRole{"bob", "member"}, true, true, false},
      {"promotion to owner", M::SetMemberRole{"bob", "owner"}, true, false, false},
      {"capitalised Owner", M::SetMemberRole{"bob", "Owner"}, true, true, false},
      {"role of the owner", M::SetMemberRole{"ana", "member"}, true, false, false},
      {"ordinary kind", M::DeleteTag{"t"}, true, true, true},
  };
  for (const Case& c : cases) {
    for (auto [role, expected] :
         {std::pair{MemberRole::Owner, c.owner}, std::pair{MemberRole::Admin, c.admin},
          std::pair{MemberRole::Editor, c.editor}, std::pair{MemberRole::Viewer, false}}) {
      SCOPED_TRACE(std::string(c.name) + " / " + std::string(member_role_name(role)));
      auto tx = db::Transaction::begin(conn());
      ASSERT_TRUE(tx);
      Ops ops{c.op};
      auto n = apply_push_for_role(conn(), ops, "p", role);
      ASSERT_TRUE(n) << n.error().display();
      EXPECT_EQ(*n, expected ? 1u : 0u);
      EXPECT_EQ(ops.size(), expected ? 1u : 0u);
      ASSERT_TRUE(tx->rollback());
    }
  }
}

// Kept in their order, whatever was dropped before or between them.
TEST_F(ApplyOpsTest, AMixedBatchKeepsWhatItsSenderMaySendInOrder) {
  Ops ops{M::SetSetting{"k", "v"}, M::DeleteTag{"t1"}, M::PurgeVersions{{"x"}}, M::DeleteTrashEntry{"tr"},
          M::DeleteTag{"t2"},      M::DeleteTag{"t3"}, M::SetSetting{"k2", "v"}};
  ASSERT_EQ(apply_push_for_role(conn(), ops, "p", MemberRole::Editor), 3u);
  ASSERT_EQ(ops.size(), 3u);
  const char* const kept[] = {"t1", "t2", "t3"};
  for (std::size_t i = 0; i < ops.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(std::holds_alternative<M::DeleteTag>(ops[i].data));
    EXPECT_EQ(std::get<M::DeleteTag>(ops[i].data).id, kept[i]);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_settings WHERE key IN ('k', 'k2')"), 0);
}

TEST_F(ApplyOpsTest, AnAdminsCapitalisedOwnerIsStoredAsMember) {
  member("bob", "member");
  Ops ops{M::SetMemberRole{"bob", "Owner"}};
  ASSERT_EQ(apply_push_for_role(conn(), ops, "p", MemberRole::Admin), 1u);
  EXPECT_EQ(row("SELECT role FROM members WHERE username = 'bob'"), "member");
}

TEST_F(ApplyOpsTest, ViewerBatchIsEmptiedAndTheHostKeepsEveryKind) {
  const auto before = counters();
  Ops viewer{M::SetSetting{"k", "v"}, M::DeleteTag{"t"}};
  EXPECT_EQ(apply_push_for_role(conn(), viewer, "p", MemberRole::Viewer), 0u);
  EXPECT_TRUE(viewer.empty());
  EXPECT_EQ(counters(), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_settings WHERE key = 'k'"), 0);

  member("bob", "member");
  Ops host{M::SetSetting{"k", "v"}, M::PurgeVersions{{}}, M::DeleteTrashEntry{"x"},
           M::SetMemberRole{"bob", "owner"}, M::RemoveMember{"bob"}};
  EXPECT_EQ(stamp_push_actor(conn(), host, "p-host"), 5u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM members"), 0);
}

TEST_F(ApplyOpsTest, AFailedMemberLookupEndsTheFilterBeforeAnyWrite) {
  exec("ALTER TABLE members RENAME TO members_elsewhere;");
  Ops ops{M::SetSetting{"k", "v"}, M::RemoveMember{"bob"}};
  EXPECT_FALSE(apply_push_for_role(conn(), ops, "p", MemberRole::Admin));
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_settings WHERE key = 'k'"), 0);
}

// ---- pusher stamp ---------------------------------------------------------

TEST_F(ApplyOpsTest, UpdatedByIsThePushersWhenTheChangeIsNewer) {
  struct Case {
    const char* name;
    std::int64_t pushed_at;
    std::optional<std::string> actor;
    std::string updated_by, updated_at;
  };
  const std::vector<Case> cases = {
      {"newer", 200, "p-1", "p-1", "200"},
      {"older", 50, "p-1", "stored", "100"},
      {"same time", 100, "p-1", "stored", "100"},
      {"newer, no actor", 200, std::nullopt, "<null>", "200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM objects WHERE id = 'o';");
    exec(
        "INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at, updated_by) "
        "VALUES ('o', 'page', 'x', 0, 1, 100, 'stored');");
    Ops ops{M::UpsertObject{Object{"o", "page", "nouveau", std::nullopt, false, std::nullopt, 1, c.pushed_at,
                                   "c", "ce que le client dit"}}};
    ASSERT_TRUE(stamp_push_actor(conn(), ops, c.actor));
    EXPECT_EQ(row("SELECT COALESCE(updated_by, '<null>') FROM objects WHERE id = 'o'"), c.updated_by);
    EXPECT_EQ(row("SELECT '' || updated_at FROM objects WHERE id = 'o'"), c.updated_at);
    EXPECT_EQ(row("SELECT name FROM objects WHERE id = 'o'"), "nouveau");
  }
  Ops fresh{
      M::UpsertObject{Object{"n", "page", "neuf", std::nullopt, false, std::nullopt, 1, 1, "c", "autre"}}};
  ASSERT_TRUE(stamp_push_actor(conn(), fresh, "p-1"));
  EXPECT_EQ(row("SELECT updated_by FROM objects WHERE id = 'n'"), "p-1");
}

// A whole row pushed over one the server holds (its maker's copy sends its
// making again after a put-back) keeps the name another member gave it
// later, as the server's journal says; a whole row newer than that rename,
// or a batch carrying a later rename of its own, writes its name.
TEST_F(ApplyOpsTest, AWholeRowOlderThanARenameTheServerJournaledKeepsTheStoredName) {
  const struct {
    const char* what;
    std::int64_t pushed_at;         // the whole row's stamp, in seconds
    std::int64_t batch_renamed_ms;  // 0: the batch carries no rename
    std::string name;
    std::int64_t renamed_ms = 200'500;  // Carol's rename
    bool held = true;                    // false: the server lost the row and kept its journal
  } cases[] = {
      {"made before the rename", 100, 0, "Renommée par Carol"},
      {"made in the rename's second", 200, 0, "Faite par Bob"},
      {"made in the rename's second, its last millisecond", 200, 0, "Faite par Bob", 200'999},
      {"made the second before the rename's", 200, 0, "Renommée par Carol", 201'000},
      {"newer than the rename", 300, 0, "Faite par Bob"},
      {"its own rename later in the batch", 100, 250'000, "Faite par Bob"},
      {"its own rename earlier in the batch", 100, 150'000, "Renommée par Carol"},
      {"no row held, its rename journaled", 100, 0, "Faite par Bob", 200'500, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM objects WHERE id = 'o'; DELETE FROM object_events WHERE object_id = 'o';"
         "INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at, updated_by) "
         "VALUES ('o', 'page', 'Renommée par Carol', 0, 1, 200, 'carol');"
         "INSERT INTO object_events (id, object_id, event_kind, previous_value, next_value, changed_at_ms, ordinal, "
         "changed_by) VALUES ('e-carol', 'o', 'name', '\"Faite par Bob\"', '\"Renommée par Carol\"', " +
         std::to_string(c.renamed_ms) + ", 0, 'carol');");
    if (!c.held) exec("DELETE FROM objects WHERE id = 'o';");
    Ops ops{M::UpsertObject{
        Object{"o", "page", "Faite par Bob", "🙂", false, std::nullopt, 1, c.pushed_at, "bob", "bob"}}};
    if (c.batch_renamed_ms)
      ops.push_back(M::AppendObjectEvents{{ObjectEvent{"e-bob", "o", "name", std::nullopt, std::nullopt, std::nullopt,
                                                       "\"x\"", "\"Faite par Bob\"", c.batch_renamed_ms, 0, "bob",
                                                       false, std::nullopt}}});
    EXPECT_EQ(apply(ops), ops.size());
    EXPECT_EQ(row("SELECT name FROM objects WHERE id = 'o'"), c.name);
    EXPECT_EQ(row("SELECT icon FROM objects WHERE id = 'o'"), "🙂");  // the rest of the row is written
  }
}

// A rename's line that reaches a server put back without it, where a copy
// that never saw the rename has made the row again with the older name: the
// row takes the name that line gives when it is the journal's last rename,
// or every copy would keep the older name while every journal says the
// rename. A later rename the server journaled stays, as does a line it held
// already; a rename of the batch goes by its own line.
TEST_F(ApplyOpsTest, ARenamesLineReachingARowMadeAgainWithTheOlderNameRenamesIt) {
  const struct {
    const char* what;
    const char* stored;               // the server's row
    std::int64_t stored_line_ms = 0;  // a rename to it the server journaled
    bool again = false;               // the line is one the server holds
    bool held = true;
    std::int64_t batch_renames_ms = 0;  // the batch renames it, with its line, at that time
    const char* name = "";              // the row after the batch; "" for none
  } cases[] = {
      {"made again with the older name", "Objet", 0, false, true, 0, "Nom d'Anne"},
      {"renamed later, its line held", "Autre", 400'000, false, true, 0, "Autre"},
      {"renamed before, its line held", "Autre", 200'000, false, true, 0, "Nom d'Anne"},
      // Its last line held already: the row stays as the server has it since.
      {"a later line held, the row otherwise", "Objet", 400'000, false, true, 0, "Objet"},
      {"a line the server holds, sent again", "Objet", 0, true, true, 0, "Objet"},
      {"the batch renames it later", "Objet", 0, false, true, 350'000, "Nom de Bob"},
      {"the batch renamed it before", "Objet", 0, false, true, 250'000, "Nom d'Anne"},
      {"no row held", "Objet", 0, false, false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    exec(std::string("DELETE FROM objects WHERE id = 'o'; DELETE FROM object_events WHERE object_id = 'o';"
                     "INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at, updated_by) "
                     "VALUES ('o', 'page', '") +
         c.stored + "', 0, 1, 300, 'anne');"
                    "INSERT INTO object_events (id, object_id, event_kind, next_value, changed_at_ms, is_baseline) "
                    "VALUES ('e-made', 'o', 'name', '\"Objet\"', 1000, 1);");
    if (c.stored_line_ms)
      exec("INSERT INTO object_events (id, object_id, event_kind, previous_value, next_value, changed_at_ms) VALUES "
           "('e-autre', 'o', 'name', '\"Objet\"', '\"Autre\"', " +
           std::to_string(c.stored_line_ms) + ");");
    if (c.again)
      exec("INSERT INTO object_events (id, object_id, event_kind, previous_value, next_value, changed_at_ms) VALUES "
           "('e-anne', 'o', 'name', '\"Objet\"', '\"Nom d''Anne\"', 300192);");
    if (!c.held) exec("DELETE FROM objects WHERE id = 'o';");
    Ops ops;
    if (c.batch_renames_ms) {
      M::UpsertObject renamed{Object{"o", "page", "Nom de Bob", std::nullopt, false, std::nullopt, 1,
                                     c.batch_renames_ms / 1000, "bob", "bob"}};
      renamed.changed = std::vector<std::string>{"name"};
      renamed.changed_at = std::vector<std::int64_t>{c.batch_renames_ms};
      ops.push_back(std::move(renamed));
    }
    M::AppendObjectEvents lines{{ObjectEvent{"e-anne", "o", "name", std::nullopt, std::nullopt, std::nullopt,
                                             "\"Objet\"", "\"Nom d'Anne\"", 300'192, 0, "anne", false, std::nullopt}}};
    if (c.batch_renames_ms)
      lines.events.push_back(ObjectEvent{"e-bob", "o", "name", std::nullopt, std::nullopt, std::nullopt,
                                         "\"Objet\"", "\"Nom de Bob\"", c.batch_renames_ms, 0, "bob", false,
                                         std::nullopt});
    ops.push_back(std::move(lines));
    EXPECT_EQ(apply(ops), ops.size());
    EXPECT_EQ(row("SELECT COALESCE(MAX(name), '') FROM objects WHERE id = 'o'"), c.name);
  }
}

// Two rows made again with their older names, their renames' lines in one
// push: both take the names those lines give.
TEST_F(ApplyOpsTest, RenamesLinesOfTwoRowsMadeAgainRenameBoth) {
  exec("INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at, updated_by) VALUES "
       "('a', 'page', 'A', 0, 1, 300, 'anne'), ('b', 'page', 'B', 0, 1, 300, 'anne');");
  auto line = [](std::string id, std::string object, std::string name) {
    return ObjectEvent{std::move(id), std::move(object), "name", std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt, json_string_text(name), 300'192, 0, "anne", false, std::nullopt};
  };
  Ops ops{M::AppendObjectEvents{{line("e-a", "a", "A renommée"), line("e-b", "b", "B renommée")}}};
  EXPECT_EQ(apply(ops), 1u);
  EXPECT_EQ(row("SELECT group_concat(name, '|') FROM (SELECT name FROM objects WHERE id IN ('a', 'b') ORDER BY id)"),
            "A renommée|B renommée");
}

// A field no journal orders (the icon here) or a tag, pushed with the time
// of its change, leaves a later change the server holds of it; the server
// keeps the time of what it writes, forgets it on a push that gives none,
// and on the deletion of the object or the tag. A tag taken off while the
// server lacks the object keeps its time for the object made again.
TEST_F(ApplyOpsTest, AFieldOrTagPushedOlderThanTheServersChangeOfItLeavesThatOne) {
  const struct {
    const char* what;
    std::optional<std::int64_t> stored_at;        // the server's time of its icon
    std::optional<std::vector<std::int64_t>> at;  // the push's; none: an older sender
    const char* icon;
    const char* stamp;  // the server's time after the push, "-" for none
  } cases[] = {
      {"older than the server's", 200, std::vector<std::int64_t>{100}, "🌲", "200"},
      {"as late as the server's", 200, std::vector<std::int64_t>{200}, "🦊", "200"},
      {"later than the server's", 200, std::vector<std::int64_t>{300}, "🦊", "300"},
      {"unchanged, made again", 200, std::vector<std::int64_t>{0}, "🌲", "200"},
      {"unchanged, none held", std::nullopt, std::vector<std::int64_t>{0}, "🦊", "-"},
      {"first time held", std::nullopt, std::vector<std::int64_t>{100}, "🦊", "100"},
      {"an older sender", 200, std::nullopt, "🦊", "-"},
      {"times that do not match the fields", 200, std::vector<std::int64_t>{100, 100}, "🦊", "-"},
  };
  const std::string stamp = "SELECT COALESCE((SELECT CAST(changed_at_ms AS TEXT) FROM field_change_stamps WHERE "
                            "entity_kind = 'object' AND entity_id = 'o' AND field = 'icon'), '-')";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM objects WHERE id = 'o'; DELETE FROM field_change_stamps;"
         "INSERT INTO objects (id, object_type_id, name, icon, is_template, created_at, updated_at) "
         "VALUES ('o', 'page', 'Plan', '🌲', 0, 1, 2);");
    if (c.stored_at)
      exec("INSERT INTO field_change_stamps VALUES ('object', 'o', 'icon', " + std::to_string(*c.stored_at) + ")");
    M::UpsertObject pushed{Object{"o", "page", "Plan", "🦊", false, std::nullopt, 1, 3, "bob", "bob"},
                           std::vector<std::string>{"icon"}};
    if (c.at) pushed.changed_at = *c.at;
    EXPECT_EQ(apply({pushed}), 1u);
    EXPECT_EQ(row("SELECT icon FROM objects WHERE id = 'o'"), c.icon);
    EXPECT_EQ(row(stamp), c.stamp);
  }

  exec("INSERT OR IGNORE INTO tags (id, name, color) VALUES ('rouge', 'Rouge', '#f00');"
       "DELETE FROM objects WHERE id = 'o';");
  const std::string tags = "SELECT COALESCE((SELECT group_concat(tag_id) FROM object_tags WHERE object_id = 'o'), '-')";
  auto tagged = [](std::vector<std::string> tag_ids, std::int64_t at) {
    M::SetObjectTags set{"o", std::move(tag_ids)};
    set.changed = std::vector<std::string>{"rouge"};
    set.changed_at = std::vector<std::int64_t>{at};
    return set;
  };
  EXPECT_EQ(apply({tagged({}, 200)}), 1u);  // taken off while the server lacks the object
  EXPECT_EQ(apply({M::UpsertObject{Object{"o", "page", "Plan", std::nullopt, false, std::nullopt, 1, 3, "anne", "anne"},
                                   std::vector<std::string>{}},
                   tagged({"rouge"}, 100)}),
            2u);
  EXPECT_EQ(row(tags), "-") << "a link taken off later stays off";
  EXPECT_EQ(apply({tagged({"rouge"}, 300)}), 1u);
  EXPECT_EQ(row(tags), "rouge") << "a link put on later is put on";
  exec("DELETE FROM objects WHERE id = 'o'; DELETE FROM field_change_stamps;");
  EXPECT_EQ(apply({tagged({"rouge"}, 400)}), 1u);  // put on while the server lacks the object: not written
  EXPECT_EQ(apply({M::UpsertObject{Object{"o", "page", "Plan", std::nullopt, false, std::nullopt, 1, 3, "bob", "bob"},
                                   std::vector<std::string>{}},
                   tagged({"rouge"}, 0)}),
            2u);
  EXPECT_EQ(row(tags), "rouge") << "the link the copy making the object again holds is put on";

  EXPECT_EQ(apply({M::DeleteTag{"rouge"}}), 1u);
  EXPECT_EQ(row("SELECT CAST(COUNT(*) AS TEXT) FROM tags WHERE id = 'rouge'"), "0");
  EXPECT_EQ(row("SELECT CAST(COUNT(*) AS TEXT) FROM field_change_stamps WHERE entity_kind = 'object_tags'"), "0");
  exec("INSERT INTO field_change_stamps VALUES ('object', 'o', 'icon', 5), ('task_details', 'o', 'deadline', 5), "
       "('object_tags', 'o', 'bleu', 5), ('object', 'p', 'icon', 5)");
  EXPECT_EQ(apply({M::DeleteObject{"o"}}), 1u);
  EXPECT_EQ(row("SELECT group_concat(entity_id) FROM field_change_stamps"), "p") << "the object's times go with it";
}

// A facet field or a flag the server does not write (its object absent,
// what is no task here, a change the guards set aside) keeps no time
// there: a push of it made before, sent again after a put-back, is written.
TEST_F(ApplyOpsTest, AFieldTheServerDoesNotWriteKeepsNoTimeThere) {
  const std::string stamps =
      "SELECT COALESCE((SELECT group_concat(entity_kind || '/' || entity_id || '/' || field) FROM "
      "field_change_stamps), '-')";
  auto deadline = [](std::string id, std::string day, std::int64_t at) {
    M::UpsertTaskDetails facet{TaskDetails{.object_id = std::move(id), .status_id = "todo", .deadline = std::move(day),
                                           .number = 7},
                               std::vector<std::string>{"deadline"}};
    facet.changed_at = std::vector<std::int64_t>{at};
    return facet;
  };
  EXPECT_EQ(apply({deadline("t", "2030-04-04", 400)}), 1u);  // the server lacks the task
  const Object page = object("page", "Page");
  EXPECT_EQ(apply({deadline(page.id, "2030-04-04", 400)}), 1u);  // no task here
  const Object task{"t", "task", "T", std::nullopt, false, std::nullopt, 1, 3, "bob", "bob"};
  M::UpsertObject made_template{task, std::vector<std::string>{"is_template"}};
  made_template.record->is_template = true;
  made_template.changed_at = std::vector<std::int64_t>{500};
  EXPECT_EQ(apply({M::UpsertObject{task},
                   M::UpsertTaskDetails{TaskDetails{.object_id = "t", .status_id = "todo", .deadline = "2030-01-01",
                                                    .number = 7}},
                   made_template}),
            3u);
  EXPECT_EQ(row("SELECT CAST(is_template AS TEXT) FROM objects WHERE id = 't'"), "0") << "set aside";
  EXPECT_EQ(row(stamps), "-");
  EXPECT_EQ(apply({deadline("t", "2030-03-03", 300)}), 1u);
  EXPECT_EQ(row("SELECT deadline FROM task_details WHERE object_id = 't'"), "2030-03-03");
  EXPECT_EQ(row(stamps), "task_details/t/deadline");
  // Each field a push writes keeps its own time.
  auto two = deadline("t", "2030-06-06", 350);
  two.record->checklist = "[]";
  two.changed = std::vector<std::string>{"checklist", "deadline"};
  two.changed_at = std::vector<std::int64_t>{320, 350};
  EXPECT_EQ(apply({two}), 1u);
  EXPECT_EQ(row("SELECT group_concat(field || '@' || changed_at_ms) FROM field_change_stamps"),
            "checklist@320,deadline@350");
}

// A whole row or facet pushed over one the server holds (its maker's copy
// sends its making again after a put-back) leaves each field the server
// holds a time for, changed after that making, and writes the others, the
// later time of the row's last change kept; one the server lacks, or holds
// no time of, is written whole.
TEST_F(ApplyOpsTest, AWholeRowOverOneHeldLeavesTheFieldsTheServerHoldsATimeFor) {
  const struct {
    const char* what;
    bool held;
    const char* stamps;  // the server's times, as rows of field_change_stamps
    const char* row;     // icon|deadline|status|updated_at after the push
  } cases[] = {
      {"icon and deadline changed since", true,
       "('object', 't', 'icon', 500), ('object', 't', 'updated_at', 500), ('task_details', 't', 'deadline', 500)",
       "🌲|2030-05-16|done|3"},
      {"the deadline alone changed since", true, "('task_details', 't', 'deadline', 500)", "🦊|2030-05-16|done|3"},
      {"no time held", true, nullptr, "🦊|-|done|3"},
      {"lacking the row", false, nullptr, "🦊|-|done|3"},
  };
  const Object made{"t", "task", "T", "🦊", false, std::nullopt, 1, 3, "bob", "bob"};
  const TaskDetails facet{.object_id = "t", .status_id = "done", .number = 7};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM task_details; DELETE FROM objects WHERE id = 't'; DELETE FROM field_change_stamps;");
    if (c.held) {
      Object changed = made;
      changed.icon = "🌲";
      changed.updated_at = 2;
      TaskDetails dated = facet;
      dated.status_id = "todo";
      dated.deadline = "2030-05-16";
      ASSERT_EQ(apply({M::UpsertObject{changed}, M::UpsertTaskDetails{dated}}), 2u);
    }
    if (c.stamps) exec(std::string("INSERT INTO field_change_stamps VALUES ") + c.stamps);
    const std::string stamps_before = row("SELECT COALESCE(group_concat(field), '-') FROM field_change_stamps");
    EXPECT_EQ(apply({M::UpsertObject{made}, M::UpsertTaskDetails{facet}}), 2u);
    EXPECT_EQ(row("SELECT o.icon || '|' || COALESCE(d.deadline, '-') || '|' || d.status_id || '|' || o.updated_at "
                  "FROM objects o JOIN task_details d ON d.object_id = o.id WHERE o.id = 't'"),
              c.row);
    EXPECT_EQ(row("SELECT name FROM objects WHERE id = 't'"), "T");
    EXPECT_EQ(row("SELECT COALESCE(group_concat(field), '-') FROM field_change_stamps"), stamps_before);
  }
}

TEST_F(ApplyOpsTest, PushedEventsCarryThePusherAndBaselinesNobody) {
  const Object o = object("page", "Page");
  ObjectEvent change{"e-change", o.id, "rename", std::nullopt, std::nullopt, std::nullopt, "\"a\"",
                     "\"b\"",    10,   0,        "menteur",    false,        std::nullopt};
  ObjectEvent baseline = change;
  baseline.id = "e-base";
  baseline.is_baseline = true;
  Ops ops{M::AppendObjectEvents{{change, baseline}}};
  ASSERT_EQ(stamp_push_actor(conn(), ops, "p-1"), 1u);
  EXPECT_EQ(row("SELECT changed_by FROM object_events WHERE id = 'e-change'"), "p-1");
  EXPECT_EQ(row("SELECT COALESCE(changed_by, '<null>') FROM object_events WHERE id = 'e-base'"), "<null>");
}

// ---- members --------------------------------------------------------------

TEST_F(ApplyOpsTest, PushedMembersKeepStoredRolesAndOnlyThePushersOwnProfile) {
  member("ana", "owner");
  member("bob", "member", "p-bob");
  struct Case {
    const char* name;
    Member pushed;
    std::optional<std::string> actor;
    std::string stored;  // role|profile|name|color|joined_at
  };
  const std::vector<Case> cases = {
      {"new member, role pushed ignored", Member{"cid", "Cid", "c@x", "owner", "p-cid"}, "p-cid",
       "member|p-cid|Cid|#8a8a8a"},
      {"new member, someone else's profile", Member{"dan", "Dan", "", "member", "p-cid"}, "p-eve",
       "member|<null>|Dan|#8a8a8a"},
      {"profile of another user is not taken", Member{"bob", "Bob B", "b@x", "member", "p-eve"}, "p-mal",
       "member|p-bob|Bob B|#123456"},
      {"the owner links its own profile and stays owner", Member{"ana", "Ana", "a@x", "member", "p-ana"},
       "p-ana", "owner|p-ana|Ana|#123456"},
      {"an editor cannot move the owner's link", Member{"ana", "Ana", "a@x", "member", "p-mal"}, "p-mal",
       "owner|p-ana|Ana|#123456"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ops ops{M::UpsertMember{c.pushed}};
    ASSERT_EQ(stamp_push_actor(conn(), ops, c.actor), 1u);
    EXPECT_EQ(row("SELECT role || '|' || COALESCE(profile_id, '<null>') || '|' || name || '|' || color FROM "
                  "members "
                  "WHERE username = ?1",
                  {c.pushed.username}),
              c.stored);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM members WHERE joined_at = 7"), 2);  // joined_at stays
}

// An editor writes one member row: its own, named by its token's profile.
// A notification speaks in its actor's name and only its target takes it:
// a push writes one only in its pusher's own name, or meant for the pusher
// (its target sends again what a put-back lost), and takes back only one
// meant for the pusher, whatever the pusher's role.
TEST_F(ApplyOpsTest, APushWritesNotificationsOnlyInThePushersNameAndTakesOnlyItsOwn) {
  member("ana", "owner", "p-ana");
  member("bob", "member", "p-bob");
  member("cid", "member", "p-cid");
  const auto note = [](std::string id, std::string target, std::string actor) {
    return PmNotification{std::move(id), "mention", std::move(target), std::move(actor), std::nullopt, "o-1", "Plan", 5};
  };
  const struct {
    const char* name;
    std::optional<std::string> actor;
    MemberRole role;
    Ops ops;
    std::uint64_t applied;
  } cases[] = {
      {"in the pusher's name", "p-bob", MemberRole::Editor, {M::UpsertPmNotification{note("n-1", "ana", "bob")}}, 1},
      {"in another member's name", "p-bob", MemberRole::Editor, {M::UpsertPmNotification{note("n-2", "cid", "ana")}},
       0},
      {"the owner in another's name", "p-ana", MemberRole::Owner, {M::UpsertPmNotification{note("n-3", "cid", "bob")}},
       0},
      {"a pusher no member row names", "p-zed", MemberRole::Admin, {M::UpsertPmNotification{note("n-4", "ana", "zed")}},
       0},
      {"a pusher without a profile", std::nullopt, MemberRole::Owner,
       {M::UpsertPmNotification{note("n-5", "ana", "bob")}}, 0},
      {"a new member's batch that registers it first", "p-dan", MemberRole::Editor,
       {M::UpsertMember{Member{"dan", "Dan", "", "member", "p-dan"}}, M::UpsertPmNotification{note("n-6", "ana", "dan")}},
       2},
      {"a batch that names another's row for its profile", "p-eve", MemberRole::Editor,
       {M::UpsertMember{Member{"ana", "Ana", "", "member", "p-eve"}}, M::UpsertPmNotification{note("n-7", "bob", "ana")}},
       0},
      {"meant for the pusher, in another's name", "p-cid", MemberRole::Editor,
       {M::UpsertPmNotification{note("n-8", "cid", "ana")}}, 1},
      {"its target takes it", "p-cid", MemberRole::Editor, {M::DeletePmNotification{"n-held-cid"}}, 1},
      {"its actor does not take it", "p-ana", MemberRole::Owner, {M::DeletePmNotification{"n-held-bob"}}, 0},
      {"another member does not take it", "p-cid", MemberRole::Admin, {M::DeletePmNotification{"n-held-bob"}}, 0},
      {"one already taken", "p-cid", MemberRole::Editor, {M::DeletePmNotification{"n-gone"}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& held : {note("n-held-bob", "bob", "ana"), note("n-held-cid", "cid", "ana")})
      ASSERT_TRUE(upsert_pm_notification_row(conn(), held));
    Ops ops = c.ops;
    EXPECT_EQ(apply_push_for_role(conn(), ops, c.actor, c.role), c.applied);
    for (const auto& op : c.ops) {
      if (const auto* upsert = std::get_if<M::UpsertPmNotification>(&op.data)) {
        EXPECT_EQ(count("SELECT COUNT(*) FROM pm_notifications WHERE id = ?1", {upsert->record->id}),
                  static_cast<std::int64_t>(c.applied > 0));
      }
      if (const auto* taken = std::get_if<M::DeletePmNotification>(&op.data)) {
        EXPECT_EQ(count("SELECT COUNT(*) FROM pm_notifications WHERE id = ?1", {taken->id}),
                  c.applied > 0 || taken->id == "n-gone" ? 0 : 1);
      }
    }
  }
}

TEST_F(ApplyOpsTest, AnEditorWritesOnlyTheMemberRowOfItsOwnProfile) {
  member("ana", "owner");
  member("bob", "member", "p-bob");
  member("eve", "member");
  const struct {
    const char* name;
    Member pushed;
    std::optional<std::string> actor;
    std::uint64_t applied;
  } cases[] = {
      {"its own new row", Member{"cid", "Cid", "", "member", "p-cid"}, "p-cid", 1},
      {"its own row", Member{"bob", "Bob B", "", "member", "p-bob"}, "p-bob", 1},
      {"a row not yet linked, for itself", Member{"eve", "Eve", "", "member", "p-eve"}, "p-eve", 1},
      {"a new row for another profile", Member{"dan", "Dan", "", "member", "p-dan"}, "p-eve", 0},
      {"its own row given another profile", Member{"bob", "Bob C", "", "member", "p-mal"}, "p-bob", 0},
      {"a row not yet linked, for another", Member{"eve", "Eve M", "", "member", "p-mal"}, "p-bob", 0},
      {"a new row without a profile", Member{"zoe", "Zoé", "", "member", std::nullopt}, "p-bob", 0},
      {"a pusher without a profile", Member{"yan", "Yan", "", "member", std::nullopt}, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ops ops{M::UpsertMember{c.pushed}};
    ASSERT_EQ(apply_push_for_role(conn(), ops, c.actor, MemberRole::Editor), c.applied);
    EXPECT_EQ(count("SELECT COUNT(*) FROM members WHERE username = ?1 AND name = ?2",
                    {c.pushed.username, c.pushed.display_name}),
              static_cast<std::int64_t>(c.applied));
  }
}

TEST_F(ApplyOpsTest, OwnerProtectionsStillSeeTheOwnerAfterItsMachineLinksItsProfile) {
  member("ana", "owner");
  Ops linked{M::UpsertMember{Member{"ana", "Ana", "", "member", "p-ana"}}};
  ASSERT_EQ(stamp_push_actor(conn(), linked, "p-ana"), 1u);
  Ops removal{M::RemoveMember{"ana"}};
  EXPECT_EQ(apply_push_for_role(conn(), removal, "p-adm", MemberRole::Admin), 0u);
  EXPECT_EQ(row("SELECT role FROM members WHERE username = 'ana'"), "owner");
}

TEST_F(ApplyOpsTest, OnlyTheOwnerLinksAnOwnerRowThatHasNoProfileYet) {
  // Older workspaces carry owner rows without a profile id; a claim trusts that link.
  member("ana", "owner");
  // An editor may not write the owner's row at all; an admin writes it without the link.
  for (const auto& [guest, applied] : {std::pair{MemberRole::Editor, 0u}, std::pair{MemberRole::Admin, 1u}}) {
    Ops taken{M::UpsertMember{Member{"ana", "Ana", "", "member", "p-mal"}}};
    ASSERT_EQ(apply_push_for_role(conn(), taken, "p-mal", guest), applied);
    EXPECT_EQ(row("SELECT COALESCE(profile_id, '<null>') FROM members WHERE username = 'ana'"), "<null>");
  }
  Ops own{M::UpsertMember{Member{"ana", "Ana", "", "member", "p-ana"}}};
  ASSERT_EQ(apply_push_for_role(conn(), own, "p-ana", MemberRole::Owner), 1u);
  EXPECT_EQ(row("SELECT role || '|' || profile_id FROM members WHERE username = 'ana'"), "owner|p-ana");
}

// ---- effects --------------------------------------------------------------

TEST_F(ApplyOpsTest, FoldersWhiteboardsAndDeletionsWriteObjects) {
  const Object kept = object("task", "Tâche");
  exec("UPDATE objects SET created_at = 5, created_by = 'orig' WHERE id = '" + kept.id + "';");
  apply({M::UpsertFolder{Folder{"f", "Dossier", "📁", 1, 2, "p"}},
         M::UpsertFolder{Folder{kept.id, "Renommée", std::nullopt, 9, 9, "autre"}},
         M::UpsertWhiteboard{Whiteboard{"w", "Tableau", std::nullopt, 3, 4, "p"}},
         M::SetTreePlacement{TreeEntry{"f", "folder", std::nullopt, 0}}, M::DeleteFolder{"f"}});
  EXPECT_EQ(
      row("SELECT object_type_id || '|' || created_at || '|' || created_by || '|' || name FROM objects WHERE "
          "id = ?1",
          {kept.id}),
      "task|5|orig|Renommée");
  EXPECT_EQ(
      row("SELECT object_type_id || '|' || is_template || '|' || COALESCE(updated_by, '-') || '|' || created_at || "
          "'|' || created_by FROM objects WHERE id = 'w'"),
      "whiteboard|0|-|3|p");
  EXPECT_EQ(count("SELECT COUNT(*) FROM objects WHERE id = 'f'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tree_entries WHERE id = 'f'"), 0);
  // Taken out of the tree, the whiteboard stays.
  apply({M::SetTreePlacement{TreeEntry{"w", "object", std::nullopt, 1}}});
  EXPECT_EQ(apply({M::RemoveTreePlacement{"w"}}), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tree_entries WHERE id = 'w'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM objects WHERE id = 'w'"), 1);
}

// Text that reached the server before its object left an empty page under
// the object's id; the object's push takes it over whatever its Type, whole
// even when it names the fields its maker changed after making it (those
// name none of what the making wrote), while a page of someone's keeps its
// Type against the same push.
TEST_F(ApplyOpsTest, AnEmptyPageThatEarlyContentLeftIsTakenOverByItsObject) {
  const std::string update("\x01\x01\x05\x00\x04\x01\x01t\x03" "abc\x00", 13);
  const std::vector<std::string> made_then_changed{"is_template", "template_target_type_id"};
  struct Case {
    std::string id;
    Object pushed;
    std::optional<std::vector<std::string>> changed;
    std::string held;
  };
  const std::vector<Case> cases = {
      {"w", Object{"w", "whiteboard", "Tableau", std::nullopt, false, std::nullopt, 1, 2, "b", "b"}, std::nullopt,
       "whiteboard|Tableau|0|-|1"},
      {"w-named", Object{"w-named", "whiteboard", "Tableau", std::nullopt, false, std::nullopt, 1, 2, "b", "b"},
       std::vector<std::string>{"name"}, "whiteboard|Tableau|0|-|1"},
      {"t", Object{"t", "page", "Trame", "📄", true, std::string("page"), 1, 2, "b", "b"}, made_then_changed,
       "page|Trame|1|page|1"},
      {"w-renamed", Object{"w-renamed", "whiteboard", "Tableau", std::nullopt, false, std::nullopt, 1, 2, "b", "b"},
       std::nullopt, "whiteboard|Tableau|0|-|1"},
  };
  for (const auto& c : cases)
    ASSERT_TRUE(append_content_update(conn(), c.id, db::Bytes(update.begin(), update.end()), std::nullopt));
  // A rename journaled later than the making: the empty page holds no name to keep.
  exec("INSERT INTO object_events (id, object_id, event_kind, previous_value, next_value, changed_at_ms, ordinal) "
       "VALUES ('e-w', 'w-renamed', 'name', '\"\"', '\"Tableau\"', 5000, 0)");
  const Object named = object("page", "Nommée");
  Ops ops;
  for (const auto& c : cases) ops.push_back(M::UpsertObject{c.pushed, c.changed});
  ops.push_back(
      M::UpsertObject{Object{named.id, "whiteboard", "Tableau", std::nullopt, false, std::nullopt, 1, 2, "b", "b"}});
  ops.push_back(M::SetTreePlacement{TreeEntry{"w", "object", std::nullopt, 0}});
  apply(ops);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(row("SELECT object_type_id || '|' || name || '|' || is_template || '|' || "
                  "COALESCE(template_target_type_id, '-') || '|' || created_at FROM objects WHERE id = ?1",
                  {c.id}),
              c.held);
    EXPECT_EQ(count("SELECT COUNT(*) FROM object_content_updates WHERE object_id = '" + c.id + "'"), 1);
  }
  EXPECT_EQ(row("SELECT object_type_id || '|' || name FROM objects WHERE id = ?1", {named.id}), "page|Nommée");
}

TEST_F(ApplyOpsTest, ValuesOfUnknownDefinitionsAreLeftOutWithOneLine) {
  const Object o = object("page", "Page");
  PropertyDefinition d;
  d.id = "d";
  d.object_type_id = "page";
  d.name = "D";
  d.value_kind = "text";
  d.container_kind = "single";
  ASSERT_TRUE(upsert_property_definition_row(conn(), d));
  ::testing::internal::CaptureStderr();
  apply({M::SetPropertyValues{
      o.id, {PropertyValue{"ailleurs", "d", "\"x\""}, PropertyValue{o.id, "inconnue", "1"}}, {}}});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "[ombrel] " + o.id +
                     " : 1 valeur(s) écartée(s), définition inconnue — l'émetteur les renverra "
                     "avec elle\n");
  EXPECT_EQ(row("SELECT object_id || '|' || value FROM property_values"), o.id + "|\"x\"");
}

// A guest behind typed values on a property a peer deleted meanwhile, or
// gave another kind (text to number, relation to text): the value of a kind
// it no longer has is converted as the change of kind converts; one that
// does not convert (a relation never does), or whose property is gone, does
// not land (the server's value stays), and the pusher is told once when the
// batch's journal says it typed it. Values sent again as the copy held them
// land or go in silence.
TEST_F(ApplyOpsTest, ValuesTypedOnAPropertyDeletedOrOfAnotherKindMeanwhileAreConvertedOrTold) {
  ASSERT_TRUE(upsert_property_definition_row(
      conn(), PropertyDefinition{.id = "d-num", .object_type_id = "page", .name = "Montant", .value_kind = "number",
                                 .container_kind = "single"}));
  ASSERT_TRUE(upsert_property_definition_row(
      conn(), PropertyDefinition{.id = "d-lien", .object_type_id = "page", .name = "Lien", .value_kind = "text",
                                 .container_kind = "single"}));
  const Object target = object("page", "Cible");
  struct Case {
    std::string name, definition, pushed;
    bool typed;
    std::optional<std::string> before, after;
    std::optional<std::string> told;  // the reason
    bool relation = false;            // `pushed` is then the relation's target
  };
  const std::vector<Case> cases = {
      {"deleted, typed", "d-gone", "\"12,5\"", true, std::nullopt, std::nullopt, std::string(kSetAsidePropertyDeleted)},
      {"deleted, sent again", "d-gone", "\"12,5\"", false, std::nullopt, std::nullopt, std::nullopt},
      {"a text that converts", "d-num", "\"12,5\"", true, "7", "12.5", std::nullopt},
      {"a text that does not convert", "d-num", "\"abc\"", true, "7", "7", std::string(kSetAsidePropertyKindChanged)},
      {"a text that does not convert, nothing here", "d-num", "\"abc\"", true, std::nullopt, std::nullopt,
       std::string(kSetAsidePropertyKindChanged)},
      {"a text that does not convert, sent again", "d-num", "\"abc\"", false, std::nullopt, std::nullopt,
       std::nullopt},
      {"a number", "d-num", "3", true, "7", "3", std::nullopt},
      {"a relation under a text", "d-lien", target.id, true, std::nullopt, std::nullopt,
       std::string(kSetAsidePropertyKindChanged), true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Object o = object("page", "Page " + std::to_string(++n));
    if (c.before) {
      ASSERT_TRUE(set_property_value_row(conn(), o.id, "d-num", *c.before, nullptr));
    }
    Ops ops{c.relation ? M::SetPropertyValues{o.id, {}, {RelationValue{o.id, c.definition, c.pushed, 0}}}
                       : M::SetPropertyValues{o.id, {PropertyValue{o.id, c.definition, c.pushed}}, {}}};
    if (c.typed)
      ops.push_back(M::AppendObjectEvents{{ObjectEvent{"e-" + o.id, o.id, c.relation ? "relation" : "property",
                                                       c.definition, "Montant",
                                                       std::nullopt, std::nullopt, c.pushed, 5, 0, std::nullopt,
                                                       false, std::nullopt}}});
    // Twice in a batch, told once.
    ops.insert(ops.begin(), ops.front());
    std::vector<SetAsideEdit> set_aside;
    ::testing::internal::CaptureStderr();
    auto applied = apply_ops(conn(), ops, &set_aside);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(applied) << applied.error().display();
    if (c.after) {
      EXPECT_EQ(row("SELECT value FROM property_values WHERE object_id = ?1", {o.id}), *c.after);
    } else {
      EXPECT_EQ(count("SELECT COUNT(*) FROM property_values WHERE object_id = ?1", {o.id}), 0);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM relation_values WHERE object_id = ?1", {o.id}), 0);
    std::vector<SetAsideEdit> told;
    if (c.told) told.push_back(SetAsideEdit{o.id, *c.told, c.definition});
    EXPECT_EQ(set_aside, told);
  }
}

// A pushed definition that changes its kinds converts the values held here
// as the change converted the pusher's own, those it had not pulled yet
// included: a text that converts becomes the number, one that does not
// goes, and every relation goes with a kind that is no longer one. A push
// that keeps the kinds leaves every value as it is. No journal event: the
// pusher's journal is the one that travels.
TEST_F(ApplyOpsTest, APushedChangeOfKindConvertsTheValuesHeldHere) {
  struct Case {
    std::string name, from_kind, from_container, to_kind, to_container, stored;
    std::optional<std::string> after;
    bool relation = false;  // `stored` is then a relation's target
  };
  const Object target = object("page", "Cible");
  const std::vector<Case> cases = {
      {"text to number, converts", "text", "single", "number", "single", "\"12,5\"", "12.5"},
      {"text to number, does not convert", "text", "single", "number", "single", "\"abc\"", std::nullopt},
      {"number to text", "number", "single", "text", "single", "570", "\"570\""},
      {"kinds kept", "text", "single", "text", "single", "\"abc\"", "\"abc\""},
      {"single to list", "text", "single", "text", "list", "\"abc\"", "[\"abc\"]"},
      {"a relation to text", "relation", "list", "text", "single", target.id, std::nullopt, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string d = "d-" + std::to_string(++n);
    const Object o = object("page", "Page " + std::to_string(n));
    PropertyDefinition definition{.id = d, .object_type_id = "page", .name = "Montant", .value_kind = c.from_kind,
                                  .container_kind = c.from_container};
    ASSERT_TRUE(upsert_property_definition_row(conn(), definition));
    if (c.relation) {
      ASSERT_TRUE(replace_relation_value_rows(conn(), o.id, std::vector{RelationValue{o.id, d, c.stored, 0}}, nullptr));
    } else {
      ASSERT_TRUE(set_property_value_row(conn(), o.id, d, c.stored, nullptr));
    }
    const auto events = count("SELECT COUNT(*) FROM object_events", {});
    definition.value_kind = c.to_kind;
    definition.container_kind = c.to_container;
    apply(Ops{M::UpsertPropertyDefinition{definition}});
    EXPECT_EQ(row("SELECT value_kind || '|' || container_kind FROM property_definitions WHERE id = ?1", {d}),
              c.to_kind + "|" + c.to_container);
    if (c.after) {
      EXPECT_EQ(row("SELECT value FROM property_values WHERE object_id = ?1", {o.id}), *c.after);
    } else {
      EXPECT_EQ(count("SELECT COUNT(*) FROM property_values WHERE object_id = ?1", {o.id}), 0);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM relation_values WHERE object_id = ?1", {o.id}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM object_events", {}), events);
  }
}

TEST_F(ApplyOpsTest, APlacementUnderItsOwnChildGoesToTheTopLevel) {
  exec(
      "INSERT INTO tree_entries (id, entry_kind, parent_entry_id, position) VALUES ('a', 'object', NULL, 0), "
      "('b', 'object', 'a', 0);");
  apply({M::SetTreePlacement{TreeEntry{"a", "folder", "b", 7}}});
  EXPECT_EQ(row("SELECT entry_kind || '|' || COALESCE(parent_entry_id, 'racine') || '|' || position FROM "
                "tree_entries WHERE id = 'a'"),
            "object|racine|7");
}

TEST_F(ApplyOpsTest, PurgeTakesTheHistoryOfGoneObjectsOnly) {
  const Object live = object("page", "Vivante");
  for (const std::string& id : {live.id, std::string("gone")}) {
    exec("INSERT INTO versions (id, target_id, version_kind, title, snapshot_bytes, created_at) VALUES ('v-" +
         id + "', '" + id + "', 'auto', 't', x'00', 1);");
    exec("INSERT INTO object_events (id, object_id, event_kind, changed_at_ms) VALUES ('e-" + id + "', '" +
         id + "', 'rename', 1);");
  }
  const std::int64_t live_events =
      count("SELECT COUNT(*) FROM object_events WHERE object_id = ?1", {live.id});
  apply({M::PurgeVersions{{live.id, "gone"}}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM versions"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events WHERE object_id = 'gone'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events WHERE object_id = ?1", {live.id}), live_events);
}

TEST_F(ApplyOpsTest, EventsOfUnknownObjectsArePassedOverWithOneLine) {
  ObjectEvent stray{
      "e", "nulle-part", "rename", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "\"n\"", 1,
      0,   std::nullopt, false,    std::nullopt};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(apply({M::AppendObjectEvents{{stray}}, M::SetSetting{"k", "v"}}), 2u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[ombrel] journal : 1 événement(s) écarté(s), objet inconnu ici (ni objet, ni histoire)\n");
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events WHERE id = 'e'"), 0);
  EXPECT_EQ(row("SELECT value FROM workspace_settings WHERE key = 'k'"), "v");
}

// A copy that was away while the server went back to a backup sends its
// queue as it made it: the link to a tag the server lost comes before the
// tag's own row in the same batch, and must not be dropped for it.
TEST_F(ApplyOpsTest, LinkToATagTheSameBatchBringsLaterStays) {
  const Object o = object("page", "Page");
  M::SetObjectTags link{o.id, {"neuve"}};
  link.changed = std::vector<std::string>{"neuve"};
  apply({link, M::UpsertTag{Tag{"neuve", "Neuve", "#0f0"}}});
  EXPECT_EQ(row("SELECT name FROM tags WHERE id = 'neuve'"), "Neuve");
  EXPECT_EQ(row("SELECT group_concat(tag_id) FROM object_tags WHERE object_id = ?1", {o.id}), "neuve");
  // Another tag's row between them changes nothing of it.
  const Object p = object("page", "Autre page");
  M::SetObjectTags later{p.id, {"seconde"}};
  later.changed = std::vector<std::string>{"seconde"};
  apply({later, M::UpsertTag{Tag{"tierce", "Tierce", "#00f"}}, M::UpsertTag{Tag{"seconde", "Seconde", "#f00"}}});
  EXPECT_EQ(row("SELECT group_concat(tag_id) FROM object_tags WHERE object_id = ?1", {p.id}), "seconde");
  // Two links before the row: it goes before the first of them, and each op
  // applies once, the count being the batch's own.
  const Object q = object("page", "Troisième page");
  const Object r = object("page", "Quatrième page");
  M::SetObjectTags first{q.id, {"quarte"}}, second{r.id, {"quarte"}};
  first.changed = second.changed = std::vector<std::string>{"quarte"};
  EXPECT_EQ(apply({first, second, M::UpsertTag{Tag{"quarte", "Quarte", "#0ff"}}}), 3u);
  EXPECT_EQ(row("SELECT group_concat(object_id) FROM (SELECT object_id FROM object_tags WHERE tag_id = 'quarte' "
                "ORDER BY object_id)"),
            std::min(q.id, r.id) + "," + std::max(q.id, r.id));
  // A deletion of the tag between the link and the row: the row made again
  // after it stays after it, and the tag stays.
  const Object s = object("page", "Refaite");
  M::SetObjectTags to_s{s.id, {"refaite"}};
  to_s.changed = std::vector<std::string>{"refaite"};
  apply({to_s, M::DeleteTag{"refaite"}, M::UpsertTag{Tag{"refaite", "Refaite", "#ff0"}}});
  EXPECT_EQ(row("SELECT name FROM tags WHERE id = 'refaite'"), "Refaite");
}

TEST_F(ApplyOpsTest, TagsAndProjectRowsKeepWhatTheServerOwns) {
  const Object o = object("page", "Page");
  const std::string ws = workstream("Flux");
  exec("UPDATE pm_workstreams SET created_at = 11, created_by = 'fondateur' WHERE id = '" + ws + "';");
  const PmTestCase tc = test_case(ws);
  const PmTask bug = task("Bogue");
  PmTestCase pushed_case = tc;
  pushed_case.title = "Nouveau titre";
  pushed_case.number = 999;
  apply({M::UpsertTag{Tag{"g", "  urgent \u00a0", "#f00"}}, M::SetObjectTags{o.id, {"g", "absent"}},
         M::UpsertPmWorkstream{PmWorkstream{ws, "Flux 2", "{}", std::nullopt, 99, "autre", 3, std::nullopt}},
         M::UpsertPmMilestone{PmMilestone{"m", "Jalon", "2026-01-01", std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt, 5}},
         M::UpsertPmMilestone{PmMilestone{"m", "Jalon 2", "2026-01-02", std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt, 77}},
         M::UpsertPmTestCase{pushed_case},
         M::UpsertPmTestCaseBug{PmTestCaseBug{"b1", tc.id, bug.id, 1, std::nullopt}},
         M::UpsertPmTestCaseBug{PmTestCaseBug{"b2", tc.id, bug.id, 2, std::nullopt}}});
  EXPECT_EQ(row("SELECT name FROM tags WHERE id = 'g'"), "urgent");
  EXPECT_EQ(row("SELECT group_concat(tag_id) FROM object_tags WHERE object_id = ?1", {o.id}), "g");
  EXPECT_EQ(
      row("SELECT name || '|' || created_at || '|' || created_by FROM pm_workstreams WHERE id = ?1", {ws}),
      "Flux 2|11|fondateur");
  EXPECT_EQ(row("SELECT name || '|' || created_at FROM pm_milestones WHERE id = 'm'"), "Jalon 2|5");
  EXPECT_EQ(row("SELECT title || '|' || number FROM pm_test_cases WHERE id = ?1", {tc.id}),
            "Nouveau titre|" + std::to_string(tc.number));
  EXPECT_EQ(row("SELECT group_concat(id) FROM pm_test_case_bugs"), "b1");
  // The number the host kept is the one drawn, not the one pushed.
  auto next = next_pm_number(conn());
  ASSERT_TRUE(next) << next.error().display();
  EXPECT_EQ(*next, bug.number + 1);
}

// A peer's task or test case numbered past the host's own counter keeps its
// number drawn here once it goes: the host's next number comes after it.
TEST_F(ApplyOpsTest, ANumberAPeerDrewStaysDrawnAfterItsRowGoes) {
  const std::string ws = workstream("Flux");
  PmTask peers_task = task("Du pair");
  PmTestCase peers_case = test_case(ws);
  // As the peer drew them: rows this copy never held, numbered past its own.
  exec("DELETE FROM objects WHERE id = '" + peers_task.id + "'; DELETE FROM pm_test_cases WHERE id = '" +
       peers_case.id + "';");
  struct Case {
    const char* name;
    Ops pushed, deleted;
    std::int64_t next;
  };
  peers_task.number = 40;
  peers_case.number = 60;
  const std::vector<Case> cases = {
      {"task", {M::UpsertPmTask{peers_task}}, {M::DeletePmTask{peers_task.id}}, 41},
      {"test case", {M::UpsertPmTestCase{peers_case}}, {M::DeletePmTestCase{peers_case.id}}, 61},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    apply(c.pushed);
    apply(c.deleted);
    EXPECT_EQ(max_pm_number(conn()).value_or(std::nullopt), std::nullopt);
    auto next = next_pm_number(conn());
    ASSERT_TRUE(next) << next.error().display();
    EXPECT_EQ(*next, c.next);
  }
}

// A copy sends its settings again after the server was put back, the last
// number it drew among them: one lower than the host's leaves the host's,
// so that a number drawn (its row gone since) is not drawn again; any other
// setting is the sender's.
TEST_F(ApplyOpsTest, ASettingSentAgainNeverLowersTheLastNumberDrawn) {
  const struct {
    std::optional<std::string> held;
    std::string sent;
    std::int64_t next;
  } cases[] = {{"7", "4", 8}, {"4", "7", 8}, {std::nullopt, "3", 4}, {"sept", "5", 6}, {"7", "sept", 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held.value_or("-") + " " + c.sent);
    exec("DELETE FROM workspace_settings WHERE key = 'pm_last_number'");
    if (c.held) {
      ASSERT_TRUE(upsert_workspace_setting(conn(), kLastPmNumberSetting, *c.held));
    }
    apply({M::SetSetting{std::string(kLastPmNumberSetting), c.sent}});
    auto next = next_pm_number(conn());
    ASSERT_TRUE(next) << next.error().display();
    EXPECT_EQ(*next, c.next);
  }
  ASSERT_TRUE(upsert_workspace_setting(conn(), "k", "9"));
  apply({M::SetSetting{"k", "1"}});
  EXPECT_EQ(row("SELECT value FROM workspace_settings WHERE key = 'k'"), "1");
}

TEST_F(ApplyOpsTest, TypesDefinitionsViewsAndTrashAreWrittenThenDeletedByKey) {
  const Ops written{M::UpsertObjectType{ObjectType{"t", "Projet", "Projets", std::nullopt, std::nullopt,
                                                   false, 9, 1, 1, std::nullopt, std::nullopt}},
                    M::UpsertObjectType{ObjectType{"page", "Détournée", "Détournées", std::nullopt,
                                                   std::nullopt, false, 0, 1, 1, std::nullopt, std::nullopt}},
                    M::UpsertPropertyDefinition{PropertyDefinition{"d", "t", std::nullopt, "Statut", "text",
                                                                   "single", false, false, std::nullopt,
                                                                   std::nullopt, std::nullopt, 0}},
                    M::UpsertObjectTypeView{ObjectTypeView{"v", "t", "Table", "table", "{}", 0}},
                    M::UpsertTrashEntry{TrashEntry{"tr", "o", "{}", 5, "p"}}};
  EXPECT_EQ(apply(written), 5u);
  EXPECT_EQ(row("SELECT name FROM object_types WHERE id = 't'"), "Projet");
  EXPECT_NE(row("SELECT name FROM object_types WHERE id = 'page'"), "Détournée");  // built-in Types stay
  EXPECT_EQ(count("SELECT COUNT(*) FROM property_definitions WHERE id = 'd'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_type_views WHERE id = 'v'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash WHERE id = 'tr'"), 1);

  EXPECT_EQ(apply({M::DeleteTrashEntry{"tr"}, M::DeleteObjectTypeView{"v"}, M::DeletePropertyDefinition{"d"},
                   M::DeleteObjectType{"t"}, M::DeleteTrashEntry{"jamais vu"}}),
            5u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_types WHERE id = 't'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM property_definitions WHERE id = 'd'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_type_views WHERE id = 'v'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash"), 0);
}

// Each tag, Type, definition, view, type of task and discipline a push
// deletes is listed as deleted, with the time the push was applied, and
// leaves the list once a push makes it again under its id.
TEST_F(ApplyOpsTest, ARowAPushDeletedIsListedDeletedUntilAPushMakesItAgain) {
  const Ops made{M::UpsertObjectType{ObjectType{"t", "Projet", "Projets", std::nullopt, std::nullopt, false, 9, 1, 1,
                                                std::nullopt, std::nullopt}},
                 M::UpsertPropertyDefinition{PropertyDefinition{"d", "t", std::nullopt, "Statut", "text", "single",
                                                                false, false, std::nullopt, std::nullopt,
                                                                std::nullopt, 0}},
                 M::UpsertObjectTypeView{ObjectTypeView{"v", "t", "Table", "table", "{}", 0}},
                 M::UpsertTag{Tag{"g", "Vert", "#0f0"}}, M::UpsertPmTaskType{PmTaskType{"tt", "Revue", "blue", 3}},
                 M::UpsertPmDiscipline{PmDiscipline{"di", "Son", "green", 3}}};
  // The definition and the view by their own deletions, or with their Type.
  const Ops deletions[] = {{M::DeleteTag{"g"}, M::DeleteObjectTypeView{"v"}, M::DeletePropertyDefinition{"d"},
                            M::DeleteObjectType{"t"}, M::DeletePmTaskType{"tt", std::nullopt},
                            M::DeletePmDiscipline{"di"}},
                           {M::DeleteTag{"g"}, M::DeleteObjectType{"t"}, M::DeletePmTaskType{"tt", std::nullopt},
                            M::DeletePmDiscipline{"di"}}};
  auto listed = [&] {
    auto rows = list_deleted_rows(conn());
    EXPECT_TRUE(rows) << rows.error().display();
    std::string out;
    for (const auto& [kind, id] : rows.value_or(std::vector<std::pair<std::string, std::string>>{}))
      out += kind + " " + id + "\n";
    return out;
  };
  // Those listed with a time no earlier than `since`.
  auto timed = [&](std::int64_t since) {
    auto rows = list_deletion_times(conn());
    EXPECT_TRUE(rows) << rows.error().display();
    std::string out;
    for (const auto& row : rows.value_or(std::vector<DeletionTime>{}))
      if (row.deleted_at_ms >= since) out += row.entity_kind + " " + row.entity_id + "\n";
    return out;
  };
  for (const Ops& deleted : deletions) {
    SCOPED_TRACE(deleted.size());
    apply(made);
    EXPECT_EQ(listed(), "");
    const auto now = db::read_one_row(conn(), "SELECT " + std::string(kSqlNowMs), {}, db::column_integer);
    ASSERT_TRUE(now);
    apply(deleted);
    EXPECT_EQ(listed(),
              "object_type t\nobject_type_view v\npm_discipline di\npm_task_type tt\nproperty_definition d\ntag g\n");
    EXPECT_EQ(timed(*now), listed());
    apply(made);
    EXPECT_EQ(listed(), "");
    EXPECT_EQ(timed(0), "");
  }
}

// A row a copy sends again as one the server lacked when it found it put
// back stays deleted where a push deleted it since, quietly, the rest of the
// batch applied; sent so over no listing, or sent as any change, it is made.
TEST_F(ApplyOpsTest, ARowSentAgainOverItsListedDeletionStaysDeletedAndAChangeOfItMakesItAgain) {
  const ObjectType type{"t", "Projet", "Projets", std::nullopt, std::nullopt, false, 9, 1, 1, std::nullopt,
                        std::nullopt};
  const PropertyDefinition definition{"d", "t", std::nullopt, "Statut", "text", "single", false, false,
                                      std::nullopt, std::nullopt, std::nullopt, 0};
  const ObjectTypeView view{"v", "t", "Table", "table", "{}", 0};
  const Tag tag{"g", "Vert", "#0f0"};
  const PmTaskType task_type{"tt", "Revue", "blue", 3};
  const PmDiscipline discipline{"di", "Son", "green", 3};
  auto made = [&](std::optional<bool> again) {
    return Ops{M::UpsertObjectType{type, again},       M::UpsertPropertyDefinition{definition, again},
               M::UpsertObjectTypeView{view, again},   M::UpsertTag{tag, again},
               M::UpsertPmTaskType{task_type, again},  M::UpsertPmDiscipline{discipline, again},
               M::SetSetting{"k", "v"}};
  };
  const std::string rows =
      "SELECT (SELECT COUNT(*) FROM object_types WHERE id = 't') || (SELECT COUNT(*) FROM property_definitions "
      "WHERE id = 'd') || (SELECT COUNT(*) FROM object_type_views WHERE id = 'v') || (SELECT COUNT(*) FROM tags "
      "WHERE id = 'g') || (SELECT COUNT(*) FROM pm_task_types WHERE id = 'tt') || (SELECT COUNT(*) FROM "
      "pm_disciplines WHERE id = 'di') || (SELECT COUNT(*) FROM deleted_rows)";
  // The definition and the view by their own deletions, or with their Type.
  const Ops deletions[] = {{M::DeleteTag{"g"}, M::DeleteObjectTypeView{"v"}, M::DeletePropertyDefinition{"d"},
                            M::DeleteObjectType{"t"}, M::DeletePmTaskType{"tt", std::nullopt},
                            M::DeletePmDiscipline{"di"}},
                           {M::DeleteTag{"g"}, M::DeleteObjectType{"t"}, M::DeletePmTaskType{"tt", std::nullopt},
                            M::DeletePmDiscipline{"di"}}};
  for (const Ops& deleted : deletions) {
    SCOPED_TRACE(deleted.size());
    apply(made(true));
    EXPECT_EQ(row(rows), "1111110");
    apply(deleted);
    EXPECT_EQ(row(rows), "0000006");
    std::vector<SetAsideEdit> told;
    exec("DELETE FROM workspace_settings WHERE key = 'k'");
    ::testing::internal::CaptureStderr();
    auto applied = apply_ops(conn(), made(true), &told);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(applied) << applied.error().display();
    // The server's log says why each row sent again went nowhere.
    for (const char* sent :
         {"object_type/t", "property_definition/d", "object_type_view/v", "tag/g", "pm_task_type/tt", "pm_discipline/di"})
      EXPECT_NE(log.find(std::string("[ombrel] op écartée : ") + sent +
                         " (upsert) — la ligne envoyée de nouveau a été supprimée depuis ici ; sa suppression "
                         "l'emporte"),
                std::string::npos)
          << log;
    EXPECT_EQ(row(rows), "0000006");
    EXPECT_EQ(row("SELECT value FROM workspace_settings WHERE key = 'k'"), "v");
    EXPECT_TRUE(told.empty());
    apply(made(std::nullopt));
    EXPECT_EQ(row(rows), "1111110");
  }
}

TEST_F(ApplyOpsTest, TasksAndStatusesGoThroughTheProjectWriters) {
  PmTask t = task("Pousser");
  t.title = "Poussée";
  apply({M::UpsertTaskStatus{TaskStatus{"s-new", "Nouveau", "todo", std::nullopt, 9}}, M::UpsertPmTask{t}});
  EXPECT_EQ(read(t.id).title, "Poussée");
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_statuses WHERE id = 's-new'"), 1);
  apply({M::DeletePmTask{t.id}, M::DeleteTaskStatus{"s-new", std::nullopt}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM objects WHERE id = ?1", {t.id}), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_statuses WHERE id = 's-new'"), 0);
}

TEST_F(ApplyOpsTest, DeletingTheBuiltInPageTypeRefusesTheBatch) {
  const auto before = counters();
  ::testing::internal::CaptureStderr();
  auto refused = apply_ops(conn(), {M::SetSetting{"k", "v"}, M::DeleteObjectType{"page"}});
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(refused);
  EXPECT_EQ(log.rfind("[ombrel] op refusée : object_type/page (delete) — ", 0), 0u) << log;
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_settings WHERE key = 'k'"), 0);
  EXPECT_EQ(counters(), before);
}

// A trash row whose server text cannot be read refuses the batch, and the
// log names the row.
TEST_F(ApplyOpsTest, ATrashRowWhoseServerTextCannotBeReadRefusesTheBatch) {
  exec("ALTER TABLE object_content_updates RENAME TO object_content_updates_away;");
  const auto before = counters();
  ::testing::internal::CaptureStderr();
  auto refused = apply_ops(conn(), {M::UpsertTrashEntry{TrashEntry{"t-r", "r", R"({"snapshot_version":6})", 7, "p"}}});
  const std::string log = ::testing::internal::GetCapturedStderr();
  exec("ALTER TABLE object_content_updates_away RENAME TO object_content_updates;");
  ASSERT_FALSE(refused);
  EXPECT_NE(log.find("[ombrel] op refusée : trash/t-r (upsert) — "), std::string::npos) << log;
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash WHERE id = 't-r'"), 0);
  EXPECT_EQ(counters(), before);
}

TEST_F(ApplyOpsTest, AnEmptyBatchWritesNothing) {
  const auto before = counters();
  EXPECT_EQ(apply({}), 0u);
  EXPECT_EQ(counters(), before);
}

// The revision a batch writes is this run's: a database put back from a
// backup and written again is then told from the one a copy pulled.
TEST_F(ApplyOpsTest, ABatchWritesItsRevisionUnderThisRunsLineage) {
  ASSERT_TRUE(note_revision_lineage(conn(), "une autre exécution"));
  EXPECT_EQ(apply({M::SetSetting{"k", "v"}}), 1u);
  const auto revision = read_metadata_revision(conn());
  ASSERT_TRUE(revision);
  const auto lineage = lineage_of_revision(conn(), *revision);
  ASSERT_TRUE(lineage);
  EXPECT_EQ(*lineage, std::optional<std::string>(this_run_lineage()));
}

// ---- the batch as one unit ------------------------------------------------

TEST_F(ApplyOpsTest, ABatchWhoseSecondOpFailsWritesNoneAndPushedAgainWritesAllThree) {
  const Ops batch{M::SetSetting{"k", "v"}, M::UpsertTag{Tag{"g", "urgent", "#f00"}},
                  M::UpsertPmDiscipline{PmDiscipline{"d", "Design", "#0f0", 0}}};
  const auto before = counters();
  fail_on("INSERT", "tags");
  ::testing::internal::CaptureStderr();
  auto refused = apply_ops(conn(), batch);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), CoreError::Kind::Sqlite);
  EXPECT_EQ(log, "[ombrel] op refusée : tag/g (upsert) — " + refused.error().display() +
                     ". Le lot entier est refusé et rien n'en est écrit ; le client le renverra tel quel.\n");
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_settings WHERE key = 'k'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pm_disciplines WHERE id = 'd'"), 0);
  EXPECT_EQ(counters(), before);

  clear_failures();
  EXPECT_EQ(apply(batch), 3u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_settings WHERE key = 'k'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM tags WHERE id = 'g'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pm_disciplines WHERE id = 'd'"), 1);
  EXPECT_EQ(counters(), (std::pair{before.first + 1, before.second + 1}));
}

TEST_F(ApplyOpsTest, ARefusalInsideTheCallersTransactionUndoesTheBatchAlone) {
  auto tx = db::Transaction::begin(conn(), db::TransactionMode::Immediate);
  ASSERT_TRUE(tx);
  exec("INSERT INTO workspace_settings (key, value) VALUES ('avant', '1');");
  EXPECT_FALSE(apply_ops(conn(), {M::SetSetting{"k", "v"}, M::DeleteObjectType{"page"}}));
  ASSERT_TRUE(tx->commit());
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_settings WHERE key = 'avant'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workspace_settings WHERE key = 'k'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_types WHERE id = 'page'"), 1);
}

TEST_F(ApplyOpsTest, TheSameBatchTwiceLeavesTheRowsOfOne) {
  const Object o = object("page", "Page");
  member("ana", "owner", "p-ana");
  ObjectEvent change{"e1",    o.id, "rename", std::nullopt, std::nullopt, std::nullopt, "\"a\"",
                     "\"b\"", 10,   0,        std::nullopt, false,        std::nullopt};
  const Ops batch{
      M::UpsertObject{Object{o.id, "page", "Nom", std::nullopt, false, std::nullopt, 1, 50, "c", "u"}},
      M::UpsertTag{Tag{"g", "tag", "#f00"}},
      M::SetObjectTags{o.id, {"g"}},
      M::SetTreePlacement{TreeEntry{o.id, "object", std::nullopt, 3}},
      M::UpsertMember{Member{"bob", "Bob", "", "member", std::nullopt}},
      M::UpsertPmDiscipline{PmDiscipline{"d", "Design", "#0f0", 0}},
      M::AppendObjectEvents{{change}},
      M::SetSetting{"k", "v"}};
  apply(batch);
  std::string once = dump();
  apply(batch);
  std::string twice = dump();
  // Only the counters move, by one per batch.
  const auto counters_once = once.substr(once.find("metadata_revision:"));
  once.erase(once.find("metadata_revision:"));
  twice.erase(twice.find("metadata_revision:"));
  EXPECT_EQ(once, twice);
  EXPECT_NE(counters_once, "");
}

}  // namespace
}  // namespace ombrel

namespace ombrel {
namespace {

// ---- edits that arrive after their object's deletion ----------------------

// Each kind of edit a guest sends for an object in the trash here: passed
// over with a line, the rest of the batch written, the trash row kept.
// What the batch itself moves to the trash is no longer taken for alive:
// its edits that come after are passed over as well.
TEST_F(ApplyOpsTest, EditsAfterTheBatchTrashedTheirObjectArePassedOver) {
  exec("INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES ('z', 'page', 'Page', 1, 1);"
       "INSERT OR IGNORE INTO tags (id, name, color) VALUES ('rouge', 'Rouge', '#f00');");
  const Ops ops{M::SetObjectTags{"z", {"rouge"}}, M::UpsertTrashEntry{TrashEntry{"tr-z", "z", "{}", 5, "p"}},
                M::DeleteObject{"z"},
                M::UpsertObject{Object{.id = "z", .object_type_id = "page", .name = "Renommée", .updated_at = 9}}};
  ::testing::internal::CaptureStderr();
  std::vector<SetAsideEdit> set_aside;
  EXPECT_EQ(apply_ops(conn(), ops, &set_aside), ops.size());
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(set_aside, (std::vector<SetAsideEdit>{{"z", std::string(kSetAsideTrash)}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM objects WHERE id = 'z'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash WHERE id = 'tr-z'"), 1);
}

TEST_F(ApplyOpsTest, EditsOfATrashedObjectArePassedOverAndTheRestOfTheBatchApplies) {
  const std::string trash_id = trashed_page("y");
  PropertyDefinition own;
  own.id = "l-y";
  own.owner_object_id = "y";
  own.name = "Note";
  own.value_kind = "text";
  own.container_kind = "single";
  const Ops late{M::UpsertObject{Object{.id = "y", .object_type_id = "page", .name = "Renommée", .updated_at = 9}},
                 M::UpsertPropertyDefinition{own},
                 M::SetPropertyValues{"y", {PropertyValue{"y", "l-y", "\"x\""}}, {}},
                 M::SetObjectTags{"y", {"rouge"}},
                 M::SetObjectReferences{"y", {}},
                 M::SetTreePlacement{TreeEntry{"y", "object", std::nullopt, 0}},
                 M::UpsertTag{Tag{"vert", "Vert", "#0f0"}}};
  ::testing::internal::CaptureStderr();
  std::vector<SetAsideEdit> set_aside;
  EXPECT_EQ(apply_ops(conn(), late, &set_aside), late.size());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(set_aside, (std::vector<SetAsideEdit>{{"y", std::string(kSetAsideTrash)}}));  // told once
  EXPECT_EQ(alive("y"), "000000");
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash WHERE id = ?1", {trash_id}), 1);
  EXPECT_EQ(row("SELECT name FROM tags WHERE id = 'vert'"), "Vert");
  EXPECT_EQ(counters(), (std::pair<std::int64_t, std::int64_t>{2, 1}));
  for (const char* op : {"object/y (upsert)", "property_definition/l-y (upsert)", "property_values/y (set)",
                         "object_tags/y (set)", "object_references/y (set)", "tree_entry/y (upsert)"})
    EXPECT_NE(log.find(std::string("[ombrel] op écartée : ") + op + " — l'objet y est dans la corbeille ici"),
              std::string::npos)
        << op << "\n" << log;
}

// The lines of a rename passed over for the trash stay out of the journal;
// the reply names those the file did not hold, which the pusher forgets,
// and not one it held already (an earlier push or another copy sent it:
// every copy keeps it). Another object's line lands, one in the trash too
// whose edit nobody set aside (its line only now pushed).
TEST_F(ApplyOpsTest, TheLinesOfAnEditPassedOverForTheTrashAreNamedUnlessHeldAlready) {
  trashed_page("y");
  trashed_page("x");
  exec("INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES ('z', 'page', 'Z', 1, 1)");
  const auto line = [](const std::string& id, const std::string& object) {
    return ObjectEvent{id, object, "name", std::nullopt, std::nullopt, std::nullopt, "\"a\"",
                       "\"b\"", 10, 0, std::nullopt, false, std::nullopt};
  };
  apply({M::AppendObjectEvents{{line("e-held", "y")}}});
  std::vector<SetAsideEdit> set_aside;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(apply_ops(conn(),
                      {M::UpsertObject{Object{.id = "y", .object_type_id = "page", .name = "Renommée", .updated_at = 9}},
                       M::AppendObjectEvents{
                           {line("e-new", "y"), line("e-held", "y"), line("e-x", "x"), line("e-z", "z")}}},
                      &set_aside),
            2u);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(set_aside.size(), 1u);
  EXPECT_EQ(set_aside[0].events, std::vector<std::string>{"e-new"});
  EXPECT_EQ(row("SELECT group_concat(id) FROM (SELECT id FROM object_events ORDER BY id)"), "e-held,e-x,e-z");
}

// Deleted for good, here by the host's purge or by a pushed deletion of the
// trash row: the object stays gone, its history too.
TEST_F(ApplyOpsTest, EditsOfAPurgedObjectArePassedOver) {
  const std::string by_host = trashed_page("h");
  ASSERT_TRUE(purge_trash_entry(conn(), by_host, nullptr));
  const std::string pushed = trashed_page("p");
  apply({M::PurgeVersions{{"p"}}, M::DeleteTrashEntry{pushed}});
  const PmTask deleted = task("Tâche");
  apply({M::DeletePmTask{deleted.id}});
  ObjectEvent late_event{"e-late", "p",          "rename", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         "\"n\"",  1,            0,        std::nullopt, false,        std::nullopt};
  ::testing::internal::CaptureStderr();
  apply({M::UpsertObject{Object{.id = "h", .object_type_id = "page", .name = "Revenue"}},
         M::SetPropertyValues{"p", {}, {}},
         M::UpsertObject{Object{.id = "p", .object_type_id = "page", .name = "Revenue"}},
         M::UpsertPmTask{deleted},
         M::AppendObjectEvents{{late_event}}});
  const std::string log = ::testing::internal::GetCapturedStderr();
  for (const std::string& id : {std::string("h"), std::string("p"), deleted.id}) {
    EXPECT_EQ(alive(id), "000000") << id;
    EXPECT_NE(log.find("l'objet " + id + " est supprimé définitivement ici"), std::string::npos) << id << log;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events WHERE object_id IN ('h', 'p')"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM task_details WHERE object_id = ?1", {deleted.id}), 0);
  // A new object is no purged one.
  apply({M::UpsertObject{Object{.id = "neuve", .object_type_id = "page", .name = "Neuve"}}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM objects WHERE id = 'neuve'"), 1);
}

// The owner's deletion of a trash row that comes without a purge of what
// it held (the pusher's copy kept the object alive, an edit of its own
// still to send): where the object is only in the trash here, it is deleted
// for good, its history and versions with it, and remembered as purged. A
// deletion that closes a restore, flagged or not, takes nothing.
TEST_F(ApplyOpsTest, ATrashRowDeletedAloneDeletesForGoodWhatOnlyItHeld) {
  struct Case {
    const char* what;
    bool restores;   // the batch brings the object back first
    bool flagged;    // the deletion says it closes a restore
    bool purged;
    bool tags_first = false;  // an edit of the trashed object queued before
  };
  const Case cases[] = {{"deletion alone", false, false, true},
                        {"restore, flagged", true, true, false},
                        {"restore of an older peer, unflagged", true, false, false},
                        {"tags left from offline, then the trash emptied", false, false, true, true},
                        {"tags left from offline, then a flagged restore", true, true, false, true}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "r" + std::to_string(n++);
    const std::string trash_id = trashed_page(id);
    exec("INSERT INTO versions (id, target_id, version_kind, title, snapshot_bytes, created_at) VALUES ('v-" + id +
         "', '" + id + "', 'auto', 't', x'00', 1);");
    exec("INSERT INTO object_events (id, object_id, event_kind, changed_at_ms) VALUES ('e-" + id + "', '" + id +
         "', 'rename', 1);");
    Ops ops;
    if (c.tags_first) ops.push_back(M::SetObjectTags{id, {}});
    if (c.restores) {
      ops.push_back(M::UpsertObject{Object{.id = id, .object_type_id = "page", .name = "Page", .updated_at = 9}});
      ops.push_back(M::SetTreePlacement{TreeEntry{id, "object", std::nullopt, 4}});
    } else if (c.tags_first) {
      ops.push_back(M::PurgeVersions{{id}});
    }
    ops.push_back(M::DeleteTrashEntry{trash_id, c.flagged ? std::optional<bool>(true) : std::nullopt});
    ::testing::internal::CaptureStderr();
    apply(ops);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count("SELECT COUNT(*) FROM trash WHERE id = ?1", {trash_id}), 0) << c.what;
    EXPECT_EQ(count("SELECT COUNT(*) FROM objects WHERE id = ?1", {id}), c.restores ? 1 : 0) << c.what;
    EXPECT_EQ(count("SELECT COUNT(*) FROM purged_objects WHERE object_id = ?1", {id}), c.purged ? 1 : 0) << c.what;
    EXPECT_EQ(count("SELECT COUNT(*) FROM object_events WHERE object_id = ?1", {id}) == 0, c.purged) << c.what;
    EXPECT_EQ(count("SELECT COUNT(*) FROM versions WHERE target_id = ?1", {id}), c.purged ? 0 : 1) << c.what;
  }
  // What was deleted for good stays so against a late edit.
  ::testing::internal::CaptureStderr();
  apply({M::UpsertObject{Object{.id = "r0", .object_type_id = "page", .name = "Revenue"}}});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(alive("r0"), "000000");
  EXPECT_NE(log.find("l'objet r0 est supprimé définitivement ici"), std::string::npos) << log;
}

// Two members trashed one page, each under an entry of its own; one
// deletes it for good. Both entries go, and an entry of it that arrives
// afterwards is passed over: no trash holds a page whose history is gone.
// An entry of a page never deleted for good is taken.
TEST_F(ApplyOpsTest, ADeletionForGoodTakesEveryTrashEntryOfTheObject) {
  const std::string first = trashed_page("q");
  exec("INSERT INTO trash (id, original_entry_id, snapshot, deleted_at) VALUES ('t-autre', 'q', '{}', 5);");
  const Object live = object("page", "Vivante");  // listed first, kept: the rest of the list is still purged
  apply({M::PurgeVersions{{live.id, "q"}}, M::DeleteTrashEntry{first}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash WHERE original_entry_id = 'q'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purged_objects WHERE object_id = 'q'"), 1);
  ::testing::internal::CaptureStderr();
  apply({M::UpsertTrashEntry{TrashEntry{"t-tard", "q", "{}", 6, std::nullopt}},
         M::UpsertTrashEntry{TrashEntry{"t-neuve", "neuve", "{}", 6, std::nullopt}}});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("l'objet q est supprimé définitivement ici"), std::string::npos) << log;
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash WHERE original_entry_id = 'q'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash WHERE id = 't-neuve'"), 1);
  // Trashed again after it lived again here (an older server brought it
  // back): the new entry stands.
  exec("INSERT INTO trash (id, original_entry_id, snapshot, deleted_at) VALUES ('t-encore', 'q', '{}', 7);");
  apply({M::UpsertTrashEntry{TrashEntry{"t-encore", "q", "{}", 7, std::nullopt}}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash WHERE id = 't-encore'"), 1);
  exec("INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES ('r', 'page', 'R', 1, 1);"
       "INSERT INTO purged_objects (object_id, purged_at) VALUES ('r', 1);");
  apply({M::UpsertTrashEntry{TrashEntry{"t-r", "r", "{}", 7, std::nullopt}}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash WHERE id = 't-r'"), 1);
}

// A trash row pushed from a copy that lacks what others typed in the
// object's room keeps the server's text beside the pusher's, so that a
// restore brings back both: whether the batch deletes the object before
// the row or not, and when a row the server holds is pushed again.
TEST_F(ApplyOpsTest, APushedTrashRowKeepsTheServersTextBesideThePushers) {
  const auto bytes = [](std::string_view s) { return db::Bytes(s.begin(), s.end()); };
  const db::Bytes server = bytes(std::string_view("\x01\x01\x05\x00\x04\x01\x01t\x03" "abc\x00", 13));
  const db::Bytes pusher = bytes(std::string_view("\x01\x01\x06\x00\x04\x01\x01t\x01x\x00", 11));
  const auto merged = [](const std::vector<db::Bytes>& states) {
    crdt::Doc doc;
    for (const auto& state : states) EXPECT_TRUE(doc.apply(as_update_text(state)));
    const std::string encoded = doc.encodeStateAsUpdate();
    return db::Bytes(encoded.begin(), encoded.end());
  };
  const auto snapshot_of = [](const db::Bytes& state) {
    std::string text = R"({"snapshot_version":6,"content_state":[)";
    for (std::size_t i = 0; i < state.size(); ++i) text += (i ? "," : "") + std::to_string(state[i]);
    return text + "]}";
  };
  const auto stored_text = [&](const std::string& trash_id) -> std::optional<db::Bytes> {
    auto row = get_trash_entry(conn(), trash_id);
    if (!row || !*row) return std::nullopt;
    auto parsed = parse_trash_snapshot((*row)->snapshot, trash_id);
    if (!parsed || !std::holds_alternative<TrashSnapshot>(*parsed)) return std::nullopt;
    return std::get<TrashSnapshot>(*parsed).content_state;
  };
  for (const bool deleted_first : {true, false}) {
    SCOPED_TRACE(deleted_first ? "deleted before the row" : "the row alone");
    const std::string id = deleted_first ? "x-deleted" : "x-row";
    exec("INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES ('" + id +
         "', 'page', 'Page', 1, 1);");
    ASSERT_TRUE(append_content_update(conn(), id, server, std::nullopt));
    Ops ops;
    if (deleted_first) ops.push_back(M::DeleteObject{id});
    ops.push_back(M::UpsertTrashEntry{TrashEntry{"tr-" + id, id, snapshot_of(pusher), 5, "p"}});
    EXPECT_EQ(apply(ops), ops.size());
    EXPECT_EQ(stored_text("tr-" + id), merged({server, pusher}));
  }
  // Pushed again from a copy that holds only its own text: the row keeps
  // what the server merged in before.
  EXPECT_EQ(apply({M::UpsertTrashEntry{TrashEntry{"tr-x-deleted", "x-deleted", snapshot_of(pusher), 5, "p"}}}), 1u);
  EXPECT_EQ(stored_text("tr-x-deleted"), merged({server, pusher}));
}

// A row pushed by a copy that had not pulled another member's work: where
// the server holds the object alive (its deletion before the row in the
// batch, or the row alone), the row stored holds the server's object, tags,
// place, values, relations and own definitions; its place where the server has none, and everything where the
// server holds nothing, or only the empty page early text made, stay the
// pusher's.
TEST_F(ApplyOpsTest, APushedTrashRowHoldsTheRowsTheServerHeldAlive) {
  exec("INSERT INTO tags (id, name, color) VALUES ('rouge', 'Rouge', '#f00');");
  const auto deleted = [](std::string id) { return M(M::DeleteObject{std::move(id)}); };
  struct Case {
    const char* name;
    const char* server;  // the server's rows of object `id`, put in with ?id
    std::function<M(std::string)> deletion;  // the deletion before the row; none: the row alone
    std::string held;    // name|tags|position the row holds
    bool light = false;  // the row held light, its content still on the host
  };
  const std::vector<Case> cases = {
      {"alive, deleted before the row",
       "INSERT INTO objects (id, object_type_id, name, created_at, updated_at, created_by) VALUES (?id, 'page', "
       "'Page de Bob', 1, 9, 'anne'); INSERT INTO object_tags (object_id, tag_id) VALUES (?id, 'rouge');"
       "INSERT INTO tree_entries (id, entry_kind, parent_entry_id, position) VALUES (?id, 'object', NULL, 7);"
       "INSERT INTO property_definitions (id, owner_object_id, name, value_kind, container_kind, position) VALUES "
       "('l-' || ?id, ?id, 'Note', 'text', 'single', 0), ('r-' || ?id, ?id, 'Lien', 'relation', 'list', 1);"
       "INSERT INTO property_values (object_id, property_definition_id, value) VALUES (?id, 'l-' || ?id, '\"vu\"');"
       "INSERT INTO relation_values (object_id, property_definition_id, target_object_id, position) VALUES "
       "(?id, 'r-' || ?id, 'cible', 0);",
       deleted, "Page de Bob|rouge|7|1|1|2"},
      {"a board, deleted as an older version named it",
       "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES (?id, 'whiteboard', "
       "'Tableau de Bob', 1, 9); INSERT INTO object_tags (object_id, tag_id) VALUES (?id, 'rouge');",
       [](std::string id) { return M(M::DeleteWhiteboard{std::move(id)}); }, "Tableau de Bob|rouge|3|0|0|0"},
      {"a folder, deleted as an older version named it",
       "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES (?id, 'page', "
       "'Dossier de Bob', 1, 9); INSERT INTO tree_entries (id, entry_kind, parent_entry_id, position) VALUES "
       "(?id, 'object', NULL, 4);",
       [](std::string id) { return M(M::DeleteFolder{std::move(id)}); }, "Dossier de Bob||4|0|0|0"},
      {"alive, the row alone",
       "INSERT INTO objects (id, object_type_id, name, created_at, updated_at, created_by) VALUES (?id, 'page', "
       "'Page de Bob', 1, 9, 'anne'); INSERT INTO object_tags (object_id, tag_id) VALUES (?id, 'rouge');",
       nullptr, "Page de Bob|rouge|3|0|0|0"},
      {"the empty page early text made",
       "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES (?id, 'page', '', 1, 9);",
       deleted, "Page d'Anne|vert|3|0|0|0"},
      {"gone", "", deleted, "Page d'Anne|vert|3|0|0|0"},
      {"alive, the row held light: kept as it came",
       "INSERT INTO objects (id, object_type_id, name, created_at, updated_at, created_by) VALUES (?id, 'page', "
       "'Page de Bob', 1, 9, 'anne'); INSERT INTO object_tags (object_id, tag_id) VALUES (?id, 'rouge');",
       nullptr, "Page d'Anne|vert|3|0|0|0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = std::string("x-") + std::to_string(&c - cases.data());
    std::string sql = c.server;
    for (std::size_t at = sql.find("?id"); at != std::string::npos; at = sql.find("?id"))
      sql.replace(at, 3, "'" + id + "'");
    exec(sql);
    TrashSnapshot pushed;
    pushed.snapshot_version = kTrashSnapshotVersion;
    pushed.entry = TreeEntry{.id = id, .entry_kind = "object", .position = 3};
    pushed.object = Object{.id = id, .object_type_id = "page", .name = "Page d'Anne", .updated_at = 5};
    pushed.tags = {"vert"};
    pushed.content_pending = c.light;
    Ops ops;
    if (c.deletion) ops.push_back(c.deletion(id));
    ops.push_back(M::UpsertTrashEntry{TrashEntry{"tr-" + id, id, write_trash_snapshot(pushed), 5, "anne"}});
    EXPECT_EQ(apply(ops), ops.size());
    auto row = get_trash_entry(conn(), "tr-" + id);
    ASSERT_TRUE(row && *row);
    auto parsed = parse_trash_snapshot((*row)->snapshot, "tr-" + id);
    ASSERT_TRUE(parsed && std::holds_alternative<TrashSnapshot>(*parsed));
    const auto& held = std::get<TrashSnapshot>(*parsed);
    std::string tags;
    for (const auto& tag : held.tags) tags += tag;
    ASSERT_TRUE(held.object && held.entry);
    EXPECT_EQ(held.object->name + "|" + tags + "|" + std::to_string(held.entry->position) + "|" +
                  std::to_string(held.property_values.size()) + "|" + std::to_string(held.relation_values.size()) +
                  "|" + std::to_string(held.local_definitions.size()),
              c.held);
  }
}

// The text of a page as the server holds it, a guest's, and both merged.
struct ServerAndGuestText {
  db::Bytes server, guest, merged;
};
ServerAndGuestText server_and_guest_text() {
  const auto bytes = [](std::string_view s) { return db::Bytes(s.begin(), s.end()); };
  ServerAndGuestText texts{bytes(std::string_view("\x01\x01\x05\x00\x04\x01\x01t\x03" "abc\x00", 13)),
                           bytes(std::string_view("\x01\x01\x06\x00\x04\x01\x01t\x01x\x00", 11)), {}};
  crdt::Doc both;
  for (const auto& state : {texts.server, texts.guest}) EXPECT_TRUE(both.apply(as_update_text(state)));
  const std::string encoded = both.encodeStateAsUpdate();
  texts.merged = db::Bytes(encoded.begin(), encoded.end());
  return texts;
}

// A guest's text alone, given again after a put-back (its light row, which
// names no object): it joins the text of the row that holds the object,
// under that row's id or another, and that row keeps its object; where no
// row holds the object it makes none, and an object alive again (a member
// restored it) stays alive.
TEST_F(ApplyOpsTest, APushedTextAloneJoinsTheRowThatHoldsItsObject) {
  const auto [server, guest, merged] = server_and_guest_text();
  const auto text_alone = [&](const std::string& object_id) {
    TrashSnapshot light = light_trash_snapshot(object_id, "Page", "object");
    light.content_pending = false;
    light.content_state = guest;
    return write_trash_snapshot(light);
  };
  for (const char* pushed_id : {"tr-held", "tr-other"}) {
    SCOPED_TRACE(pushed_id);
    const Object page = object("page", "Page");
    ASSERT_TRUE(append_content_update(conn(), page.id, server, std::nullopt));
    auto held = move_to_trash(conn(), page.id, std::string("p"));
    ASSERT_TRUE(held) << held.error().display();
    ASSERT_TRUE(db::run(conn(), "UPDATE trash SET id = 'tr-held' WHERE id = ?1", {held->id}));
    EXPECT_TRUE(apply_ops(conn(), Ops{M::UpsertTrashEntry{TrashEntry{pushed_id, page.id, text_alone(page.id), 5, "p"}}}));
    auto row = get_trash_entry(conn(), "tr-held");
    ASSERT_TRUE(row && *row);
    auto parsed = parse_trash_snapshot((*row)->snapshot, "tr-held");
    ASSERT_TRUE(parsed && std::holds_alternative<TrashSnapshot>(*parsed));
    const auto& kept = std::get<TrashSnapshot>(*parsed);
    ASSERT_TRUE(kept.object);
    EXPECT_EQ(kept.object->name, "Page");
    EXPECT_EQ(kept.content_state, merged);
    EXPECT_EQ(count("SELECT COUNT(*) FROM trash"), 1);
    ASSERT_TRUE(db::run(conn(), "DELETE FROM trash"));
  }
  EXPECT_TRUE(apply_ops(conn(), Ops{M::UpsertTrashEntry{TrashEntry{"tr-none", "nowhere", text_alone("nowhere"), 5, "p"}}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash"), 0);
  const Object restored = object("page", "Restaurée");
  EXPECT_TRUE(apply_ops(conn(), Ops{M::UpsertTrashEntry{TrashEntry{"tr-alive", restored.id, text_alone(restored.id), 5, "p"}}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM objects WHERE id = ?1", {restored.id}), 1);
}

// The same text sent after a put-back with the deletion before it, while a
// member restored the page from the server's row meanwhile: the deletion
// takes the page alive again, and the row it makes holds the page the
// server had, text and all. Without it the page would be on no copy, in no
// trash, and purged nowhere.
TEST_F(ApplyOpsTest, ATextAloneAfterItsDeletionHoldsThePageARestoreBroughtBack) {
  const auto [server, guest, merged] = server_and_guest_text();
  const Object page = object("page", "Page restaurée");
  ASSERT_TRUE(append_content_update(conn(), page.id, server, std::nullopt));
  TrashSnapshot light = light_trash_snapshot(page.id, "Page", "object");
  light.content_state = guest;
  const auto sent = trash_snapshot_held_as(write_trash_snapshot(light), std::nullopt);
  ASSERT_TRUE(sent);
  const Ops ops{M::DeleteObject{page.id}, M::UpsertTrashEntry{TrashEntry{"tr-guest", page.id, *sent, 5, "p"}}};
  EXPECT_EQ(apply(ops), ops.size());
  EXPECT_EQ(count("SELECT COUNT(*) FROM objects WHERE id = ?1", {page.id}), 0);
  auto row = get_trash_entry(conn(), "tr-guest");
  ASSERT_TRUE(row && *row);
  auto parsed = parse_trash_snapshot((*row)->snapshot, "tr-guest");
  ASSERT_TRUE(parsed && std::holds_alternative<TrashSnapshot>(*parsed));
  const auto& held = std::get<TrashSnapshot>(*parsed);
  ASSERT_TRUE(held.object && held.entry);
  EXPECT_EQ(held.object->name, "Page restaurée");
  EXPECT_EQ(held.content_state, merged);
}

// Two members trashed one page offline, each holding text the other did
// not. The server keeps the entry it had first; the text of the second
// entry pushed joins it (the first's own text stays), and a second entry
// that holds no text changes nothing.
TEST_F(ApplyOpsTest, TheTextOfASecondEntryOfOneObjectJoinsTheEntryKept) {
  const std::string first = trashed_page("q");
  auto held_row = [&] {
    auto row = get_trash_entry(conn(), first);
    EXPECT_TRUE(row && *row);
    return row && *row ? **row : TrashEntry{};
  };
  auto text_of = [](const TrashEntry& row) {
    auto parsed = parse_trash_snapshot(row.snapshot, row.id);
    const auto* snapshot = parsed ? std::get_if<TrashSnapshot>(&*parsed) : nullptr;
    if (!snapshot || !snapshot->content_state) return std::string("-");
    crdt::Doc doc;
    if (!doc.apply(as_update_text(*snapshot->content_state))) return std::string("?");
    const auto* root = doc.root("t");
    return root ? crdt::plainText(*root) : std::string();
  };
  ASSERT_EQ(text_of(held_row()), "abc");
  auto second = [&](const std::optional<std::string>& typed) {
    auto parsed = parse_trash_snapshot(held_row().snapshot, first);
    auto snapshot = std::get<TrashSnapshot>(*parsed);
    snapshot.content_state.reset();
    if (typed) snapshot.content_state = ContentBytes(typed->begin(), typed->end());
    return TrashEntry{"t-second", "q", write_trash_snapshot(snapshot), 6, std::nullopt};
  };
  apply({M::UpsertTrashEntry{second(std::nullopt)}});
  EXPECT_EQ(text_of(held_row()), "abc");
  // A first text item "xyz" of client 6.
  apply({M::UpsertTrashEntry{second(std::string("\x01\x01\x06\x00\x04\x01\x01t\x03" "xyz\x00", 13))}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash WHERE original_entry_id = 'q'"), 1);
  const std::string joined = text_of(held_row());
  EXPECT_NE(joined.find("abc"), std::string::npos) << joined;
  EXPECT_NE(joined.find("xyz"), std::string::npos) << joined;
  // An entry kept whose snapshot does not read, or whose text is still on
  // the host, is left as it is.
  const TrashEntry texted = second(std::string("\x01\x01\x06\x00\x04\x01\x01t\x03" "xyz\x00", 13));
  auto pending = std::get<TrashSnapshot>(*parse_trash_snapshot(held_row().snapshot, first));
  pending.content_state.reset();
  pending.content_pending = true;
  for (const std::string& kept : {std::string("{}"), write_trash_snapshot(pending)}) {
    exec("UPDATE trash SET snapshot = '" + kept + "' WHERE id = '" + first + "'");
    apply({M::UpsertTrashEntry{texted}});
    EXPECT_EQ(held_row().snapshot, kept);
  }
}

// A restore re-sends the object, then deletes its trash row: the server
// brings it back from its own full copy (tag and content included, which
// the guest does not send), then writes the pushed picture on it.
TEST_F(ApplyOpsTest, ARestoreComesBackWholeFromTheServersTrash) {
  const std::string trash_id = trashed_page("y");
  apply({M::UpsertObject{Object{.id = "y", .object_type_id = "page", .name = "Page", .updated_at = 9}},
         M::SetTreePlacement{TreeEntry{"y", "object", std::nullopt, 4}}, M::DeleteTrashEntry{trash_id}});
  EXPECT_EQ(alive("y"), "110101");
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM purged_objects"), 0);
}

// An editor may restore, so the deletion of the row that closes its
// restore passes; a deletion alone, or after an upsert that came before
// the row was made, is a purge, which it may not send.
TEST_F(ApplyOpsTest, AnEditorsTrashDeletionPassesOnlyWithItsRestore) {
  const std::string alone = trashed_page("a");
  Ops purge{M::DeleteTrashEntry{alone}};
  auto kept = apply_push_for_role(conn(), purge, std::string("p-ed"), MemberRole::Editor);
  ASSERT_TRUE(kept) << kept.error().display();
  EXPECT_EQ(*kept, 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash WHERE id = ?1", {alone}), 1);

  Ops made_then_purged{M::UpsertObject{Object{.id = "z", .object_type_id = "page", .name = "Z"}},
                       M::DeleteObject{"z"},
                       M::UpsertTrashEntry{TrashEntry{"t-z", "z", "{}", 5, std::nullopt}},
                       M::DeleteTrashEntry{"t-z"}};
  ASSERT_TRUE(apply_push_for_role(conn(), made_then_purged, std::nullopt, MemberRole::Editor));
  EXPECT_EQ(made_then_purged.size(), 3u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash WHERE id = 't-z'"), 1);

  Ops restore{M::UpsertObject{Object{.id = "a", .object_type_id = "page", .name = "Page"}},
              M::DeleteTrashEntry{alone}};
  kept = apply_push_for_role(conn(), restore, std::string("p-ed"), MemberRole::Editor);
  ASSERT_TRUE(kept) << kept.error().display();
  EXPECT_EQ(*kept, 2u);
  EXPECT_EQ(alive("a"), "110101");
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash WHERE id = ?1", {alone}), 0);
}

// An editor deletes a task for good: the purge of its versions and history
// goes with the deletion. Not without it, not for an object the trash holds
// here or the batch puts there, whose purge stays the owner's.
TEST_F(ApplyOpsTest, AnEditorsPurgePassesOnlyWithItsOwnDeletion) {
  const std::string in_trash = trashed_page("a");
  const Object live = object("page", "Vivante");
  const Object other = object("page", "Autre");
  struct Case {
    const char* what;
    Ops ops;
    std::size_t kept;
    int purged;  // rows of purged_objects afterwards
  };
  const std::vector<Case> cases = {
      {"après sa suppression", {M::DeleteObject{live.id}, M::PurgeVersions{{live.id}}}, 2, 1},
      // A page is no task: it stays, and so does its history.
      {"après la suppression d'une tâche", {M::DeletePmTask{live.id}, M::PurgeVersions{{live.id}}}, 2, 0},
      {"sans suppression", {M::PurgeVersions{{live.id}}}, 0, 0},
      {"avant la suppression", {M::PurgeVersions{{live.id}}, M::DeleteObject{live.id}}, 1, 0},
      {"d'un autre objet aussi", {M::DeleteObject{live.id}, M::PurgeVersions{{live.id, other.id}}}, 1, 0},
      {"d'un objet de la corbeille", {M::DeleteObject{"a"}, M::PurgeVersions{{"a"}}}, 1, 0},
      {"d'un objet que le lot met à la corbeille",
       {M::UpsertTrashEntry{TrashEntry{"t-v", live.id, "{}", 5, std::nullopt}}, M::DeleteObject{live.id},
        M::PurgeVersions{{live.id}}},
       2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto tx = db::Transaction::begin(conn());
    ASSERT_TRUE(tx);
    Ops ops = c.ops;
    auto n = apply_push_for_role(conn(), ops, std::string("p-ed"), MemberRole::Editor);
    ASSERT_TRUE(n) << n.error().display();
    EXPECT_EQ(*n, c.kept);
    EXPECT_EQ(count("SELECT COUNT(*) FROM purged_objects"), c.purged);
    EXPECT_EQ(count("SELECT COUNT(*) FROM trash WHERE id = ?1", {in_trash}), 1);
    ASSERT_TRUE(tx->rollback());
  }
}

// A deletion that says it closes a restore, of a row whose own copy cannot
// come back while the batch brought nothing of it: the row is all that is
// left of the entry, and it stays, whoever sends it, and the pusher is told.
// An editor may not purge by calling its deletion a restore.
TEST_F(ApplyOpsTest, ARestoreThatCannotComeBackLeavesItsRowInTheTrash) {
  ASSERT_TRUE(trash_insert_row(conn(), TrashEntry{"t-w", "w", "pas un instantané", 5, std::nullopt}));
  for (const MemberRole role : {MemberRole::Editor, MemberRole::Owner}) {
    Ops closing{M::DeleteTrashEntry{"t-w", true}};
    ::testing::internal::CaptureStderr();
    std::vector<SetAsideEdit> set_aside;
    auto kept = apply_push_for_role(conn(), closing, std::string("p-ed"), role, &set_aside);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(kept) << kept.error().display();
    EXPECT_EQ(count("SELECT COUNT(*) FROM trash WHERE id = 't-w'"), 1);
    EXPECT_EQ(set_aside, (std::vector<SetAsideEdit>{{"w", "restore_failed"}}));
    EXPECT_NE(log.find("restauration de t-w depuis la corbeille d'ici impossible ("), std::string::npos) << log;
    EXPECT_NE(log.find(") : l'entrée reste dans la corbeille."), std::string::npos) << log;
  }
  // The batch brought the object back itself: the row goes, and the log says so.
  ASSERT_TRUE(trash_insert_row(conn(), TrashEntry{"t-v", "v", "pas un instantané", 5, std::nullopt}));
  Ops restoring{M::UpsertObject{Object{.id = "v", .object_type_id = "page", .name = "Page", .updated_at = 9}},
                M::DeleteTrashEntry{"t-v", true}};
  ::testing::internal::CaptureStderr();
  std::vector<SetAsideEdit> set_aside;
  auto kept = apply_push_for_role(conn(), restoring, std::string("p-ed"), MemberRole::Editor, &set_aside);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(kept) << kept.error().display();
  EXPECT_EQ(*kept, 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash WHERE id = 't-v'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM objects WHERE id = 'v'"), 1);
  EXPECT_TRUE(set_aside.empty());
  EXPECT_NE(log.find("restauration de t-v depuis la corbeille d'ici impossible ("), std::string::npos) << log;
  EXPECT_NE(log.find(") : la suppression de l'entrée est appliquée."), std::string::npos) << log;
}

// A restore whose operations a push split in two: the objects in a first
// batch (passed over, their entry still held), the deletion of the entry,
// which says it goes with a restore, in the next. The entry comes back
// whole and goes, for an owner as for an editor; a plain deletion stays a
// purge.
TEST_F(ApplyOpsTest, ARestoreSplitAcrossTwoBatchesComesBackWhole) {
  const std::pair<MemberRole, std::string> guests[] = {{MemberRole::Owner, "y-owner"}, {MemberRole::Editor, "y-ed"}};
  for (const auto& [role, y] : guests) {
    const std::string trash_id = trashed_page(y);
    Ops objects{M::UpsertObject{Object{.id = y, .object_type_id = "page", .name = "Page", .updated_at = 9}},
                M::SetTreePlacement{TreeEntry{y, "object", std::nullopt, 4}}};
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(apply_push_for_role(conn(), objects, std::string("p-ed"), role));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(alive(y), "000000");
    Ops closing{M::DeleteTrashEntry{trash_id, true}};
    auto kept = apply_push_for_role(conn(), closing, std::string("p-ed"), role);
    ASSERT_TRUE(kept) << kept.error().display();
    EXPECT_EQ(*kept, 1u);
    EXPECT_EQ(alive(y), "110101") << y;
    EXPECT_EQ(count("SELECT COUNT(*) FROM trash WHERE id = ?1", {trash_id}), 0) << y;
  }
  const std::string purged = trashed_page("z");
  apply({M::PurgeVersions{{"z"}}, M::DeleteTrashEntry{purged}});
  EXPECT_EQ(alive("z"), "000000");
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash"), 0);
}

// A move to the trash sent again after another member's restore landed (its
// deletion in an earlier batch, the row alone now): the move holds over the
// restore, as it does when its deletion comes again too; the object leaves
// the live tables and waits in its entry, which restores it whole, and an
// edit after the row in the batch is passed over. Never alive beside it.
TEST_F(ApplyOpsTest, ATrashRowSentAgainOverARestoreTakesTheObjectBackToTheTrash) {
  const std::string trash_id = trashed_page("y");
  auto sent = get_trash_entry(conn(), trash_id);
  ASSERT_TRUE(sent && *sent);
  apply({M::UpsertObject{Object{.id = "y", .object_type_id = "page", .name = "Page", .updated_at = 9}},
         M::SetTreePlacement{TreeEntry{"y", "object", std::nullopt, 4}}, M::DeleteTrashEntry{trash_id, true}});
  ASSERT_EQ(alive("y"), "110101");
  ::testing::internal::CaptureStderr();
  apply({M::SetObjectTags{"y", {"rouge"}}, M::UpsertTrashEntry{**sent},
         M::UpsertObject{Object{.id = "y", .object_type_id = "page", .name = "Tard", .updated_at = 12}}});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(alive("y"), "000000");
  EXPECT_EQ(count("SELECT COUNT(*) FROM trash WHERE original_entry_id = 'y'"), 1);
  EXPECT_NE(log.find("l'objet y est dans la corbeille ici"), std::string::npos) << log;
  ASSERT_TRUE(trash_restore_entry(conn(), trash_id, nullptr));
  EXPECT_EQ(alive("y"), "110101");
  EXPECT_EQ(row("SELECT name FROM objects WHERE id = 'y'"), "Page");
  // A row held light holds nothing of the object: alive here, it stays.
  const Object live = object("page", "Vivante");
  TrashSnapshot light;
  light.snapshot_version = kTrashSnapshotVersion;
  light.entry = TreeEntry{.id = live.id, .entry_kind = "object", .position = 3};
  light.object = Object{.id = live.id, .object_type_id = "page", .name = "Vivante", .updated_at = 5};
  light.content_pending = true;
  apply({M::UpsertTrashEntry{TrashEntry{"tr-light", live.id, write_trash_snapshot(light), 5, "anne"}}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM objects WHERE id = ?1", {live.id}), 1);
}

// Made, worked on and trashed in one offline session: the history arrives
// after the trash row, and is kept for the object in the trash.
TEST_F(ApplyOpsTest, EventsOfAnObjectInTheTrashAreKept) {
  ObjectEvent rename{"e-y", "z",          "rename", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                     "\"n\"", 1,            0,        std::nullopt, false,        std::nullopt};
  ::testing::internal::CaptureStderr();
  apply({M::UpsertObject{Object{.id = "z", .object_type_id = "page", .name = "Z"}}, M::DeleteObject{"z"},
         M::UpsertTrashEntry{TrashEntry{"t-z", "z", "{}", 5, std::nullopt}}, M::AppendObjectEvents{{rename}}});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_events WHERE id = 'e-y'"), 1);
}

// A peer deleted a Type (its objects became Pages) or a workstream while a
// guest worked in it: what the guest sends under them lands as the deletion
// left things, or is passed over; the batch is never refused on their keys.
TEST_F(ApplyOpsTest, EditsUnderADeletedTypeOrWorkstreamDoNotRefuseTheBatch) {
  exec("INSERT INTO object_types (id, name, plural_name, is_built_in, position, created_at, updated_at) VALUES "
       "('ty-f', 'Fiche', 'Fiches', 0, 9, 1, 1);");
  const Object kept = object("ty-f", "Fiche");
  const std::string flux = workstream("Flux");
  const PmTestCase cas = test_case(flux);
  // Emptied first, as a copy deletes a chantier: one that still holds work stays.
  apply({M::DeleteObjectType{"ty-f"}, M::DeletePmTestCase{cas.id}, M::DeletePmWorkstream{flux}});
  Object renamed = kept;
  renamed.name = "Fiche de Carol";
  PropertyDefinition d;
  d.id = "d-f";
  d.object_type_id = "ty-f";
  d.name = "Note";
  d.value_kind = "text";
  d.container_kind = "single";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(apply({M::UpsertObject{renamed},
                   M::UpsertObject{Object{.id = "neuve", .object_type_id = "ty-f", .name = "Neuve"}},
                   M::UpsertObject{Object{.id = "modele", .object_type_id = "page", .name = "Modèle",
                                          .is_template = true, .template_target_type_id = "ty-f"}},
                   M::UpsertPropertyDefinition{d},
                   M::UpsertObjectTypeView{ObjectTypeView{"v", "ty-f", "Vue", "table", "{}", 0}},
                   M::UpsertPmTestCase{cas},
                   M::SetSetting{"k", "v"}}),
            7u);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(row("SELECT object_type_id || '|' || name FROM objects WHERE id = ?1", {kept.id}), "page|Fiche de Carol");
  EXPECT_EQ(row("SELECT object_type_id FROM objects WHERE id = 'neuve'"), "page");
  EXPECT_EQ(row("SELECT COALESCE(template_target_type_id, '-') FROM objects WHERE id = 'modele'"), "-");
  EXPECT_EQ(count("SELECT COUNT(*) FROM property_definitions WHERE id = 'd-f'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_type_views WHERE id = 'v'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pm_test_cases WHERE id = ?1", {cas.id}), 0);
  EXPECT_EQ(row("SELECT value FROM workspace_settings WHERE key = 'k'"), "v");
  for (const std::string& line : {"[ombrel] objet " + kept.id + " : Type ty-f supprimé ici, il garde le Type page",
                                 std::string("le Type ty-f n'existe plus ici"), "le flux " + flux + " n'existe plus ici"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// A copy deletes a chantier it saw empty while another member's test case
// or task in it had reached the server: the chantier stays, with them and
// its links, and nothing of the batch is refused. Empty, it goes.
TEST_F(ApplyOpsTest, APushedDeletionOfAChantierStillHoldingWorkLeavesItWhole) {
  for (const bool with_test_case : {true, false}) {
    SCOPED_TRACE(with_test_case);
    const std::string w = workstream("Refonte");
    exec("INSERT INTO pm_workstream_links (id, workstream_id, target_kind, target_id) VALUES ('l-" + w + "', '" + w +
         "', 'object', 'o');");
    const std::string held = with_test_case ? test_case(w).id : task("Écran", w).id;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(apply({M::DeletePmWorkstream{w}, M::SetSetting{"k", "v"}}), 2u);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count("SELECT COUNT(*) FROM pm_workstreams WHERE id = ?1", {w}), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pm_workstream_links WHERE workstream_id = ?1", {w}), 1);
    EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM pm_test_cases WHERE id = ?1) + (SELECT COUNT(*) FROM task_details "
                    "WHERE object_id = ?1 AND workstream_id IS ?2)",
                    {held, w}),
              1);
    EXPECT_EQ(log, "[ombrel] chantier " + w + " gardé : il contient encore des tâches ou des cas de test\n");
    apply({with_test_case ? M{M::DeletePmTestCase{held}} : M{M::DeletePmTask{held}}, M::DeletePmWorkstream{w}});
    EXPECT_EQ(count("SELECT COUNT(*) FROM pm_workstreams WHERE id = ?1", {w}), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pm_workstream_links WHERE workstream_id = ?1", {w}), 0);
  }
}

// A peer's task facet numbered past the host's counter keeps its number
// drawn here once its task goes, whether it came whole or with the fields
// its sender changed.
TEST_F(ApplyOpsTest, ANumberAPeersTaskFacetBroughtStaysDrawnAfterTheTaskGoes) {
  const struct {
    const char* id;
    std::optional<std::vector<std::string>> changed;
  } cases[] = {{"whole", std::nullopt}, {"changed", std::vector<std::string>{"deadline"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    exec("DELETE FROM workspace_settings WHERE key = 'pm_last_number'");
    const Object task{c.id, "task", "T", std::nullopt, false, std::nullopt, 1, 3, "bob", "bob"};
    M::UpsertTaskDetails pushed{
        TaskDetails{.object_id = c.id, .status_id = "todo", .deadline = "2030-04-04", .number = 40}, c.changed};
    if (c.changed) pushed.changed_at = std::vector<std::int64_t>{400};
    EXPECT_EQ(apply({M::UpsertObject{task}, pushed}), 2u);
    apply({M::DeletePmTask{c.id}});
    EXPECT_EQ(count("SELECT COUNT(*) FROM task_details WHERE object_id = ?1", {c.id}), 0);
    auto next = next_pm_number(conn());
    ASSERT_TRUE(next) << next.error().display();
    EXPECT_EQ(*next, 41);
  }
}

}  // namespace
}  // namespace ombrel
