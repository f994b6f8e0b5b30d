// A member's own copy against the real server program: the copy put back
// from a backup its member took of it, and its file moved while the program
// runs. Each member works through the commands the page calls, so that every
// change writes its journal events as it does for a user. Run by the CTest
// entry labelled "real_server" (which sets OMBREL_REAL_SERVER).
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/appdata/write_ahead_logs.hpp"
#include "app/commands/remote_sharing.hpp"
#include "app/commands/sync.hpp"
#include "app/commands/workspace_session.hpp"
#include "app/remote/sync_round.hpp"
#include "app/state/workspace_session.hpp"
#include "app/testing/fault_proxy.hpp"
#include "app/testing/real_server.hpp"
#include "app/testing/server_behind_proxy.hpp"
#include "core/db/rows.hpp"
#include "core/records/object_model.hpp"
#include "core/records/pm.hpp"
#include "core/sync/queue.hpp"
#include "json/record.hpp"

namespace ombrel::app {
namespace {

using testing::rows_text;

const std::string kOwnCopySecret = "create-secret-of-the-own-copy-tests";

struct OwnCopyMember : testing::Desktop {
  std::string username;
  WorkspaceEntry entry;

  explicit OwnCopyMember(std::string name) : username(std::move(name)) {}

  std::string ok(const std::string& command, const std::string& body) { return ok_for(username, command, body); }
  std::string open_body() const { return R"({"workspaceId":")" + entry.id + R"(","name":"Équipe"})"; }
  void open(const WorkspaceEntry& row) {
    entry = row;
    ok("open_workspace", open_body());
  }
  remote::MetadataSyncResult sync() { return round(entry.id, username); }
  std::string rows(const std::string& sql) const { return rows_text(entry.db_path, sql); }
  std::filesystem::path file() const { return entry.db_path; }

  // The copy as the member's backup takes it, while the program runs.
  std::filesystem::path back_up(const std::filesystem::path& copy) { return testing::back_up_database(file(), copy); }
  // The program ended as it ends for its user: the logs of its open
  // workspace and of the files of its folder folded into them, then the
  // open workspace closed.
  void stop() {
    fold_open_workspace(*fx.app.states.find<WorkspaceSession>());
    fold_write_ahead_logs(fx.data_dir());
    auto session = fx.app.states.find<WorkspaceSession>();
    {
      auto lock = lock_state(session->mutex);
      ASSERT_TRUE(lock);
      session->open.reset();
    }
    remote::forget_push_pause(entry.id);
  }
  // The copy as a program from before the notes of changed fields keeps it
  // (until it is opened again): its pushes carry rows whole and all of an
  // object's values, without the times of their changes.
  void notes_nothing() {
    auto session = fx.app.states.find<WorkspaceSession>();
    auto lock = lock_state(session->mutex);
    ASSERT_TRUE(lock);
    db::Connection& conn = session->open->conn;
    auto notes = db::read_all_rows(conn, "SELECT name FROM temp.sqlite_master WHERE type = 'trigger'", {},
                                   db::column_text);
    ASSERT_TRUE(notes);
    for (const auto& name : *notes) ASSERT_TRUE(conn.execute_batch("DROP TRIGGER temp.\"" + name + "\""));
  }
  // The program stopped, the copy put back from `copy`, the program started
  // again on it.
  void put_back(const std::filesystem::path& copy) {
    stop();
    for (const char* end : {"-wal", "-shm"}) std::filesystem::remove(entry.db_path + end);
    std::filesystem::copy_file(copy, file(), std::filesystem::copy_options::overwrite_existing);
    open(entry);
  }
};

// Every event of the journal, one a line, as the copies must agree on it.
std::string whole_journal(const std::filesystem::path& db) {
  return rows_text(db,
                   "SELECT id || '|' || object_id || '|' || event_kind || '|' || COALESCE(next_value, '-') || '|' || "
                   "changed_at_ms || '|' || is_baseline FROM object_events ORDER BY id");
}

constexpr const char* kObjectsSql =
    "SELECT id || '|' || name || '|' || COALESCE(icon, '-') FROM objects ORDER BY id";

class RealServerOwnCopy : public testing::ServerBehindProxyTest {
 protected:
  RealServerOwnCopy() : ServerBehindProxyTest(kOwnCopySecret) {}

  void everyone_joins() {
    auto made = create_remote_workspace(anne.fx.app, anne.app_db(), anne.secrets(),
                                        RemoteCreation{"Équipe", proxy_->url(), kOwnCopySecret, "anne", "anne", "a@x"});
    ASSERT_TRUE(made) << made.error();
    ws_ = made->id;
    server_db_ = server_db(ws_);
    anne.open(*made);
    anne.sync();
    for (OwnCopyMember* guest : {&bob, &carol}) {
      const std::string invite = testing::server_invitation(server_db_, guest->username, MemberRole::Editor);
      auto joined = join_remote_workspace(guest->fx.app, guest->app_db(), guest->secrets(),
                                          RemoteJoin{"Équipe", proxy_->ws_url(), ws_, invite});
      ASSERT_TRUE(joined) << joined.error();
      guest->open(*joined);
      EXPECT_TRUE(guest->sync().synced);
      EXPECT_TRUE(guest->sync().synced);
    }
  }
  // A copy of the server's database as its administrator takes one while
  // it runs.
  std::filesystem::path back_up_server(const std::filesystem::path& copy) {
    return testing::back_up_database(server_db_, copy);
  }
  std::filesystem::path back_up_server() { return back_up_server(dir_ / "sauvegarde.db"); }
  // The program stopped, its database put back from `copy`, started again.
  void put_back_server(const std::filesystem::path& copy) {
    server_->stop(SIGTERM);
    for (const char* end : {"-wal", "-shm"}) std::filesystem::remove(server_db_.string() + end);
    std::filesystem::copy_file(copy, server_db_, std::filesystem::copy_options::overwrite_existing);
    server_->start();
    ASSERT_NE(server_->port(), 0) << server_->logs();
    proxy_->set_upstream(server_->port());
  }
  // The server program stopped and started again on its files.
  void restart_server() {
    server_->stop(SIGTERM);
    server_->start();
    ASSERT_NE(server_->port(), 0) << server_->logs();
    proxy_->set_upstream(server_->port());
  }
  // `m`'s requests `method` of a target holding `part` fail until the proxy
  // forwards all again (`fault`: answered by the proxy, or reaching the
  // server, whose reply is lost); its others go.
  void goes_nowhere(OwnCopyMember& m, std::string method, std::string part,
                    ombrel::testing::FaultProxy::Fault fault = ombrel::testing::FaultProxy::Fault::OwnError) {
    proxy_->choose(
        [method = std::move(method), part = std::move(part), fault](const std::string& asked,
                                                                    const std::string& target) {
          using ombrel::testing::FaultProxy;
          return asked == method && target.find(part) != std::string::npos ? FaultProxy::Rule{fault}
                                                                           : FaultProxy::Rule{};
        },
        m.entry.auth_token.value());
  }
  void pushes_go_nowhere(OwnCopyMember& m) { goes_nowhere(m, "POST", "/push"); }
  // `m`'s round, its push through and its pull lost on the way.
  void round_whose_pull_fails(OwnCopyMember& m) {
    goes_nowhere(m, "GET", "/snapshot");
    EXPECT_FALSE(m.sync().synced);
    proxy_->forward_all();
    remote::forget_push_pause(ws_);
  }
  // `m`'s round, `made` done as its first push is on its way (its body holds
  // what was queued before) and the copy then saved to `copy`; the round goes
  // through with that one push (or with `bodies` pushes). The copy saved,
  // empty when a step failed.
  std::filesystem::path saved_while_first_push_goes(OwnCopyMember& m, const std::function<void()>& made,
                                                    const std::filesystem::path& copy, int bodies = 1) {
    auto pushes = std::make_shared<int>(0);
    std::filesystem::path saved;
    proxy_->choose(
        [&, pushes](const std::string& method, const std::string& target) {
          if (method == "POST" && target.find("/push") != std::string::npos && ++*pushes == 1) {
            made();
            saved = m.back_up(copy);
          }
          return ombrel::testing::FaultProxy::Rule{};
        },
        m.entry.auth_token.value());
    const bool synced = m.sync().synced;
    proxy_->forward_all();
    EXPECT_TRUE(synced) << m.log_text();
    EXPECT_EQ(*pushes, bodies) << m.log_text();
    return synced && *pushes == bodies ? saved : std::filesystem::path{};
  }
  void everyone_syncs() {
    for (OwnCopyMember* m : {&anne, &bob, &carol}) EXPECT_TRUE(m->sync().synced) << m->username << m->log_text();
  }
  static std::string create_page(OwnCopyMember& m, const std::string& name) { return create_of_type(m, "page", name); }
  // Everyone joins and holds Anne's page « Plan »; she puts it in the trash
  // and sends that, and Bob, who has not pulled it, renames it « Plan de
  // Bob ». Empty when a step failed.
  std::string page_bob_renames_in_annes_trash() {
    everyone_joins();
    const std::string page = create_page(anne, "Plan");
    everyone_syncs();
    anne.ok("delete_object", R"({"id":")" + page + R"(","deletedBy":"anne"})");
    if (!anne.sync().synced) return {};
    rename(bob, page, "Plan de Bob");
    return page;
  }
  // An object of the Type `type` named `name` made by `m`; its id.
  static std::string create_of_type(OwnCopyMember& m, const std::string& type, const std::string& name) {
    auto object = json::from_text<Object>(m.ok(
        "create_object", R"({"object":{"object_type_id":")" + type + R"(","name":")" + name + R"(","placement":{}}})"));
    EXPECT_TRUE(object);
    return object ? object->id : std::string();
  }
  // A Type or a tag named `name` made by `m`; answers the query of its name.
  static std::string make_row(OwnCopyMember& m, const char* command, const char* table, const std::string& name) {
    const std::string answer = m.ok(command, R"({"name":")" + name + R"("})");
    const std::string id = std::string(table) == "tags" ? json::from_text<Tag>(answer).value().id
                                                        : json::from_text<ObjectType>(answer).value().id;
    return "SELECT name FROM " + std::string(table) + " WHERE id = '" + id + "'";
  }
  // Deletes the Type of row `id` of `table` (a definition or a view), which
  // takes the row with it.
  static void delete_type_of(OwnCopyMember& m, const std::string& table, const std::string& id) {
    const std::string type = m.rows("SELECT object_type_id FROM " + table + " WHERE id = '" + id + "'");
    ASSERT_FALSE(type.empty());
    m.ok("trash_objects_and_delete_object_type",
         R"({"id":")" + type.substr(0, type.size() - 1) + R"(","deletedBy":"anne"})");
  }
  // A Type Anne makes, with a text field "d-note".
  std::optional<ObjectType> make_type_with_a_note() {
    auto type = json::from_text<ObjectType>(anne.ok("create_object_type", R"({"name":"Fiche"})"));
    if (!type) return std::nullopt;
    anne.ok("upsert_property_definition", R"({"definition":{"id":"d-note","object_type_id":")" + type->id +
                                              R"(","name":"Note","value_kind":"text","container_kind":"single",)"
                                              R"("is_required":false,"is_shown_in_header":false,"position":0}})");
    return *std::move(type);
  }
  // Rows a push's deletion leaves listed deleted on the server: a tag, a
  // Type, a definition and a view carried by no object, another definition
  // and view that go with their own Type, a type of task and a discipline.
  // Each made by Bob (on `type` where it needs one) and deleted by Anne.
  struct RemovableRow {
    const char* table;
    std::function<std::string(OwnCopyMember&, const std::string& type)> make;  // the row's id
    std::function<void(OwnCopyMember&, const std::string& id)> remove;
  };
  static std::vector<RemovableRow> removable_rows() {
    return {
        {"tags", [](OwnCopyMember& m, const std::string&) {
           return json::from_text<Tag>(m.ok("create_tag", R"({"name":"Rouge"})")).value().id;
         },
         [](OwnCopyMember& m, const std::string& id) { m.ok("delete_tag", R"({"id":")" + id + R"(","changedBy":"anne"})"); }},
        {"object_types", [](OwnCopyMember& m, const std::string&) {
           return json::from_text<ObjectType>(m.ok("create_object_type", R"({"name":"Fiche"})")).value().id;
         },
         [](OwnCopyMember& m, const std::string& id) {
           m.ok("trash_objects_and_delete_object_type", R"({"id":")" + id + R"(","deletedBy":"anne"})");
         }},
        {"property_definitions", [](OwnCopyMember& m, const std::string& type) {
           m.ok("upsert_property_definition",
                R"({"definition":{"id":"d-auteur","object_type_id":")" + type +
                    R"(","owner_object_id":null,"name":"Auteur","value_kind":"text","container_kind":"single",)"
                    R"("is_required":false,"is_shown_in_header":false,"position":9},"changedBy":"bob"})");
           return std::string("d-auteur");
         },
         [](OwnCopyMember& m, const std::string& id) {
           m.ok("remove_property_definition", R"({"id":")" + id + R"(","mode":"delete","changedBy":"anne"})");
         }},
        {"object_type_views", [](OwnCopyMember& m, const std::string& type) {
           return json::from_text<ObjectTypeView>(
                      m.ok("create_object_type_view",
                           R"({"objectTypeId":")" + type + R"(","name":"Tableau","viewKind":"table","config":"{}"})"))
               .value()
               .id;
         },
         [](OwnCopyMember& m, const std::string& id) { m.ok("delete_object_type_view", R"({"id":")" + id + R"("})"); }},
        {"property_definitions", [](OwnCopyMember& m, const std::string&) {
           const auto own = json::from_text<ObjectType>(m.ok("create_object_type", R"({"name":"Carnet"})")).value().id;
           m.ok("upsert_property_definition",
                R"({"definition":{"id":"d-titre","object_type_id":")" + own +
                    R"(","owner_object_id":null,"name":"Titre","value_kind":"text","container_kind":"single",)"
                    R"("is_required":false,"is_shown_in_header":false,"position":0},"changedBy":"bob"})");
           return std::string("d-titre");
         },
         [](OwnCopyMember& m, const std::string& id) { delete_type_of(m, "property_definitions", id); }},
        {"object_type_views", [](OwnCopyMember& m, const std::string&) {
           const auto own = json::from_text<ObjectType>(m.ok("create_object_type", R"({"name":"Album"})")).value().id;
           return json::from_text<ObjectTypeView>(
                      m.ok("create_object_type_view",
                           R"({"objectTypeId":")" + own + R"(","name":"Galerie","viewKind":"table","config":"{}"})"))
               .value()
               .id;
         },
         [](OwnCopyMember& m, const std::string& id) { delete_type_of(m, "object_type_views", id); }},
        {"pm_task_types", [](OwnCopyMember& m, const std::string&) {
           m.ok("pm_upsert_task_type", R"({"taskType":{"id":"tt-revue","name":"Revue","color":"blue","position":3}})");
           return std::string("tt-revue");
         },
         [](OwnCopyMember& m, const std::string& id) {
           m.ok("pm_delete_task_type", R"({"id":")" + id + R"(","fallbackId":null})");
         }},
        {"pm_disciplines", [](OwnCopyMember& m, const std::string&) {
           m.ok("pm_upsert_discipline", R"({"discipline":{"id":"di-son","name":"Son","color":"green","position":3}})");
           return std::string("di-son");
         },
         [](OwnCopyMember& m, const std::string& id) { m.ok("pm_delete_discipline", R"({"id":")" + id + R"("})"); }},
    };
  }
  // The table of each row of `ids` (made as `kinds` says, in its order) that `db` holds, one a line.
  static std::string rows_held(const std::vector<RemovableRow>& kinds, const std::vector<std::string>& ids,
                               const std::filesystem::path& db) {
    std::string found;
    for (std::size_t i = 0; i < ids.size(); ++i)
      found += rows_text(db, "SELECT '" + std::string(kinds[i].table) + "' FROM " + kinds[i].table + " WHERE id = '" +
                                 ids[i] + "'");
    return found;
  }
  // Everyone joined and holds a Type Bob made; answers its id.
  std::string everyone_holds_a_type_of_bobs() {
    everyone_joins();
    const std::string type =
        json::from_text<ObjectType>(bob.ok("create_object_type", R"({"name":"Livre"})")).value().id;
    EXPECT_TRUE(bob.sync().synced) << bob.log_text();
    everyone_syncs();
    return type;
  }
  // Anne's rows made, her copy backed up, the rows deleted, the server
  // backed up and her copy put back; then the server put back (see the
  // tests below), and, `server_back_again`, once more after her push.
  void her_copy_put_back_sends_its_making_again(bool server_back_again) {
    const auto kinds = removable_rows();
    const std::string type = everyone_holds_a_type_of_bobs();
    std::vector<std::string> ids;
    for (const RemovableRow& k : kinds) ids.push_back(k.make(anne, type));
    const auto hers = anne.back_up(dir_ / "copie-d-anne.db");
    everyone_syncs();
    std::string all;
    for (const RemovableRow& k : kinds) all += std::string(k.table) + "\n";
    ASSERT_EQ(rows_held(kinds, ids, server_db_), all);
    ASSERT_EQ(rows_held(kinds, ids, bob.file()), all);
    for (std::size_t i = 0; i < ids.size(); ++i) kinds[i].remove(anne, ids[i]);
    everyone_syncs();
    ASSERT_EQ(rows_held(kinds, ids, server_db_), "");
    const auto backup = back_up_server();
    create_page(bob, "Plan");
    everyone_syncs();
    anne.put_back(hers);
    ASSERT_NE(anne.rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n");
    // Her pushes go nowhere while her copy pulls the server's last revision.
    pushes_go_nowhere(anne);
    anne.sync();
    ASSERT_EQ(rows_held(kinds, ids, anne.file()), all);
    // The server put back to after the deletions, her copy finds it so.
    put_back_server(backup);
    anne.sync();
    if (server_back_again) {
      // Her push goes and her pull fails: her copy, its queue empty,
      // still holds the rows when the server goes back once more.
      goes_nowhere(anne, "GET", "/snapshot");
      remote::forget_push_pause(ws_);
      anne.sync();
      ASSERT_EQ(anne.rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n");
      ASSERT_EQ(rows_held(kinds, ids, anne.file()), all);
      put_back_server(backup);
    }
    proxy_->forward_all();
    remote::forget_push_pause(ws_);
    rounds_leave_none(kinds, ids, {&anne, &bob, &carol});
  }
  // The road of the tests below: `back_before_the_making`, the server
  // goes back to before Anne's making before her push goes again; else
  // Carol's page moves it on first.
  void her_making_acknowledged_past_its_deletion(bool back_before_the_making) {
    const auto kinds = removable_rows();
    const std::string type = everyone_holds_a_type_of_bobs();
    const auto before = back_up_server(dir_ / "avant-la-creation.db");
    std::vector<std::string> ids;
    for (const RemovableRow& k : kinds) ids.push_back(k.make(anne, type));
    std::string all;
    for (const RemovableRow& k : kinds) all += std::string(k.table) + "\n";
    goes_nowhere(anne, "POST", "/push", ombrel::testing::FaultProxy::Fault::DropReply);
    EXPECT_FALSE(anne.sync().synced);
    proxy_->forward_all();
    remote::forget_push_pause(ws_);
    ASSERT_EQ(rows_held(kinds, ids, server_db_), all);
    for (OwnCopyMember* m : {&bob, &carol}) ASSERT_TRUE(m->sync().synced) << m->username << m->log_text();
    ASSERT_EQ(rows_held(kinds, ids, bob.file()), all);
    for (std::size_t i = 0; i < ids.size(); ++i) kinds[i].remove(bob, ids[i]);
    ASSERT_TRUE(bob.sync().synced) << bob.log_text();
    ASSERT_EQ(rows_held(kinds, ids, server_db_), "");
    const auto after = back_up_server(dir_ / "apres-la-suppression.db");
    if (back_before_the_making) {
      put_back_server(before);
    } else {
      create_page(carol, "Plan");
      ASSERT_TRUE(carol.sync().synced) << carol.log_text();
    }
    // Her push goes again and her pull fails.
    goes_nowhere(anne, "GET", "/snapshot");
    anne.sync();
    proxy_->forward_all();
    remote::forget_push_pause(ws_);
    ASSERT_EQ(anne.rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n");
    ASSERT_EQ(rows_held(kinds, ids, anne.file()), all);
    if (back_before_the_making) {
      // Bob's copy finds its deletions undone there and sends them again.
      ASSERT_EQ(rows_held(kinds, ids, server_db_), all);
      ASSERT_TRUE(bob.sync().synced) << bob.log_text();
      ASSERT_EQ(rows_held(kinds, ids, server_db_), "");
    }
    put_back_server(after);
    rounds_leave_none(kinds, ids, {&anne, &bob, &carol});
  }
  // Three passes of rounds, the members in `order`, none told of an edit
  // the server set aside (nobody made one); then neither the server nor any
  // copy holds any of the rows `ids`.
  void rounds_leave_none(const std::vector<RemovableRow>& kinds, const std::vector<std::string>& ids,
                         const std::vector<OwnCopyMember*>& order) {
    for (int pass = 0; pass < 3; ++pass)
      for (OwnCopyMember* m : order) {
        const auto round = m->sync();
        EXPECT_TRUE(round.synced) << m->username << m->log_text();
        for (const std::string& told : round.refused)
          EXPECT_FALSE(told.starts_with("Vos modifications")) << m->username << " : " << told;
      }
    EXPECT_EQ(rows_held(kinds, ids, server_db_), "");
    for (OwnCopyMember* m : {&anne, &bob, &carol}) EXPECT_EQ(rows_held(kinds, ids, m->file()), "") << m->username;
  }
  static void rename(OwnCopyMember& m, const std::string& id, const std::string& name) {
    m.ok("rename_object", R"({"id":")" + id + R"(","name":")" + name + R"("})");
  }
  // Every copy and the server hold the same objects and the same journal,
  // and no queue is left.
  void everyone_agrees_with_the_server() {
    const std::string objects = rows_text(server_db_, kObjectsSql);
    const std::string journal = whole_journal(server_db_);
    for (OwnCopyMember* m : {&anne, &bob, &carol}) {
      SCOPED_TRACE(m->username);
      EXPECT_EQ(m->rows(kObjectsSql), objects);
      EXPECT_EQ(whole_journal(m->file()), journal);
      EXPECT_EQ(m->rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n");
    }
  }
  // The orders of the rounds after the server's put-back that the tests of
  // what copies that pulled a change send again go through.
  struct PutBackOrder {
    const char* label;
    std::vector<OwnCopyMember*> order;
    bool changed_again = false;  // by Bob, on the server put back, before the others' rounds
  };
  std::vector<PutBackOrder> put_back_orders() {
    return {{"Anne d'abord", {&anne, &bob, &carol}},
            {"Carol d'abord", {&carol, &anne, &bob}},
            {"Bob d'abord", {&bob, &carol, &anne}},
            {"Bob change encore d'abord", {&anne, &bob, &carol}, true}};
  }
  // Three passes of rounds, the members in `order`.
  void rounds_in(const std::vector<OwnCopyMember*>& order) {
    for (int pass = 0; pass < 3; ++pass)
      for (OwnCopyMember* m : order) EXPECT_TRUE(m->sync().synced) << m->username << m->log_text();
  }
  // The server and every copy read `expected` with `sql`, and no queue is
  // left.
  void everyone_reads(const std::string& sql, const std::string& expected) {
    EXPECT_EQ(rows_text(server_db_, sql), expected);
    for (OwnCopyMember* m : {&anne, &bob, &carol}) {
      EXPECT_EQ(m->rows(sql), expected) << m->username;
      EXPECT_EQ(m->rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n") << m->username;
    }
  }
  // Task `id`'s title and deadline, as one row.
  static std::string task_held(const std::string& id) {
    return "SELECT name || '|' || COALESCE(d.deadline, '-') FROM objects o JOIN task_details d\n"
           "  ON d.object_id = o.id WHERE o.id = '" + id + "'";
  }
  // Waits for the clock's next second, so that a change after it is
  // stamped a second later than one before.
  static void next_second() {
    const auto second = std::chrono::system_clock::now().time_since_epoch() / std::chrono::seconds(1);
    while (std::chrono::system_clock::now().time_since_epoch() / std::chrono::seconds(1) == second)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The name the last rename of object `id` in the journal gave it.
  static std::string last_rename_of(const std::string& id) {
    return "SELECT json_extract(next_value, '$') FROM object_events WHERE object_id = '" + id +
           "' AND event_kind = 'name' AND is_baseline = 0\n"
           " ORDER BY changed_at_ms DESC, ordinal DESC, id DESC LIMIT 1";
  }
  std::string server_name_of(const std::string& id) {
    return rows_text(server_db_, "SELECT name FROM objects WHERE id = '" + id + "'");
  }
  // How many events of the server's journal set `id`'s name to `name`.
  std::string renames_to(const std::string& id, const std::string& name) {
    return rows_text(server_db_, "SELECT CAST(COUNT(*) AS TEXT) FROM object_events WHERE object_id = '" + id +
                                     "' AND next_value LIKE '%" + name + "%'");
  }

  OwnCopyMember anne{"anne"};
  OwnCopyMember bob{"bob"};
  OwnCopyMember carol{"carol"};
  std::string ws_;
  std::filesystem::path server_db_;
};

// Bob backs up his copy while a rename, an icon and a new page of his wait
// to be sent; his program then sends them, Anne renames the page and Carol
// gives it another icon after him, and Bob renames his own page and sends
// that too. His copy is then put back from the backup, and he gives his
// page an icon on it before any round. After the rounds nothing anyone did
// is lost: the later name and icon of the others hold, so does Bob's later
// name of his page, the icon given on the put-back copy reaches everyone,
// and the journals agree with no event twice and nothing told. The same
// when the server ran again in between, which a copy that comes back from
// before that run must not take for a server put back.
TEST_F(RealServerOwnCopy, ACopyPutBackFromItsOwnBackupLosesNothingAndSendsNothingTwice) {
  struct Case {
    const char* label;
    bool server_restarts;  // after the backup, before the copy is put back
    bool reply_lost = false;  // the put-back copy's push of its new rows is applied, its reply lost
  };
  const Case cases[] = {{"le serveur continue", false},
                        {"le serveur redémarre entre-temps", true},
                        {"la réponse du premier push perdue", false, true}};
  everyone_joins();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string k = std::to_string(n++);
    const std::string plan = create_page(anne, "Plan " + k);
    everyone_syncs();
    rename(bob, plan, "Plan de Bob " + k);
    bob.ok("update_object", R"({"id":")" + plan + R"(","update":{"icon":"🌲"}})");
    const std::string his = create_page(bob, "Page de Bob " + k);
    const auto backup = bob.back_up(dir_ / ("copie-de-bob-" + k + ".db"));

    ASSERT_TRUE(bob.sync().synced) << bob.log_text();
    for (OwnCopyMember* m : {&anne, &carol}) ASSERT_TRUE(m->sync().synced);
    if (c.server_restarts) restart_server();
    rename(anne, plan, "Plan d'Anne " + k);
    carol.ok("update_object", R"({"id":")" + plan + R"(","update":{"icon":"🦊"}})");
    for (OwnCopyMember* m : {&anne, &carol}) ASSERT_TRUE(m->sync().synced);
    rename(bob, his, "Page de Bob revue " + k);
    ASSERT_TRUE(bob.sync().synced) << bob.log_text();
    const std::string plan_sql = "SELECT name || '|' || COALESCE(icon, '-') FROM objects WHERE id = '" + plan + "'";
    const std::string his_sql = "SELECT name || '|' || COALESCE(icon, '-') FROM objects WHERE id = '" + his + "'";
    ASSERT_EQ(rows_text(server_db_, plan_sql), "Plan d'Anne " + k + "|🦊\n");
    ASSERT_EQ(rows_text(server_db_, his_sql), "Page de Bob revue " + k + "|-\n");

    bob.put_back(backup);
    bob.ok("update_object", R"({"id":")" + his + R"(","update":{"icon":"🐝"}})");
    if (c.reply_lost) {
      // The first push gives back what the server applied of its rows
      // before; the reply to the one with the rest is lost.
      auto pushes = std::make_shared<int>(0);
      proxy_->choose(
          [pushes](const std::string&, const std::string& target) {
            using ombrel::testing::FaultProxy;
            const bool cut = target.find("/push") != std::string::npos && ++*pushes == 2;
            return cut ? FaultProxy::Rule{.fault = FaultProxy::Fault::DropReply} : FaultProxy::Rule{};
          },
          bob.entry.auth_token.value());
      const auto cut = bob.try_round(bob.entry.id, bob.username);
      EXPECT_FALSE(cut && cut->synced);
      ASSERT_EQ(*pushes, 2) << bob.log_text();
      ASSERT_EQ(rows_text(server_db_, his_sql), "Page de Bob revue " + k + "|🐝\n");
      proxy_->forward_all();
      // The push waits a while after a failure: the next round goes at once.
      remote::forget_push_pause(ws_);
    }
    for (int pass = 0; pass < 3; ++pass)
      for (OwnCopyMember* m : {&bob, &anne, &carol}) {
        const auto round = m->sync();
        EXPECT_TRUE(round.synced) << m->username << m->log_text();
        EXPECT_EQ(round.refused, std::vector<std::string>{}) << m->username;
      }

    EXPECT_EQ(rows_text(server_db_, plan_sql), "Plan d'Anne " + k + "|🦊\n");
    EXPECT_EQ(rows_text(server_db_, his_sql), "Page de Bob revue " + k + "|🐝\n") << bob.log_text();
    EXPECT_EQ(renames_to(plan, "Plan de Bob " + k), "1\n");
    EXPECT_EQ(renames_to(his, "Page de Bob revue " + k), "1\n");
    everyone_agrees_with_the_server();
  }
}

// Bob makes a page and backs up his copy while it waits to be sent; his
// program sends it. The server is put back to a backup from before that,
// and Bob makes another page, whose push goes while his pull fails: his
// copy has not found the server put back. His copy is then put back too: it
// holds the first page queued again, under the ids its first push bore,
// below those of the second. The server lost that push, and takes it as
// new: the page reaches everyone, and so does the second. The same with a
// rename made on the copy put back, whose row goes in the same batch.
TEST_F(RealServerOwnCopy, APageAServerPutBackLostReachesItFromACopyPutBackAfterALaterPush) {
  struct Case {
    const char* label;
    bool renamed_after;  // on the copy put back, before its round
  };
  const Case cases[] = {{"la file remise seule", false}, {"un renommage fait sur la copie remise", true}};
  everyone_joins();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string k = std::to_string(n++);
    everyone_syncs();
    const auto before = back_up_server(dir_ / ("avant-" + k + ".db"));
    const std::string lost = create_page(bob, "Perdue " + k);
    const auto his = bob.back_up(dir_ / ("copie-de-bob-" + k + ".db"));
    ASSERT_TRUE(bob.sync().synced) << bob.log_text();
    ASSERT_EQ(server_name_of(lost), "Perdue " + k + "\n");
    put_back_server(before);
    const std::string later = create_page(bob, "Suivante " + k);
    goes_nowhere(bob, "GET", "/snapshot");
    EXPECT_FALSE(bob.sync().synced);
    proxy_->forward_all();
    remote::forget_push_pause(ws_);
    ASSERT_EQ(server_name_of(later), "Suivante " + k + "\n");
    ASSERT_EQ(server_name_of(lost), "");

    bob.put_back(his);
    if (c.renamed_after) rename(bob, lost, "Perdue revue " + k);
    for (int pass = 0; pass < 3; ++pass) everyone_syncs();
    EXPECT_EQ(server_name_of(lost), (c.renamed_after ? "Perdue revue " : "Perdue ") + k + "\n") << bob.log_text();
    EXPECT_EQ(server_name_of(later), "Suivante " + k + "\n");
    everyone_agrees_with_the_server();
  }
}

// Bob renames a page everyone holds and sends it; Anne and Carol pull his
// event. The server is then put back to a backup from before it, and so is
// Bob's copy, or his copy keeps the rename. Without Bob's copy the others
// send the name again, and the event of it with it, which the server names
// theirs: the journal ends on the name the page holds. With it, his copy
// sends the rename again and every copy gets the event back, even one that
// let it go first.
TEST_F(RealServerOwnCopy, AJournalLineOnlyAnotherMemberHoldsAfterThePutBacksGoesAsTheServersJournal) {
  everyone_joins();
  for (const bool authors_copy_put_back : {true, false}) {
    SCOPED_TRACE(authors_copy_put_back ? "la copie de Bob remise aussi" : "la copie de Bob garde son renommage");
    const std::string k = authors_copy_put_back ? "remise" : "gardée";
    const std::string plan = create_page(anne, "Plan " + k);
    for (int pass = 0; pass < 2; ++pass) everyone_syncs();
    const auto his_backup = bob.back_up(dir_ / ("copie-de-bob-" + k + ".db"));
    const auto server_backup = back_up_server(dir_ / ("serveur-" + k + ".db"));

    rename(bob, plan, "Plan de Bob " + k);
    ASSERT_TRUE(bob.sync().synced) << bob.log_text();
    for (OwnCopyMember* m : {&anne, &carol}) ASSERT_TRUE(m->sync().synced);
    const std::string his_line = "SELECT CAST(COUNT(*) AS TEXT) FROM object_events WHERE object_id = '" + plan +
                                 "' AND next_value LIKE '%Plan de Bob " + k + "%'";
    ASSERT_EQ(anne.rows(his_line), "1\n");

    if (authors_copy_put_back) bob.put_back(his_backup);
    put_back_server(server_backup);
    // The others first: their copies read the whole journal before Bob's
    // sends his event again, when his copy still holds it.
    for (int pass = 0; pass < 3; ++pass)
      for (OwnCopyMember* m : {&anne, &carol, &bob}) EXPECT_TRUE(m->sync().synced) << m->username << m->log_text();

    EXPECT_EQ(server_name_of(plan), "Plan de Bob " + k + "\n");
    EXPECT_EQ(rows_text(server_db_, his_line), "1\n");
    everyone_agrees_with_the_server();
  }
}

// Bob's workspace file is moved while his program has it open: renamed
// alone in its folder, moved to another folder with its log, or its folder
// renamed. He then renames a page and runs a round. Either the rename lands
// in the moved file, or he is told in French and nothing is lost: never a
// rename answered as done that no file holds, never a new empty workspace
// in the old one's place, at once or when he opens it again. Put back
// where it was, the file opens whole and syncs what it holds.
TEST_F(RealServerOwnCopy, AFileMovedUnderTheProgramTakesTheChangeOrSaysSoInFrench) {
  struct Case {
    const char* label;
    bool log_goes_along;  // the log and its index move with the file
    bool whole_folder;    // the folder `workspaces` itself is renamed
    bool changes = true;  // Bob renames the page and runs a round before his program ends
  };
  const Case cases[] = {
      {"le fichier seul renommé", false, false},
      {"le fichier et son journal déplacés", true, false},
      {"le dossier renommé", true, true},
      {"le fichier seul renommé, puis le programme fermé", false, false, false},
  };
  everyone_joins();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string plan = create_page(bob, "Plan " + std::to_string(n));
    const std::string renamed = "Plan revu " + std::to_string(n++);
    everyone_syncs();
    ASSERT_EQ(server_name_of(plan), "Plan " + std::to_string(n - 1) + "\n");

    const std::filesystem::path at = bob.file();
    const std::filesystem::path folder = at.parent_path();
    const std::filesystem::path elsewhere = dir_ / ("ailleurs-" + std::to_string(n));
    std::filesystem::create_directories(elsewhere);
    std::filesystem::path moved;
    if (c.whole_folder) {
      std::filesystem::rename(folder, elsewhere / "workspaces");
      moved = elsewhere / "workspaces" / at.filename();
    } else {
      moved = c.log_goes_along ? elsewhere / at.filename() : folder / ("ancien-" + at.filename().string());
      std::filesystem::rename(at, moved);
      if (c.log_goes_along)
        for (const char* end : {"-wal", "-shm"})
          if (std::filesystem::exists(at.string() + end))
            std::filesystem::rename(at.string() + end, moved.string() + end);
    }

    testing::Answer answer{400, "non demandé", "", {}};
    remote::RoundResult round = std::unexpected(std::string("non demandé"));
    if (c.changes) {
      answer = bob.fx.call("rename_object", R"({"id":")" + plan + R"(","name":")" + renamed + R"("})");
      round = bob.try_round(bob.entry.id, bob.username);
    }
    const bool taken = answer.status == 200;
    if (!taken && c.changes) {
      EXPECT_NE(answer.body.find("déplacé"), std::string::npos) << answer.body;
      // So are the page's other writes: text into the cache and an image.
      const std::string text = std::string("\x01\x01\x05\x00\x04\x01\x01t\x03" "abc\x00", 13);
      const std::string png = "[137,80,78,71,13,10,26,10,0,0,0,13,73,72,68,82]";
      for (const auto& other :
           {testing::cache_content(bob, bob.entry.id, plan, text, true),
            bob.fx.call("insert_asset_from_bytes", R"({"workspaceId":")" + bob.entry.id + R"(","data":)" + png +
                                                       R"(,"mimeType":"image/png"})")}) {
        EXPECT_NE(other.status, 200);
        EXPECT_NE(other.body.find("déplacé"), std::string::npos) << other.body;
      }
      EXPECT_NE(server_name_of(plan), renamed + "\n");
      // The round says so too, rather than that all went through.
      ASSERT_FALSE(round && round->synced);
      if (!round) {
        EXPECT_NE(round.error().find("déplacé"), std::string::npos) << round.error();
      }
    }
    // Nothing new lies where the file was.
    EXPECT_FALSE(std::filesystem::exists(at)) << answer.body;

    bob.stop();
    // Whatever the program wrote is in the moved file once it stopped.
    EXPECT_EQ(rows_text(moved, "SELECT name FROM objects WHERE id = '" + plan + "'"),
              (taken ? renamed : "Plan " + std::to_string(n - 1)) + "\n")
        << answer.body << (round ? std::string() : round.error());
    EXPECT_FALSE(std::filesystem::exists(at));

    // Opened again while the file is away: refused in French, nothing made.
    const auto reopened = bob.fx.call("open_workspace", bob.open_body());
    EXPECT_NE(reopened.status, 200);
    EXPECT_NE(reopened.body.find("introuvable"), std::string::npos) << reopened.body;
    EXPECT_FALSE(std::filesystem::exists(at));

    // Put back, it opens whole and what it holds reaches everyone.
    if (c.whole_folder) {
      std::filesystem::remove_all(folder);
      std::filesystem::rename(elsewhere / "workspaces", folder);
    } else {
      for (const char* end : {"", "-wal", "-shm"})
        if (std::filesystem::exists(moved.string() + end))
          std::filesystem::rename(moved.string() + end, at.string() + end);
    }
    bob.open(bob.entry);
    if (!taken) rename(bob, plan, renamed);
    for (int pass = 0; pass < 2; ++pass) everyone_syncs();
    EXPECT_EQ(server_name_of(plan), renamed + "\n");
    everyone_agrees_with_the_server();
  }
}

// Bob's access is revoked while a rename of his waits to be sent. He takes
// the workspace out of his list, which leaves its file on the disk, then
// joins again with a new invitation. The new access starts from an empty
// copy: the rename made under the revoked access never goes out under the
// new one, and the file he kept is still there, whole, under another name.
TEST_F(RealServerOwnCopy, ARejoinAfterARemovalStartsAnEmptyCopyAndKeepsTheOldFileAside) {
  everyone_joins();
  const std::string plan = create_page(anne, "Plan");
  everyone_syncs();
  rename(bob, plan, "Plan de Bob");
  {
    auto accesses = list_workspace_accesses(anne.app_db(), anne.secrets(), ws_);
    ASSERT_TRUE(accesses) << accesses.error();
    const std::string profile = load_local_profile(bob.app_db()).value().id;
    for (const auto& access : *accesses)
      if (access.profile_id == profile) {
        ASSERT_TRUE(revoke_workspace_access(anne.fx.app, anne.app_db(), anne.secrets(), ws_, access.id));
      }
  }
  EXPECT_EQ(bob.sync().blocked, std::optional<std::string>("access_revoked"));
  const std::filesystem::path at = bob.file();
  bob.ok("app_remove_workspace", R"({"id":")" + ws_ + R"("})");
  ASSERT_TRUE(std::filesystem::exists(at));

  const std::string invite = testing::server_invitation(server_db_, "bob encore", MemberRole::Editor);
  auto joined = join_remote_workspace(bob.fx.app, bob.app_db(), bob.secrets(),
                                      RemoteJoin{"Équipe", proxy_->ws_url(), ws_, invite});
  ASSERT_TRUE(joined) << joined.error();
  ASSERT_EQ(joined->db_path, at.string());
  EXPECT_EQ(rows_text(at, "SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n");
  EXPECT_EQ(rows_text(at, "SELECT CAST(COUNT(*) AS TEXT) FROM objects"), "0\n");
  bob.open(*joined);
  for (int pass = 0; pass < 2; ++pass) everyone_syncs();
  EXPECT_EQ(server_name_of(plan), "Plan\n");
  EXPECT_EQ(renames_to(plan, "Plan de Bob"), "0\n");
  everyone_agrees_with_the_server();

  const auto aside = at.parent_path() / ("ancien." + ws_ + ".db");
  ASSERT_TRUE(std::filesystem::exists(aside));
  EXPECT_EQ(rows_text(aside, "SELECT name FROM objects WHERE id = '" + plan + "'"), "Plan de Bob\n");
}

// Carol backs up her copy, then the server is backed up; she makes a Type
// or a tag and sends it, and her copy is put back from her backup, which
// lacks it. Anne and Bob pull it; the server is then put back to its
// backup, which lacks it too. Only Anne's and Bob's copies hold it, and
// neither made it: whoever's round comes first, it comes back to the server
// and to every copy, Carol's included, rather than leave every file.
TEST_F(RealServerOwnCopy, ARowOnlyCopiesThatPulledItHoldAfterItsMakersCopyAndTheServerArePutBackComesBack) {
  struct Case {
    const char* label;
    const char* command;  // that makes the row
    const char* table;
    std::vector<OwnCopyMember*> order;  // of the rounds after the server's put-back
  };
  everyone_joins();
  const Case cases[] = {{"un Type, Anne d'abord", "create_object_type", "object_types", {&anne, &bob, &carol}},
                        {"un Type, Carol d'abord", "create_object_type", "object_types", {&carol, &anne, &bob}},
                        {"un Type, Bob d'abord", "create_object_type", "object_types", {&bob, &carol, &anne}},
                        {"une étiquette, Carol d'abord", "create_tag", "tags", {&carol, &anne, &bob}}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = "Livre " + std::to_string(n);
    const auto hers = carol.back_up(dir_ / ("copie-de-carol-" + std::to_string(n++) + ".db"));
    const auto backup = back_up_server();
    const std::string held = make_row(carol, c.command, c.table, name);
    ASSERT_TRUE(carol.sync().synced) << carol.log_text();
    carol.put_back(hers);
    for (OwnCopyMember* m : {&anne, &bob}) ASSERT_TRUE(m->sync().synced) << m->username << m->log_text();
    ASSERT_EQ(anne.rows(held), name + "\n");
    ASSERT_EQ(carol.rows(held), "");

    put_back_server(backup);
    ASSERT_EQ(rows_text(server_db_, held), "");
    rounds_in(c.order);

    everyone_reads(held, name + "\n");
  }
}

// The same row, but Anne, who pulled it, is the one who sends it again
// after a first put-back of the server, before its maker: the server then
// holds it from her push. Carol's copy is put back to before it and the
// server to its backup again: Anne's copy still knows it pulled the row
// from others and sends it once more.
TEST_F(RealServerOwnCopy, ARowAPullingCopySentAgainComesBackAfterItsMakersCopyAndTheServerArePutBackOnceMore) {
  everyone_joins();
  const struct {
    const char* command;
    const char* table;
  } cases[] = {{"create_object_type", "object_types"}, {"create_tag", "tags"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string name = "Carnet " + std::to_string(n);
    const auto hers = carol.back_up(dir_ / ("copie-de-carol-" + std::to_string(n++) + ".db"));
    const auto backup = back_up_server();
    const std::string held = make_row(carol, c.command, c.table, name);
    ASSERT_TRUE(carol.sync().synced) << carol.log_text();
    ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    ASSERT_EQ(anne.rows(held), name + "\n");

    put_back_server(backup);
    ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    ASSERT_EQ(rows_text(server_db_, held), name + "\n");
    carol.put_back(hers);
    put_back_server(backup);
    for (int pass = 0; pass < 3; ++pass)
      for (OwnCopyMember* m : {&anne, &bob, &carol}) EXPECT_TRUE(m->sync().synced) << m->username << m->log_text();

    EXPECT_EQ(rows_text(server_db_, held), name + "\n");
    for (OwnCopyMember* m : {&anne, &bob, &carol}) EXPECT_EQ(m->rows(held), name + "\n") << m->username;
  }
}

// Anne makes a tag, backs up the server, then tags her page with it and
// backs up her copy. The server is put back, so that her tagging goes
// again, and she then deletes the tag, which everyone pulls. Her copy put
// back from her backup finds the server put back to before its last pull,
// and the tagging goes again: the tag it names stays deleted, as the
// server deleted it after it held it, and leaves her copy again.
TEST_F(RealServerOwnCopy, ATagDeletedAfterTheServerHeldItStaysDeletedWhenALinkOfAPutBackCopyNamesIt) {
  everyone_joins();
  const std::string page = create_page(anne, "Recettes");
  const auto tag = json::from_text<Tag>(anne.ok("create_tag", R"({"name":"Vert"})"));
  ASSERT_TRUE(tag);
  everyone_syncs();
  const auto backup = back_up_server();
  anne.ok("set_object_tags", R"({"objectId":")" + page + R"(","tagIds":[")" + tag->id + R"("],"changedBy":"anne"})");
  everyone_syncs();
  const auto hers = anne.back_up(dir_ / "copie-d-anne.db");
  put_back_server(backup);
  everyone_syncs();
  anne.ok("delete_tag", R"({"id":")" + tag->id + R"(","changedBy":"anne"})");
  everyone_syncs();
  const std::string held = "SELECT name FROM tags WHERE id = '" + tag->id + "'";
  ASSERT_EQ(rows_text(server_db_, held), "");
  anne.put_back(hers);
  ASSERT_EQ(anne.rows(held), "Vert\n");
  for (int pass = 0; pass < 3; ++pass) everyone_syncs();

  everyone_reads(held, "");
}

// Bob makes a tag, a Type, a definition and a view, carried by no object,
// and the server is backed up with them; Anne pulls them only after his
// next change, at a revision the backup lacks, and backs up her copy. The
// server is put back (it holds them still), and Anne deletes them, another
// definition and view by deleting their own Type, which everyone pulls. Her
// copy put back from her backup finds the server put back to before the
// only revision it saw them at: the server held them at a revision it keeps
// and deleted them since, so they stay deleted, and nobody is told of an
// edit the server set aside.
TEST_F(RealServerOwnCopy, ARowDeletedAfterTheServerHeldItStaysDeletedWhenACopyPutBackSawItOnlyAtRevisionsItLost) {
  const auto kinds = removable_rows();
  everyone_joins();
  const std::string type = json::from_text<ObjectType>(bob.ok("create_object_type", R"({"name":"Livre"})")).value().id;
  everyone_syncs();
  std::vector<std::string> ids;
  for (const RemovableRow& k : kinds) ids.push_back(k.make(bob, type));
  ASSERT_TRUE(bob.sync().synced) << bob.log_text();
  const auto backup = back_up_server();
  const std::string plan = create_page(bob, "Plan");
  ASSERT_TRUE(bob.sync().synced) << bob.log_text();
  rename(bob, plan, "Plan revu");
  everyone_syncs();
  const std::string revision = "SELECT CAST(revision AS TEXT) FROM metadata_revision";
  ASSERT_GT(std::stoi(rows_text(server_db_, revision)), std::stoi(rows_text(backup, revision)));
  const auto hers = anne.back_up(dir_ / "copie-d-anne.db");
  auto held = [&](const std::filesystem::path& db) { return rows_held(kinds, ids, db); };
  std::string all;
  for (const RemovableRow& k : kinds) all += std::string(k.table) + "\n";
  ASSERT_EQ(held(anne.file()), all);
  put_back_server(backup);
  ASSERT_EQ(held(server_db_), all);
  everyone_syncs();
  for (std::size_t i = 0; i < ids.size(); ++i) kinds[i].remove(anne, ids[i]);
  everyone_syncs();
  ASSERT_EQ(held(server_db_), "");
  anne.put_back(hers);
  ASSERT_EQ(held(anne.file()), all);
  rounds_leave_none(kinds, ids, {&anne, &bob, &carol});
}

// Bob makes a tag, a Type, a definition and a view after a backup of the
// server and of Anne's copy, and Anne pulls them. The server is put back:
// Bob's copy finds it first and queues them again, but its pushes fail
// until Anne's copy finds it too and sends them again as she pulled them.
// Anne deletes them there, and her copy is put back from her backup, which
// knows nothing of them. Bob's copy sends them at last: the server held
// them again and a member deleted them since, so they stay deleted though
// no copy holds the deletions any more, and nobody is told of an edit the
// server set aside.
TEST_F(RealServerOwnCopy, ARowDeletedAfterTheServerHeldItAgainStaysDeletedWhenItsMakerSendsItAgainLate) {
  const auto kinds = removable_rows();
  everyone_joins();
  const std::string type = json::from_text<ObjectType>(bob.ok("create_object_type", R"({"name":"Livre"})")).value().id;
  everyone_syncs();
  const auto backup = back_up_server();
  const auto hers = anne.back_up(dir_ / "copie-d-anne.db");
  std::vector<std::string> ids;
  for (const RemovableRow& k : kinds) ids.push_back(k.make(bob, type));
  ASSERT_TRUE(bob.sync().synced) << bob.log_text();
  ASSERT_TRUE(anne.sync().synced) << anne.log_text();
  auto held = [&](const std::filesystem::path& db) { return rows_held(kinds, ids, db); };
  std::string all;
  for (const RemovableRow& k : kinds) all += std::string(k.table) + "\n";
  ASSERT_EQ(held(anne.file()), all);
  put_back_server(backup);
  // Bob's pushes go nowhere while his copy finds the server put back.
  pushes_go_nowhere(bob);
  bob.sync();
  proxy_->forward_all();
  remote::forget_push_pause(ws_);
  ASSERT_EQ(held(server_db_), "");
  ASSERT_NE(bob.rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n");
  for (int pass = 0; pass < 2; ++pass) ASSERT_TRUE(anne.sync().synced) << anne.log_text();
  ASSERT_EQ(held(server_db_), all);
  for (std::size_t i = 0; i < ids.size(); ++i) kinds[i].remove(anne, ids[i]);
  ASSERT_TRUE(anne.sync().synced) << anne.log_text();
  ASSERT_EQ(held(server_db_), "");
  anne.put_back(hers);
  ASSERT_EQ(anne.rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_changed_fields WHERE field = '-'"), "0\n");
  rounds_leave_none(kinds, ids, {&bob, &anne, &carol});
}

// Anne makes a tag, a Type, a definition and a view, and her copy is
// backed up before it sends them. The server takes them, everyone pulls
// them, Anne deletes them, and the server is backed up. Her copy is put
// back from her backup: it knows nothing of the deletions and still queues
// the making of the rows, which the server took long since; her pushes
// fail while she pulls, so her copy keeps the rows its queue names. The
// server is put back to its backup, which lists them deleted, and her copy
// finds it so and sends them again: they stay deleted, her queued making
// being one the server had applied.
TEST_F(RealServerOwnCopy, ARowDeletedByItsMakerStaysDeletedWhenHerCopyPutBackSendsItsMakingAgain) {
  her_copy_put_back_sends_its_making_again(false);
}
// So they do when the server, having taken that push (and applied nothing
// of the rows) but not yet her pull, goes back to the same backup again:
// her copy, which still holds the rows, sends them again once more.
TEST_F(RealServerOwnCopy, ARowDeletedByItsMakerStaysDeletedWhenTheServerGoesBackAgainAfterHerCopySentItsMaking) {
  her_copy_put_back_sends_its_making_again(true);
}

// Anne makes a tag, a Type, a definition and a view; the server takes her
// push but its reply is lost. Bob pulls them and deletes them, and the
// server is backed up. Her copy's acknowledgement of the making then names
// a revision past that backup: her push goes again and the server answers
// it applied already, after Carol's page moved it on, or the server first
// goes back to before the making, which her push makes again there under a
// run the backup never saw, and Bob's round deletes them there again (the
// definition and the view that went with their Types stay out of his pull
// with them). Her pull fails, so her copy still holds the rows, which
// nobody changed since the deletion. The server is put back to
// the backup that lists them deleted: her copy finds the making lost and
// sends it again, but the deletion is later than her change, and holds.
TEST_F(RealServerOwnCopy, ARowDeletedAfterItsMakingStaysDeletedWhenTheServerGoesBackPastItsAnswerToAMakingSentAgain) {
  her_making_acknowledged_past_its_deletion(false);
}
TEST_F(RealServerOwnCopy, ARowDeletedAfterItsMakingStaysDeletedWhenTheServerGoesBackBeforeItThenAfterItsDeletion) {
  her_making_acknowledged_past_its_deletion(true);
}

// Bob renames a page everyone holds, or writes its note; Anne and Carol
// pull the change (or his tagging of it with a tag he makes). Bob's copy is
// then put back, and the server too, to before it: only the copies that
// pulled it hold it, and they send it again, whichever copy runs first,
// with the event of Bob's change they pulled: every journal ends on the
// change the field holds. A change the server took since, at a revision it
// keeps (Bob changes it again first), stays the server's.
TEST_F(RealServerOwnCopy, AChangeOnlyCopiesThatPulledItHoldAfterItsAuthorsCopyAndTheServerArePutBackComesBack) {
  struct Subject {
    const char* label;
    void (*change)(OwnCopyMember& m, const std::string& page, const std::string& text);
    const char* held;  // the query of the page's field, its id after it
    const char* quote;  // around the text as the query reads it
    const char* before;  // as the query reads it before the change
    const char* last;  // the query of the field as the page's last event of it sets it, its id after it
    bool one_field;  // Bob's second change is of the same field (his second tag is another's)
  };
  everyone_joins();
  const auto type = make_type_with_a_note();
  ASSERT_TRUE(type);
  const Subject subjects[] = {
      {"nom", [](OwnCopyMember& m, const std::string& page, const std::string& text) { rename(m, page, text); },
       "SELECT name FROM objects WHERE id = ", "", "Fiche ",
       "SELECT json_extract(e.next_value, '$') FROM object_events e WHERE e.event_kind = 'name' AND e.object_id = ",
       true},
      {"note",
       [](OwnCopyMember& m, const std::string& page, const std::string& text) {
         m.ok("set_property_value", R"({"objectId":")" + page + R"(","propertyDefinitionId":"d-note","value":"\")" +
                                        text + R"(\"","changedBy":")" + m.username + R"("})");
       },
       "SELECT value FROM property_values WHERE object_id = ", "\"", nullptr,
       "SELECT e.next_value FROM object_events e WHERE e.event_kind = 'property'\n"
       "   AND e.property_definition_id = 'd-note' AND e.object_id = ",
       true},
      {"étiquette",
       [](OwnCopyMember& m, const std::string& page, const std::string& text) {
         const auto tag = json::from_text<Tag>(m.ok("create_tag", R"({"name":")" + text + R"("})"));
         ASSERT_TRUE(tag);
         m.ok("set_object_tags", R"({"objectId":")" + page + R"(","tagIds":[")" + tag->id + R"("],"changedBy":")" +
                                     m.username + R"("})");
       },
       "SELECT t.name FROM object_tags o JOIN tags t ON t.id = o.tag_id WHERE o.object_id = ", "", nullptr,
       "SELECT t.name FROM object_events e JOIN tags t ON t.id = e.element_id WHERE e.event_kind = 'tag'\n"
       "   AND e.next_value IS NOT NULL AND e.object_id = ",
       false},
  };
  int n = 0;
  for (const Subject& subject : subjects)
    for (const PutBackOrder& c : put_back_orders()) {
      if (c.changed_again && !subject.one_field) continue;
      SCOPED_TRACE(std::string(subject.label) + ", " + c.label);
      const std::string k = std::to_string(n++);
      const std::string page = create_of_type(anne, type->id, "Fiche " + k);
      ASSERT_FALSE(page.empty());
      const std::string held = std::string(subject.held) + "'" + page + "'";
      auto read = [&](const std::string& text) { return subject.quote + text + subject.quote + "\n"; };
      for (int pass = 0; pass < 2; ++pass) everyone_syncs();
      const auto his = bob.back_up(dir_ / ("copie-de-bob-" + k + ".db"));
      const auto backup = back_up_server();

      subject.change(bob, page, "de Bob " + k);
      ASSERT_TRUE(bob.sync().synced) << bob.log_text();
      for (OwnCopyMember* m : {&anne, &carol}) ASSERT_TRUE(m->sync().synced) << m->username << m->log_text();
      ASSERT_EQ(anne.rows(held), read("de Bob " + k));
      bob.put_back(his);
      put_back_server(backup);
      ASSERT_EQ(rows_text(server_db_, held), subject.before ? read(subject.before + k) : "");
      std::string expected = "de Bob " + k;
      if (c.changed_again) {
        ASSERT_TRUE(bob.sync().synced) << bob.log_text();
        expected = "revu de Bob " + k;
        subject.change(bob, page, expected);
        ASSERT_TRUE(bob.sync().synced) << bob.log_text();
      }
      rounds_in(c.order);

      everyone_reads(held, read(expected));
      // The history ends on the change the field holds.
      everyone_reads(std::string(subject.last) + "'" + page +
                         "' AND e.is_baseline = 0 ORDER BY e.changed_at_ms DESC, e.ordinal DESC, e.id DESC LIMIT 1",
                     read(expected));
    }
}

// Anne names and gives an icon to a page Bob and Carol first pull then, so
// that they hold it whole. Her copy and the server are put back to before
// it: their next round keeps her first name and icon, which only they hold,
// and sends them again. Anne renames and gives another icon first, on her
// put-back copy, and sends them after their round; the server is then put
// back again. What they sent again came from a change older than Anne's
// second: it leaves hers, whichever copy runs first, on every copy and in
// every journal.
TEST_F(RealServerOwnCopy, AnOlderValueAPullTookBackLeavesTheOwnersLaterChangeAfterTwoPutBacks) {
  everyone_joins();
  int n = 0;
  for (const PutBackOrder& c : put_back_orders()) {
    if (c.changed_again) continue;  // the orders of the rounds after the second put-back
    SCOPED_TRACE(c.label);
    const std::string plan = create_page(anne, "Plan " + std::to_string(n));
    const std::string k = std::to_string(n++);
    ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    const auto hers = anne.back_up(dir_ / ("copie-d-anne-" + k + ".db"));
    const auto backup = back_up_server(dir_ / ("sauvegarde-" + k + ".db"));
    rename(anne, plan, "Plan d'Anne " + k);
    anne.ok("update_object", R"({"id":")" + plan + R"(","update":{"icon":"🌲"}})");
    everyone_syncs();
    const std::string held = "SELECT name || '|' || COALESCE(icon, '-') FROM objects WHERE id = '" + plan + "'";
    ASSERT_EQ(bob.rows(held), "Plan d'Anne " + k + "|🌲\n");
    anne.put_back(hers);
    put_back_server(backup);

    const std::string expected = "Plan revu d'Anne " + k;
    rename(anne, plan, expected);
    anne.ok("update_object", R"({"id":")" + plan + R"(","update":{"icon":"🌵"}})");
    const std::string first = "Plan d'Anne " + k + "|🌲\n";
    for (OwnCopyMember* m : {&bob, &carol}) {
      ASSERT_TRUE(m->sync().synced) << m->username << m->log_text();
      ASSERT_EQ(m->rows(held), first) << m->username;
    }
    ASSERT_EQ(rows_text(server_db_, held), first);
    ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    ASSERT_EQ(rows_text(server_db_, held), expected + "|🌵\n");
    put_back_server(backup);
    rounds_in(c.order);

    everyone_reads(held, expected + "|🌵\n");
    everyone_reads("SELECT next_value FROM object_events WHERE object_id = '" + plan +
                       "' AND event_kind = 'name' ORDER BY changed_at_ms DESC, ordinal DESC, id DESC LIMIT 1",
                   "\"" + expected + "\"\n");
  }
}

// Bob renames a page Carol made, which Anne pulls; Carol runs no round
// meanwhile. Bob's copy is put back to before the rename, and the server
// too: Anne alone holds it and sends it again. The server is then put back
// to the same backup once more: Anne's push is all it held the rename
// from, and her copy sends it a second time, whichever copy runs first. So
// does Carol's when she is the one who pulls the rename and the server's
// backup is older than the page: she sends her making again with it, and
// once more after the others made the page there again under its first
// name.
TEST_F(RealServerOwnCopy, AChangeACopySentAgainForItsAuthorGoesAgainAfterASecondPutBack) {
  everyone_joins();
  int n = 0;
  for (OwnCopyMember* puller : {&anne, &carol})
    for (const PutBackOrder& c : put_back_orders()) {
      if (c.changed_again) continue;
      const bool maker = puller == &carol;
      SCOPED_TRACE(std::string(maker ? "Carol, sauvegarde d'avant la page, " : "Anne, ") + c.label);
      const std::string k = std::to_string(n++);
      const auto server_copy = dir_ / ("sauvegarde-" + k + ".db");
      if (maker) back_up_server(server_copy);
      const std::string page = create_page(carol, "Fiche " + k);
      for (int pass = 0; pass < 2; ++pass) everyone_syncs();
      const auto his = bob.back_up(dir_ / ("copie-de-bob-" + k + ".db"));
      if (!maker) back_up_server(server_copy);
      const std::string expected = "de Bob " + k;
      rename(bob, page, expected);
      ASSERT_TRUE(bob.sync().synced) << bob.log_text();
      ASSERT_TRUE(puller->sync().synced) << puller->log_text();
      const std::string held = "SELECT name FROM objects WHERE id = '" + page + "'";
      ASSERT_EQ(puller->rows(held), expected + "\n");
      bob.put_back(his);
      put_back_server(server_copy);
      ASSERT_TRUE(puller->sync().synced) << puller->log_text();
      ASSERT_EQ(rows_text(server_db_, held), expected + "\n");
      put_back_server(server_copy);
      ASSERT_EQ(rows_text(server_db_, held), maker ? "" : "Fiche " + k + "\n");
      rounds_in(c.order);

      everyone_reads(held, expected + "\n");
      everyone_reads(last_rename_of(page), expected + "\n");
    }
}

// Carol makes a task (or Anne does), which everyone pulls. Bob renames it
// and gives it a deadline, and Carol pulls both. The server is put back to
// before them: Bob's copy sends them again and Carol's too, one or the
// other first. Bob's copy is then put back from his backup of before them,
// and the server once more to the same backup: Carol's copy alone holds the
// title, its journal line and the deadline, and sends them again, whichever
// copy runs first.
TEST_F(RealServerOwnCopy, AChangeOnlyAPullingCopyHoldsGoesAgainAfterTwoPutBacksToTheSameBackup) {
  everyone_joins();
  struct Case {
    const char* label;
    OwnCopyMember* maker;
    std::vector<OwnCopyMember*> after_first_put_back;  // the order of their rounds
  };
  const Case cases[] = {{"faite par Carol, Bob renvoie d'abord", &carol, {&bob, &carol}},
                        {"faite par Carol, Carol renvoie d'abord", &carol, {&carol, &bob}},
                        {"faite par Anne, Carol renvoie d'abord", &anne, {&carol, &bob}}};
  int n = 0;
  for (const Case& c : cases)
    for (const PutBackOrder& o : put_back_orders()) {
      if (o.changed_again) continue;
      SCOPED_TRACE(std::string(c.label) + ", " + o.label);
      const std::string k = std::to_string(n++);
      auto task = json::from_text<PmTask>(c.maker->ok("pm_create_task", R"({"new":{"title":"Tâche )" + k + R"("}})"));
      ASSERT_TRUE(task);
      const std::string id = task->id;
      for (int pass = 0; pass < 2; ++pass) everyone_syncs();
      const auto his = bob.back_up(dir_ / ("copie-de-bob-" + k + ".db"));
      const auto backup = back_up_server(dir_ / ("sauvegarde-" + k + ".db"));
      const std::string title = "Tâche renommée " + k;
      bob.ok("pm_update_task", R"({"id":")" + id + R"(","update":{"title":")" + title +
                                   R"(","deadline":"2027-05-10"},"actor":"bob"})");
      ASSERT_TRUE(bob.sync().synced) << bob.log_text();
      ASSERT_TRUE(carol.sync().synced) << carol.log_text();
      const std::string held = task_held(id);
      const std::string expected = title + "|2027-05-10\n";
      ASSERT_EQ(carol.rows(held), expected);
      put_back_server(backup);
      for (OwnCopyMember* m : c.after_first_put_back) ASSERT_TRUE(m->sync().synced) << m->username << m->log_text();
      ASSERT_EQ(rows_text(server_db_, held), expected);
      bob.put_back(his);
      put_back_server(backup);
      ASSERT_EQ(rows_text(server_db_, held), "Tâche " + k + "|-\n");
      rounds_in(o.order);

      everyone_reads(held, expected);
      everyone_reads(last_rename_of(id), title + "\n");
    }
}

// Anne makes a task, which everyone pulls, after Carol backed up her copy;
// the server is backed up with the task. Bob renames it and gives it a
// deadline, which Anne never pulls. Carol's copy is put back from her backup
// of before the task: her next pull brings the task whole, as Bob left it.
// Bob's copy is then put back from his backup of before his change, and the
// server to its backup: Carol's copy alone holds the title, its journal line
// and the deadline, and sends them again, whichever copy runs first. So it
// does with the deadline alone, of a task Bob did not rename.
TEST_F(RealServerOwnCopy, AChangeACopyPulledWithItsWholeRowGoesAgainAfterAPutBack) {
  everyone_joins();
  int n = 0;
  for (const bool renamed : {true, false})
    for (const PutBackOrder& o : put_back_orders()) {
      if (o.changed_again) continue;
      SCOPED_TRACE(std::string(renamed ? "renommée, " : "datée seulement, ") + o.label);
      const std::string k = std::to_string(n++);
      const auto hers = carol.back_up(dir_ / ("copie-de-carol-" + k + ".db"));
      auto task = json::from_text<PmTask>(anne.ok("pm_create_task", R"({"new":{"title":"Tâche )" + k + R"("}})"));
      ASSERT_TRUE(task);
      const std::string id = task->id;
      for (int pass = 0; pass < 2; ++pass) everyone_syncs();
      const auto his = bob.back_up(dir_ / ("copie-de-bob-" + k + ".db"));
      const auto backup = back_up_server(dir_ / ("sauvegarde-" + k + ".db"));
      const std::string title = (renamed ? "Tâche renommée " : "Tâche ") + k;
      bob.ok("pm_update_task", R"({"id":")" + id + R"(","update":{)" +
                                   (renamed ? R"("title":")" + title + R"(",)" : std::string()) +
                                   R"("deadline":"2027-05-10"},"actor":"bob"})");
      ASSERT_TRUE(bob.sync().synced) << bob.log_text();
      carol.put_back(hers);
      ASSERT_TRUE(carol.sync().synced) << carol.log_text();
      const std::string held = task_held(id);
      const std::string expected = title + "|2027-05-10\n";
      ASSERT_EQ(carol.rows(held), expected);
      bob.put_back(his);
      put_back_server(backup);
      ASSERT_EQ(rows_text(server_db_, held), "Tâche " + k + "|-\n");
      rounds_in(o.order);

      everyone_reads(held, expected);
      if (renamed)
        everyone_reads(last_rename_of(id), title + "\n");
    }
}

// Anne tags a page everyone holds (or renames it, sets its note or its
// icon, gives a task a deadline or a tag), and Bob and Carol pull it; she backs up her copy, then takes the
// tag off (or sets the field back), which only Carol pulls. Her copy is put
// back from the backup and the server to before the change: Anne's copy
// sends the tag on again, Bob's as he pulled it, while Carol's holds it off
// as the server does. Whichever copy runs first, the tag stays off: Carol's
// sends her pull of the removal, with its journal line and its time (as her
// journal held it, never the second of the server's stamp of the page,
// which the tagging shares), and the later « on » of the others lands
// behind it. A field no journal orders goes the same, by the time the
// server then keeps of Carol's change.
TEST_F(RealServerOwnCopy, ATagTakenOffAfterItsMakersCopyAndTheServerArePutBackStaysOff) {
  struct Subject {
    const char* label;
    // Sets the field to `text` ("1", "0": the tag on, off).
    void (*set)(OwnCopyMember& m, const std::string& page, const std::string& tag, const std::string& text);
    const char* held;   // the query of the page's field, its id after it
    const char* quote;  // around the text as the queries read it
    const char* first;  // the field's text before and after Anne's change
    const char* then;
    bool numbered;  // the texts take the page's number
    const char* last;  // the query of the field as the page's last event of it sets it, its id after it (or none)
    bool task = false;  // the field is a task's
  };
  everyone_joins();
  const auto tag = json::from_text<Tag>(anne.ok("create_tag", R"({"name":"Vert"})"));
  ASSERT_TRUE(tag);
  const auto type = make_type_with_a_note();
  ASSERT_TRUE(type);
  const Subject tag_subject = {
      "étiquette",
      [](OwnCopyMember& m, const std::string& page, const std::string& tag, const std::string& text) {
        m.ok("set_object_tags", R"({"objectId":")" + page + R"(","tagIds":[)" + (text == "1" ? "\"" + tag + "\"" : "") +
                                    R"(],"changedBy":")" + m.username + R"("})");
      },
      "SELECT CAST(COUNT(*) AS TEXT) FROM object_tags WHERE object_id = ", "", "0", "1", false,
      "SELECT CASE WHEN e.next_value IS NULL THEN '0' ELSE '1' END FROM object_events e\n"
      " WHERE e.event_kind = 'tag' AND e.object_id = "};
  const Subject subjects[] = {
      tag_subject,
      {"nom",
       [](OwnCopyMember& m, const std::string& page, const std::string&, const std::string& text) {
         rename(m, page, text);
       },
       "SELECT name FROM objects WHERE id = ", "", "Fiche ", "Renommée ", true,
       "SELECT json_extract(e.next_value, '$') FROM object_events e WHERE e.event_kind = 'name' AND e.object_id = "},
      {"note",
       [](OwnCopyMember& m, const std::string& page, const std::string&, const std::string& text) {
         m.ok("set_property_value", R"({"objectId":")" + page + R"(","propertyDefinitionId":"d-note","value":"\")" +
                                        text + R"(\"","changedBy":")" + m.username + R"("})");
       },
       "SELECT value FROM property_values WHERE object_id = ", "\"", "avant ", "après ", true,
       "SELECT e.next_value FROM object_events e WHERE e.event_kind = 'property'\n"
       "   AND e.property_definition_id = 'd-note' AND e.object_id = "},
      {"icône",
       [](OwnCopyMember& m, const std::string& page, const std::string&, const std::string& text) {
         m.ok("update_object", R"({"id":")" + page + R"(","update":{"icon":")" + text + R"("},"changedBy":")" +
                                   m.username + R"("})");
       },
       "SELECT COALESCE(icon, '-') FROM objects WHERE id = ", "", "🌲", "🌵", false, nullptr},
      {"échéance",
       [](OwnCopyMember& m, const std::string& task, const std::string&, const std::string& text) {
         m.ok("pm_update_task", R"({"id":")" + task + R"(","update":{"deadline":")" + text + R"("},"actor":")" +
                                    m.username + R"("})");
       },
       "SELECT COALESCE(deadline, '-') FROM task_details WHERE object_id = ", "", "2027-05-10", "2027-05-22", false,
       nullptr, true},
      {"étiquette d'une tâche", tag_subject.set, tag_subject.held, "", "0", "1", false, tag_subject.last, true},
  };
  int n = 0;
  for (const Subject& subject : subjects)
    for (const PutBackOrder& c : put_back_orders()) {
      if (c.changed_again) continue;
      SCOPED_TRACE(std::string(subject.label) + ", " + c.label);
      const std::string k = std::to_string(n++);
      const std::string first = subject.first + (subject.numbered ? k : "");
      const std::string then = subject.then + (subject.numbered ? k : "");
      std::string page;
      if (subject.task) {
        auto made = json::from_text<PmTask>(anne.ok("pm_create_task", R"({"new":{"title":"Tâche )" + k + R"("}})"));
        ASSERT_TRUE(made);
        page = made->id;
      } else {
        auto made = json::from_text<Object>(anne.ok("create_object", R"({"object":{"object_type_id":")" + type->id +
                                                                          R"(","name":"Fiche )" + k + R"(","placement":{}}})"));
        ASSERT_TRUE(made);
        page = made->id;
      }
      const std::string held = std::string(subject.held) + "'" + page + "'";
      auto read = [&](const std::string& text) { return subject.quote + text + subject.quote + "\n"; };
      auto set = [&](const std::string& text) {
        subject.set(anne, page, tag->id, text);
        ASSERT_TRUE(anne.sync().synced) << anne.log_text();
      };
      if (anne.rows(held) != read(first)) set(first);
      for (int pass = 0; pass < 2; ++pass) everyone_syncs();
      const auto backup = back_up_server(dir_ / ("sauvegarde-" + k + ".db"));
      set(then);
      for (OwnCopyMember* m : {&bob, &carol}) ASSERT_TRUE(m->sync().synced) << m->username << m->log_text();
      const auto hers = anne.back_up(dir_ / ("copie-d-anne-" + k + ".db"));
      set(first);
      ASSERT_TRUE(carol.sync().synced) << carol.log_text();
      ASSERT_EQ(carol.rows(held), read(first));
      ASSERT_EQ(bob.rows(held), read(then));
      anne.put_back(hers);
      put_back_server(backup);
      ASSERT_EQ(rows_text(server_db_, held), read(first));
      rounds_in(c.order);

      everyone_reads(held, read(first));
      if (subject.last)
        everyone_reads(std::string(subject.last) + "'" + page +
                           "' AND e.is_baseline = 0 ORDER BY e.changed_at_ms DESC, e.ordinal DESC, e.id DESC LIMIT 1",
                       read(first));
    }
}

// Bob tags a page everyone holds while his copy is away; Carol deletes the
// tag meanwhile and sends it, then goes away herself. Bob's round sends his
// tagging, which the server journals but cannot write (it lacks the tag),
// and pulls the deletion, which takes the link off his copy with the tag.
// The server is then put back to before both: the tag is there again, and
// with Carol away nobody deletes it again. Bob's tagging is the last thing
// anyone did of the link, and every journal says so once his copy sent it
// again: the link is on the server and on every copy that runs.
TEST_F(RealServerOwnCopy, ATagPutOnAsItsDeletionLandedIsOnOnceAPutBackLosesTheDeletion) {
  everyone_joins();
  const std::string page = create_page(anne, "Recettes");
  const auto tag = json::from_text<Tag>(anne.ok("create_tag", R"({"name":"Vert"})"));
  ASSERT_TRUE(tag);
  for (int pass = 0; pass < 2; ++pass) everyone_syncs();
  const auto backup = back_up_server();
  bob.ok("attach_tag", R"({"objectId":")" + page + R"(","tagId":")" + tag->id + R"(","changedBy":"bob"})");
  carol.ok("delete_tag", R"({"id":")" + tag->id + R"(","changedBy":"carol"})");
  ASSERT_TRUE(carol.sync().synced) << carol.log_text();
  ASSERT_TRUE(bob.sync().synced) << bob.log_text();
  const std::string held = "SELECT tag_id FROM object_tags WHERE object_id = '" + page + "'";
  ASSERT_EQ(bob.rows(held), "");
  put_back_server(backup);
  for (int pass = 0; pass < 3; ++pass)
    for (OwnCopyMember* m : {&bob, &anne}) EXPECT_TRUE(m->sync().synced) << m->username << m->log_text();

  ASSERT_EQ(rows_text(server_db_, "SELECT name FROM tags WHERE id = '" + tag->id + "'"), "Vert\n");
  EXPECT_EQ(rows_text(server_db_, held), tag->id + "\n");
  for (OwnCopyMember* m : {&anne, &bob}) {
    EXPECT_EQ(m->rows(held), tag->id + "\n") << m->username;
    EXPECT_EQ(whole_journal(m->file()), whole_journal(server_db_)) << m->username;
    EXPECT_EQ(m->rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n") << m->username;
  }
}

// A tag everyone held is deleted by Anne, and her copy is then put back
// from her backup, which still holds it: taken while her making of it
// waited to be sent, or taken after she first pulled it, on a page Bob
// tagged with it, at a revision the server lost since (put back to its
// backup, which held it, before she deleted it). Her copy sends again what
// the server lacks: never the tag, whose deletion the server's journal
// shows after everything her backup held of it. It stays deleted on the
// server and leaves every copy.
TEST_F(RealServerOwnCopy, ATagDeletedAfterAPutBackCopyLastHeldItStaysDeleted) {
  struct Case {
    const char* label;
    bool made_by_anne;     // else Bob makes it and Anne first pulls it after the server's backup
    bool server_put_back;  // to its backup, between Anne's backup and her deletion
  };
  everyone_joins();
  const Case cases[] = {{"faite par Anne, sauvegardée avant son envoi", true, false},
                        {"posée par Bob, tirée par Anne d'une révision que le serveur a perdue", false, true}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = "Vert " + std::to_string(n);
    OwnCopyMember& maker = c.made_by_anne ? anne : bob;
    const auto tag = json::from_text<Tag>(maker.ok("create_tag", R"({"name":")" + name + R"("})"));
    ASSERT_TRUE(tag);
    std::filesystem::path hers;
    std::optional<std::filesystem::path> backup;
    if (c.made_by_anne) {
      hers = anne.back_up(dir_ / ("copie-d-anne-" + std::to_string(n++) + ".db"));
      everyone_syncs();
    } else {
      const std::string page = create_page(bob, "Étiquetée " + std::to_string(n));
      bob.ok("set_object_tags",
             R"({"objectId":")" + page + R"(","tagIds":[")" + tag->id + R"("],"changedBy":"bob"})");
      ASSERT_TRUE(bob.sync().synced) << bob.log_text();
      backup = back_up_server(dir_ / ("sauvegarde-" + std::to_string(n) + ".db"));
      rename(bob, create_page(bob, "Après la sauvegarde"), "Après la sauvegarde, renommée");
      ASSERT_TRUE(bob.sync().synced) << bob.log_text();
      ASSERT_TRUE(anne.sync().synced) << anne.log_text();
      hers = anne.back_up(dir_ / ("copie-d-anne-" + std::to_string(n++) + ".db"));
    }
    if (c.server_put_back) put_back_server(*backup);
    everyone_syncs();
    const std::string held = "SELECT name FROM tags WHERE id = '" + tag->id + "'";
    ASSERT_EQ(rows_text(server_db_, held), name + "\n");
    anne.ok("delete_tag", R"({"id":")" + tag->id + R"(","changedBy":"anne"})");
    everyone_syncs();
    ASSERT_EQ(rows_text(server_db_, held), "");
    anne.put_back(hers);
    ASSERT_EQ(anne.rows(held), name + "\n");
    for (int pass = 0; pass < 3; ++pass) everyone_syncs();

    EXPECT_EQ(rows_text(server_db_, held), "");
    for (OwnCopyMember* m : {&anne, &bob, &carol}) {
      EXPECT_EQ(m->rows(held), "") << m->username;
      EXPECT_EQ(m->rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n") << m->username;
    }
  }
}

// Anne deletes a tag everyone holds (alone, or on a page of Bob's) and
// sends it; the server is put back to a backup from before, and her round
// sends the deletion again: before any other, after Carol's took the tag
// back from the server, or after Carol also tagged a page of hers with it.
// The server is then put back once more, to the same backup or to one taken
// after the first put-back, before Anne's second push (before Carol's round
// or after it): the tag ends deleted, no page holds it, on the server and
// on every copy, whichever copy runs first.
TEST_F(RealServerOwnCopy, ATagDeletionSentAgainAfterAPutBackHoldsAfterASecondPutBack) {
  enum class Before { Nobody, CarolPulls, CarolTags };  // Anne's round after the first put-back
  enum class Second { Same, AfterThePutBack, AfterCarolsRound };  // the backup of the second put-back
  struct Case {
    const char* label;
    bool on_a_page;
    Before before;
    Second second;
    std::vector<OwnCopyMember*> order;  // of the rounds after the second put-back
  };
  everyone_joins();
  const Case cases[] = {
      {"seule, même sauvegarde, Carol d'abord", false, Before::Nobody, Second::Same, {&carol, &anne, &bob}},
      {"seule, Carol tire avant, même sauvegarde", false, Before::CarolPulls, Second::Same, {&anne, &bob, &carol}},
      {"seule, Carol tire avant, sauvegarde d'après", false, Before::CarolPulls, Second::AfterCarolsRound,
       {&carol, &bob, &anne}},
      {"sur une page, Carol tire avant, même sauvegarde", true, Before::CarolPulls, Second::Same,
       {&bob, &carol, &anne}},
      {"sur une page, seconde sauvegarde", true, Before::Nobody, Second::AfterThePutBack, {&carol, &anne, &bob}},
      {"Carol la pose avant, même sauvegarde", false, Before::CarolTags, Second::Same, {&carol, &anne, &bob}},
      {"sur une page, Carol la pose avant, sauvegarde d'après", true, Before::CarolTags, Second::AfterCarolsRound,
       {&carol, &bob, &anne}},
      {"sur une page, Carol la pose avant, seconde sauvegarde", true, Before::CarolTags, Second::AfterThePutBack,
       {&anne, &bob, &carol}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string k = std::to_string(n++);
    const auto tag = json::from_text<Tag>(anne.ok("create_tag", R"({"name":"Bleu )" + k + R"("})"));
    ASSERT_TRUE(tag);
    auto tag_page = [&](OwnCopyMember& m) {
      const std::string page = create_page(m, "Étiquetée par " + m.username + " " + k);
      m.ok("set_object_tags", R"({"objectId":")" + page + R"(","tagIds":[")" + tag->id + R"("],"changedBy":")" +
                                  m.username + R"("})");
    };
    if (c.on_a_page) tag_page(bob);
    for (int pass = 0; pass < 2; ++pass) everyone_syncs();
    const auto backup = back_up_server(dir_ / ("sauvegarde-" + k + ".db"));
    const std::string held = "SELECT name FROM tags WHERE id = '" + tag->id +
                             "' UNION ALL SELECT object_id FROM object_tags WHERE tag_id = '" + tag->id + "'";
    anne.ok("delete_tag", R"({"id":")" + tag->id + R"(","changedBy":"anne"})");
    everyone_syncs();
    ASSERT_EQ(rows_text(server_db_, held), "");

    put_back_server(backup);
    std::filesystem::path second = backup;
    if (c.second == Second::AfterThePutBack) second = back_up_server(dir_ / ("seconde-" + k + ".db"));
    if (c.before != Before::Nobody) {
      ASSERT_TRUE(carol.sync().synced) << carol.log_text();
      if (c.before == Before::CarolTags) {
        tag_page(carol);
        ASSERT_TRUE(carol.sync().synced) << carol.log_text();
      }
    }
    if (c.second == Second::AfterCarolsRound) second = back_up_server(dir_ / ("seconde-" + k + ".db"));
    ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    ASSERT_EQ(rows_text(server_db_, held), "");
    everyone_syncs();
    put_back_server(second);
    ASSERT_NE(rows_text(server_db_, held), "");
    rounds_in(c.order);

    everyone_reads(held, "");
  }
}

// Bob puts a tag on a page, backs up his copy, deletes the tag and sends
// that; Anne, who has not pulled it, takes the tag off the page and sends
// that too. Bob's copy is then put back from his backup (the tag on the
// page, and his pull of the server then brings back his deletion's line),
// and the server to a backup from before both. Anne's taking off is the last
// thing anyone did of the link: whichever round comes first, the link ends
// off on the server and on every copy, and every journal's last line of it
// says so, though Bob's copy sends the link again with the time of his
// putting it on.
TEST_F(RealServerOwnCopy, ALinkTakenOffAfterItsTagsDeletionStaysOffWhenTheDeletersCopyAndTheServerArePutBack) {
  everyone_joins();
  int n = 0;
  for (const PutBackOrder& c : put_back_orders()) {
    if (c.changed_again) continue;
    SCOPED_TRACE(c.label);
    const std::string k = std::to_string(n++);
    const auto tag = json::from_text<Tag>(bob.ok("create_tag", R"({"name":"Vert )" + k + R"("})"));
    ASSERT_TRUE(tag);
    const std::string page = create_page(bob, "Étiquetée " + k);
    bob.ok("set_object_tags",
           R"({"objectId":")" + page + R"(","tagIds":[")" + tag->id + R"("],"changedBy":"bob"})");
    for (int pass = 0; pass < 2; ++pass) everyone_syncs();
    const auto backup = back_up_server(dir_ / ("sauvegarde-" + k + ".db"));
    const auto his = bob.back_up(dir_ / ("copie-de-bob-" + k + ".db"));
    next_second();
    bob.ok("delete_tag", R"({"id":")" + tag->id + R"(","changedBy":"bob"})");
    ASSERT_TRUE(bob.sync().synced) << bob.log_text();
    next_second();
    anne.ok("set_object_tags", R"({"objectId":")" + page + R"(","tagIds":[],"changedBy":"anne"})");
    ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    bob.put_back(his);
    ASSERT_TRUE(bob.sync().synced) << bob.log_text();
    put_back_server(backup);
    rounds_in(c.order);

    const std::string held = "SELECT CAST(COUNT(*) AS TEXT) FROM object_tags WHERE object_id = '" + page + "'";
    everyone_reads(held, "0\n");
    everyone_reads("SELECT CASE WHEN e.next_value IS NULL THEN 'off' ELSE 'on' END FROM object_events e\n"
                   " WHERE e.event_kind IN ('tag', 'erasure') AND e.element_id = '" + tag->id +
                       "' AND e.property_definition_id IS NULL AND e.is_baseline = 0 AND e.object_id = '" + page +
                       "' ORDER BY e.changed_at_ms DESC, e.ordinal DESC, e.id DESC LIMIT 1",
                   "off\n");
  }
}

// Carol makes a task, which everyone pulls, and Bob backs up his copy; the
// server is backed up before the task or after it. Bob deletes the task for
// good, which Anne and Carol pull. Bob's copy is then put back from his
// backup, which holds the task alive and knows nothing of his deletion, and
// the server to its backup. The deletion is the last thing anyone did of
// the task: whichever round comes first, it comes back neither on the
// server nor on any copy, its journal included.
TEST_F(RealServerOwnCopy, ATaskDeletedAfterItsDeletersCopyWasBackedUpStaysDeletedOnceItAndTheServerArePutBack) {
  struct Case {
    const char* label;
    bool server_backed_up_first;  // before Carol makes the task
    std::vector<OwnCopyMember*> order;  // of the rounds after the put-backs
  };
  everyone_joins();
  const Case cases[] = {{"sauvegarde avec la tâche, Anne d'abord", false, {&anne, &bob, &carol}},
                        {"sauvegarde avec la tâche, Bob d'abord", false, {&bob, &carol, &anne}},
                        {"sauvegarde avec la tâche, Carol d'abord", false, {&carol, &anne, &bob}},
                        {"sauvegarde sans la tâche, Bob d'abord", true, {&bob, &carol, &anne}},
                        {"sauvegarde sans la tâche, Carol d'abord", true, {&carol, &bob, &anne}}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string k = std::to_string(n++);
    const auto backup_path = dir_ / ("sauvegarde-" + k + ".db");
    std::optional<std::filesystem::path> backup;
    if (c.server_backed_up_first) backup = back_up_server(backup_path);
    auto task = json::from_text<PmTask>(carol.ok("pm_create_task", R"({"new":{"title":"Tâche )" + k + R"("}})"));
    ASSERT_TRUE(task);
    const std::string id = task->id;
    for (int pass = 0; pass < 2; ++pass) everyone_syncs();
    const auto his = bob.back_up(dir_ / ("copie-de-bob-" + k + ".db"));
    if (!backup) backup = back_up_server(backup_path);
    bob.ok("pm_delete_task", R"({"id":")" + id + "\"}");
    everyone_syncs();
    // Its row, its facet and its journal.
    const std::string rows = "SELECT CAST(COUNT(*) AS TEXT) FROM objects WHERE id = '" + id +
                             "' UNION ALL SELECT CAST(COUNT(*) AS TEXT) FROM task_details WHERE object_id = '" + id +
                             "' UNION ALL SELECT CAST(COUNT(*) AS TEXT) FROM object_events WHERE object_id = '" + id +
                             "'";
    ASSERT_EQ(carol.rows(rows), "0\n0\n0\n");
    bob.put_back(his);
    put_back_server(*backup);
    ASSERT_EQ(bob.rows(rows).substr(0, 4), "1\n1\n");
    ASSERT_EQ(rows_text(server_db_, rows).substr(0, 4), c.server_backed_up_first ? "0\n0\n" : "1\n1\n");
    rounds_in(c.order);

    everyone_reads(rows, "0\n0\n0\n");
  }
}

// Carol makes a task that every copy pulls; the server is put back to a
// backup of before it, and Bob's window types in the task's description
// before any copy finds the server put back: the text makes the server an
// empty page under the task's id. The copies holding the task then find the
// server put back and send it again whole, as they send a row the server
// lacks, and the push takes the empty page over: the task and its facet
// come back to every copy, the text with them.
TEST_F(RealServerOwnCopy, ATaskAServerPutBackLostComesBackOverTheEmptyPageItsTextMadeThere) {
  everyone_joins();
  const auto backup = back_up_server();
  auto task = json::from_text<PmTask>(carol.ok("pm_create_task", R"({"new":{"title":"Tâche décrite"}})"));
  ASSERT_TRUE(task);
  for (int pass = 0; pass < 2; ++pass) everyone_syncs();
  put_back_server(backup);
  // One Yjs string item "x" of client 7 in the root "t".
  const std::string text("\x01\x01\x07\x00\x04\x01\x01t\x01x\x00", 11);
  ASSERT_EQ(testing::send_content_update(server_->port(), ws_, task->id, bob.entry.auth_token.value(), text),
            std::nullopt);
  ASSERT_EQ(rows_text(server_db_, "SELECT object_type_id || ' ' || name FROM objects WHERE id = '" + task->id + "'"),
            "page \n");
  for (int pass = 0; pass < 2; ++pass) everyone_syncs();
  const std::string held = "SELECT o.object_type_id || ' ' || o.name || ' ' || COUNT(t.object_id) FROM objects o "
                           "LEFT JOIN task_details t ON t.object_id = o.id WHERE o.id = '" + task->id + "'";
  EXPECT_EQ(rows_text(server_db_, held), "task Tâche décrite 1\n");
  everyone_reads(held, "task Tâche décrite 1\n");
  EXPECT_NE(rows_text(server_db_, "SELECT CAST(COUNT(*) AS TEXT) FROM object_content_updates WHERE object_id = '" + task->id + "'"),
            "0\n");
}

// A page made by Anne or by Bob reaches every copy, its name's baseline
// with it, then Bob moves it to the trash. His copy is put back to a backup
// from before the page, and the server to one from before it too: no copy
// that sends again holds it, and the copies that pulled its trash row let
// it go. Its baseline goes with it, whoever wrote it: kept, it would go to
// a server that skips it while it lacks the page, and the copies' journals
// would never be the server's. A page the server lost that Bob's copy
// still holds in its trash comes back in everyone's trash, with its journal
// everywhere.
TEST_F(RealServerOwnCopy, TheBaselineOfAPageNoCopyHoldsAfterThePutBacksGoesWithIt) {
  struct Case {
    const char* label;
    OwnCopyMember* maker;
    bool trashers_copy_put_back;
  };
  everyone_joins();
  const Case cases[] = {{"faite par Bob", &bob, true},
                        {"faite par Anne", &anne, true},
                        {"la copie de Bob la garde", &anne, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string k = std::to_string(n++);
    const auto server_backup = back_up_server(dir_ / ("serveur-" + k + ".db"));
    const auto his = bob.back_up(dir_ / ("copie-de-bob-" + k + ".db"));
    const std::string page = create_page(*c.maker, "Page " + k);
    for (int pass = 0; pass < 2; ++pass) everyone_syncs();
    const std::string baseline = "SELECT CAST(COUNT(*) AS TEXT) FROM object_events WHERE object_id = '" + page +
                                 "' AND is_baseline = 1 AND event_kind = 'name'";
    ASSERT_EQ(carol.rows(baseline), "1\n");
    bob.ok("delete_object", R"({"id":")" + page + R"(","deletedBy":"bob"})");
    for (int pass = 0; pass < 2; ++pass) everyone_syncs();
    if (c.trashers_copy_put_back) bob.put_back(his);
    put_back_server(server_backup);
    rounds_in({&anne, &carol, &bob});

    const std::string held = "SELECT CAST(COUNT(*) AS TEXT) FROM trash WHERE original_entry_id = '" + page + "'";
    EXPECT_EQ(rows_text(server_db_, held), c.trashers_copy_put_back ? "0\n" : "1\n");
    EXPECT_EQ(rows_text(server_db_, baseline), c.trashers_copy_put_back ? "0\n" : "1\n");
    everyone_agrees_with_the_server();
  }
}

// Anne gives a field no journal orders (a page's icon, a task's deadline)
// another value than everyone held, which Bob and Carol pull; Carol changes
// it (another icon, the deadline cleared) in the same second, and Anne
// pulls that while Bob runs no round. Carol's copy is put back from her
// backup and the server to before both changes: Bob's copy sends the older
// value again, Anne's the later one. Each goes with the time the server kept of the change it
// pulled, never the second of the row's stamp, which both share (and a
// task's facet never moves): the later change stands, whichever copy runs
// first.
TEST_F(RealServerOwnCopy, AFieldNoJournalOrdersKeepsItsLaterChangeWhenCopiesThatPulledBothSendThemAgain) {
  struct Subject {
    const char* label;
    std::string (*make)(OwnCopyMember& m, const std::string& name);
    void (*change)(OwnCopyMember& m, const std::string& id, const char* value);  // null: cleared
    const char* held;  // the query of the field, the id after it
    const char* before;  // as the server's backup holds it
    const char* first;
    const char* later;  // as the query reads it
  };
  everyone_joins();
  const Subject subjects[] = {
      {"icône", [](OwnCopyMember& m, const std::string& name) { return create_page(m, name); },
       [](OwnCopyMember& m, const std::string& id, const char* icon) {
         m.ok("update_object", R"({"id":")" + id + R"(","update":{"icon":")" + icon + R"("}})");
       },
       "SELECT COALESCE(icon, '-') FROM objects WHERE id = ", "🌱", "🌲", "🌵"},
      {"échéance",
       [](OwnCopyMember& m, const std::string& name) {
         auto task = json::from_text<PmTask>(m.ok("pm_create_task", R"({"new":{"title":")" + name + R"("}})"));
         EXPECT_TRUE(task);
         return task ? task->id : std::string();
       },
       [](OwnCopyMember& m, const std::string& id, const char* deadline) {
         m.ok("pm_update_task", R"({"id":")" + id + R"(","update":{"deadline":)" +
                                    (deadline ? "\"" + std::string(deadline) + "\"" : std::string("null")) +
                                    R"(},"actor":")" + m.username + "\"}");
       },
       "SELECT COALESCE(deadline, '-') FROM task_details WHERE object_id = ", "2027-05-10", "2027-05-22", nullptr},
  };
  const std::vector<std::pair<const char*, std::vector<OwnCopyMember*>>> orders = {
      {"Anne d'abord", {&anne, &bob, &carol}},
      {"Bob d'abord", {&bob, &carol, &anne}},
      {"Carol d'abord", {&carol, &anne, &bob}}};
  int n = 0;
  for (const Subject& subject : subjects)
    for (const auto& [label, order] : orders) {
      SCOPED_TRACE(std::string(subject.label) + ", " + label);
      const std::string k = std::to_string(n++);
      const std::string id = subject.make(anne, "Champ " + k);
      subject.change(anne, id, subject.before);
      for (int pass = 0; pass < 2; ++pass) everyone_syncs();
      const auto backup = back_up_server(dir_ / ("sauvegarde-" + k + ".db"));
      const auto hers = carol.back_up(dir_ / ("copie-de-carol-" + k + ".db"));
      const std::string held = std::string(subject.held) + "'" + id + "'";
      const std::string later = std::string(subject.later ? subject.later : "-") + "\n";
      subject.change(anne, id, subject.first);
      ASSERT_TRUE(anne.sync().synced) << anne.log_text();
      for (OwnCopyMember* m : {&bob, &carol}) ASSERT_TRUE(m->sync().synced) << m->username << m->log_text();
      ASSERT_EQ(bob.rows(held), std::string(subject.first) + "\n");
      subject.change(carol, id, subject.later);
      ASSERT_TRUE(carol.sync().synced) << carol.log_text();
      ASSERT_TRUE(anne.sync().synced) << anne.log_text();
      ASSERT_EQ(anne.rows(held), later);
      carol.put_back(hers);
      put_back_server(backup);
      ASSERT_EQ(rows_text(server_db_, held), std::string(subject.before) + "\n");
      rounds_in(order);

      everyone_reads(held, later);
    }
}

// Carol gives a page an icon; Anne renames it a second later and sends it,
// and Bob gives it another icon a second after that, unsent. The reply to
// Carol's push is lost: within the pause her round only pulls, and takes
// Anne's stamp of the page while her icon waits; her next round has the
// push acknowledged. The server is then put back to before all three. The
// stamp Carol pulled is no change of hers: sent again, it never holds off
// Bob's later one, and every copy ends with the server's « modifié le /
// par », Bob's, whichever copy runs first.
TEST_F(RealServerOwnCopy, AStampACopyPulledWhileItsChangeWaitedLeavesALaterChangeAfterAPutBack) {
  const std::vector<std::pair<const char*, std::vector<OwnCopyMember*>>> orders = {
      {"Carol d'abord", {&carol, &anne, &bob}},
      {"Anne d'abord", {&anne, &carol, &bob}},
      {"Bob d'abord", {&bob, &carol, &anne}}};
  everyone_joins();
  int n = 0;
  for (const auto& [label, order] : orders) {
    SCOPED_TRACE(label);
    const std::string k = std::to_string(n++);
    const std::string page = create_page(anne, "Plan " + k);
    for (int pass = 0; pass < 2; ++pass) everyone_syncs();
    const auto backup = back_up_server(dir_ / ("sauvegarde-" + k + ".db"));
    carol.ok("update_object", R"({"id":")" + page + R"(","update":{"icon":"🌲"}})");
    next_second();
    rename(anne, page, "Plan d'Anne " + k);
    ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    next_second();
    bob.ok("update_object", R"({"id":")" + page + R"(","update":{"icon":"🌵"}})");
    const std::string his =
        bob.rows("SELECT CAST(updated_at AS TEXT) FROM objects WHERE id = '" + page + "'");
    next_second();
    proxy_->choose([](const std::string& method, const std::string& target) {
      using ombrel::testing::FaultProxy;
      return method == "POST" && target.find("/push") != std::string::npos
                 ? FaultProxy::Rule{FaultProxy::Fault::DropReply}
                 : FaultProxy::Rule{};
    });
    EXPECT_FALSE(carol.sync().synced);
    proxy_->forward_all();
    EXPECT_FALSE(carol.sync().synced);
    std::this_thread::sleep_for(remote::kFirstPushPause + std::chrono::milliseconds(150));
    ASSERT_TRUE(carol.sync().synced) << carol.log_text();
    const std::string stamp =
        "SELECT updated_at || '|' || COALESCE(updated_by, '-') FROM objects WHERE id = '" + page + "'";
    put_back_server(backup);
    rounds_in(order);

    const std::string held =
        "SELECT name || '|' || COALESCE(icon, '-') FROM objects WHERE id = '" + page + "'";
    everyone_reads(held, "Plan d'Anne " + k + "|🌵\n");
    const std::string bobs = rows_text(server_db_, "SELECT profile_id FROM members WHERE username = 'bob'");
    everyone_reads(stamp, his.substr(0, his.size() - 1) + "|" + bobs);
  }
}

// Bob gives a page Anne made an icon, which Anne pulls; the server is
// backed up then. Anne renames the page and sends it, and the server is put
// back to that backup: her round sends the rename again, and still knows
// the icon came from the server. The server is then put back to before the
// icon, and Carol renames the page a second later: Anne's next round sends
// the icon again rather than take the page back without it. Put back to the
// same backup once more, the server gets the icon again and keeps it,
// whichever copy runs first, on every copy.
TEST_F(RealServerOwnCopy, AFieldAPullTookBackWithALaterStampLeavesTheChangeTheServerLost) {
  everyone_joins();
  int n = 0;
  for (const PutBackOrder& c : put_back_orders()) {
    if (c.changed_again) continue;
    SCOPED_TRACE(c.label);
    const std::string name = "Carnet de Carol " + std::to_string(n);
    const std::string k = std::to_string(n++);
    const std::string page = create_page(anne, "Carnet " + k);
    for (int pass = 0; pass < 2; ++pass) everyone_syncs();
    const auto before = back_up_server(dir_ / ("sauvegarde-" + k + ".db"));
    const std::string icon = "SELECT COALESCE(icon, '-') FROM objects WHERE id = '" + page + "'";
    bob.ok("update_object", R"({"id":")" + page + R"(","update":{"icon":"🦉"}})");
    ASSERT_TRUE(bob.sync().synced) << bob.log_text();
    ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    ASSERT_EQ(anne.rows(icon), "🦉\n");
    const auto with_icon = back_up_server(dir_ / ("sauvegarde-icone-" + k + ".db"));
    rename(anne, page, "Carnet d'Anne " + k);
    ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    put_back_server(with_icon);
    for (int pass = 0; pass < 2; ++pass) ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    put_back_server(before);
    next_second();
    rename(carol, page, name);
    ASSERT_TRUE(carol.sync().synced) << carol.log_text();
    for (int pass = 0; pass < 2; ++pass) ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    ASSERT_EQ(anne.rows(icon), "🦉\n");
    put_back_server(before);
    rounds_in(c.order);

    everyone_reads("SELECT name || '|' || COALESCE(icon, '-') FROM objects WHERE id = '" + page + "'",
                   name + "|🦉\n");
  }
}

// Bob gives a page Anne made an icon, which Anne pulls; the server is
// backed up then. Anne renames the page and sends it, and the server is put
// back to that backup: her round sends the rename again, the icon not being
// hers to send. Bob's copy is then put back to before the icon, and the
// server to before it too: Anne's copy alone holds the icon, which it
// pulled, and sends it again, whichever copy runs first.
TEST_F(RealServerOwnCopy, AFieldPulledIntoARowAPutBackSendsAgainStaysHeldForTheNextPutBack) {
  everyone_joins();
  int n = 0;
  for (const PutBackOrder& c : put_back_orders()) {
    if (c.changed_again) continue;
    SCOPED_TRACE(c.label);
    const std::string k = std::to_string(n++);
    const std::string page = create_page(anne, "Cahier " + k);
    for (int pass = 0; pass < 2; ++pass) everyone_syncs();
    const auto before = back_up_server(dir_ / ("sauvegarde-" + k + ".db"));
    const auto his = bob.back_up(dir_ / ("copie-de-bob-" + k + ".db"));
    bob.ok("update_object", R"({"id":")" + page + R"(","update":{"icon":"🦉"}})");
    ASSERT_TRUE(bob.sync().synced) << bob.log_text();
    ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    const auto with_icon = back_up_server(dir_ / ("sauvegarde-icone-" + k + ".db"));
    const std::string name = "Cahier d'Anne " + k;
    rename(anne, page, name);
    ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    put_back_server(with_icon);
    for (int pass = 0; pass < 2; ++pass) ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    const std::string held = "SELECT name || '|' || COALESCE(icon, '-') FROM objects WHERE id = '" + page + "'";
    ASSERT_EQ(rows_text(server_db_, held), name + "|🦉\n");
    bob.put_back(his);
    put_back_server(before);
    rounds_in(c.order);

    everyone_reads(held, name + "|🦉\n");
  }
}

// Bob renames his page, or gives it a note, and sends it; his copy is
// backed up then. The server is put back to before the change, his round
// sends it again, and he changes the field once more and sends that. His
// copy is put back from his backup: it holds the first name or note, which
// the server lost, and queues it again, while its pull brings his later
// change's journal line (his pushes go nowhere meanwhile). The server is
// put back once more, to a backup with the later one, and his copy finds it
// so: the line of his later change goes again beside the older name or
// note. The later one stays, on the server and on every copy, and every
// journal ends on it. So does the later note where his copy notes nothing
// of what it changes (a program from before those notes): it sends all of
// the card's values again, without the times of their changes.
TEST_F(RealServerOwnCopy, AnOlderNameOrNoteAPutBackCopySendsBesideItsLaterChangesLineLeavesTheLaterOne) {
  struct Field {
    const char* label;
    void (*change)(OwnCopyMember& m, const std::string& page, const std::string& text);
    const char* held;   // the query of the field, the page's id after it
    const char* last;   // the query of the field as the page's last line of it sets it, its id after it
    const char* quote;  // around the text as the queries read it
  };
  const Field fields[] = {
      {"nom", [](OwnCopyMember& m, const std::string& page, const std::string& text) { rename(m, page, text); },
       "SELECT name FROM objects WHERE id = ",
       "SELECT json_extract(next_value, '$') FROM object_events WHERE event_kind = 'name' AND object_id = ", ""},
      {"note",
       [](OwnCopyMember& m, const std::string& page, const std::string& text) {
         m.ok("set_property_value", R"({"objectId":")" + page + R"(","propertyDefinitionId":"d-note","value":"\")" +
                                        text + R"(\"","changedBy":")" + m.username + R"("})");
       },
       "SELECT value FROM property_values WHERE property_definition_id = 'd-note' AND object_id = ",
       "SELECT next_value FROM object_events WHERE event_kind = 'property' AND property_definition_id = 'd-note'\n"
       "   AND object_id = ",
       "\""},
  };
  everyone_joins();
  const auto type = make_type_with_a_note();
  ASSERT_TRUE(type);
  everyone_syncs();
  int n = 0;
  for (const bool notes : {true, false})
  for (const Field& field : fields) {
    // A copy that notes nothing sends no row the server changed since; all
    // of an object's values, whole and without times, go.
    if (!notes && std::string_view(field.label) == "nom") continue;
    SCOPED_TRACE(std::string(field.label) + (notes ? "" : ", copie qui ne note pas ses champs"));
    if (!notes) bob.notes_nothing();
    const std::string k = std::to_string(n++);
    const std::string page = create_of_type(bob, type->id, "Fiche " + k);
    ASSERT_FALSE(page.empty());
    const std::string held = std::string(field.held) + "'" + page + "'";
    const std::string last = std::string(field.last) + "'" + page +
                             "' AND is_baseline = 0 ORDER BY changed_at_ms DESC, ordinal DESC, id DESC LIMIT 1";
    auto read = [&](const std::string& text) { return field.quote + text + field.quote + "\n"; };
    everyone_syncs();
    const auto before = back_up_server(dir_ / ("sauvegarde-avant-" + k + ".db"));
    field.change(bob, page, "un " + k);
    ASSERT_TRUE(bob.sync().synced) << bob.log_text();
    const auto his = bob.back_up(dir_ / ("copie-de-bob-" + k + ".db"));
    put_back_server(before);
    ASSERT_TRUE(bob.sync().synced) << bob.log_text();
    ASSERT_EQ(rows_text(server_db_, held), read("un " + k));
    next_second();
    field.change(bob, page, "deux " + k);
    ASSERT_TRUE(bob.sync().synced) << bob.log_text();
    everyone_syncs();
    ASSERT_EQ(rows_text(server_db_, held), read("deux " + k));

    bob.put_back(his);
    if (!notes) bob.notes_nothing();
    pushes_go_nowhere(bob);
    bob.sync();
    ASSERT_EQ(bob.rows(held), read("un " + k));
    ASSERT_EQ(bob.rows(last), read("deux " + k));
    const auto later = back_up_server(dir_ / ("sauvegarde-apres-" + k + ".db"));
    create_page(anne, "Plan " + k);
    ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    bob.sync();
    put_back_server(later);
    bob.sync();
    proxy_->forward_all();
    remote::forget_push_pause(ws_);
    rounds_in({&bob, &anne, &carol});

    everyone_reads(held, read("deux " + k));
    everyone_reads(last, read("deux " + k));
  }
}

// Bob renames a page and gives a note of more than a push body to a card,
// and sends both; the server is backed up then, and put back once he pulled
// past the backup. Anne puts the page in the trash; Bob renames it again
// before his next push goes through. His copy found the server put back:
// his journal goes again whole, after his queue, in bodies of its own. The
// server sets his rename aside, the page being in its trash, in a body that
// carries no journal line: his copy forgets the lines of the page it had
// not sent since, and no server takes the line of the rename set aside; his
// first rename's, which the server kept, comes back with the journal, by
// the pull of that round or, should it fail, by the next. Every journal
// ends as the server's.
TEST_F(RealServerOwnCopy, ALineTheServerKeptOfAnEditSetAsideInABodyWithoutTheJournalStaysOnItsMakersCopy) {
  everyone_joins();
  const auto type = make_type_with_a_note();
  ASSERT_TRUE(type);
  for (const bool pull_fails : {false, true}) {
    SCOPED_TRACE(pull_fails ? "le pull du même tour échoue" : "le pull du même tour passe");
    const std::string k = pull_fails ? "2" : "1";
    const std::string page = create_page(anne, "Plan " + k);
    auto card = json::from_text<Object>(anne.ok("create_object", R"({"object":{"object_type_id":")" + type->id +
                                                                     R"(","name":"Carnet )" + k + R"(","placement":{}}})"));
    ASSERT_TRUE(card);
    for (int pass = 0; pass < 2; ++pass) everyone_syncs();
    rename(bob, page, "Plan de Bob " + k);
    bob.ok("set_property_value", R"({"objectId":")" + card->id + R"(","propertyDefinitionId":"d-note","value":"\")" +
                                     std::string(1'200'000, 'n') + R"(\"","changedBy":"bob"})");
    ASSERT_TRUE(bob.sync().synced) << bob.log_text();
    everyone_syncs();
    const auto backup = back_up_server(dir_ / ("sauvegarde-" + k + ".db"));
    create_page(anne, "Page d'Anne " + k);
    ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    ASSERT_TRUE(bob.sync().synced) << bob.log_text();
    put_back_server(backup);
    ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    anne.ok("delete_object", R"({"id":")" + page + R"(","deletedBy":"anne"})");
    ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    rename(bob, page, "Plan revu " + k);
    // His pushes go nowhere while his pulls find the server put back and
    // read its journal again from the start.
    pushes_go_nowhere(bob);
    for (int round = 0; round < 2; ++round) {
      bob.try_round(bob.entry.id, bob.username);
      remote::forget_push_pause(ws_);
    }
    if (pull_fails) {
      goes_nowhere(bob, "GET", "/snapshot");
      const auto cut = bob.try_round(bob.entry.id, bob.username);
      EXPECT_FALSE(cut && cut->synced);
      remote::forget_push_pause(ws_);
    }
    proxy_->forward_all();
    rounds_in({&bob, &anne, &carol});

    const std::string line_of = "SELECT CAST(COUNT(*) AS TEXT) FROM object_events WHERE object_id = '" + page +
                                "' AND event_kind = 'name' AND next_value = ";
    ASSERT_EQ(rows_text(server_db_, line_of + "'\"Plan de Bob " + k + "\"'"), "1\n");
    EXPECT_EQ(bob.rows(line_of + "'\"Plan de Bob " + k + "\"'"), "1\n") << bob.log_text();
    EXPECT_EQ(rows_text(server_db_, line_of + "'\"Plan revu " + k + "\"'"), "0\n");
    const std::string journal = whole_journal(server_db_);
    for (OwnCopyMember* m : {&anne, &bob, &carol}) EXPECT_EQ(whole_journal(m->file()), journal) << m->username;
  }
}

// Anne puts a page in the trash; Bob, who has not pulled it, renames it (or
// gives it a note, or a tag) and backs up his copy, then pushes: the server
// sets his edit aside and his copy forgets its line. He pushes a later
// change, and his copy is put back from the backup: its queue, sent again,
// ends short of the batch the server applied last, which answers that it
// applied it all before and writes nothing; or, when he made a page before
// his copy pushed again, goes past it, and the server answers that it
// applied its start. The line of the edit, sent with it, is named as set
// aside again: his copy forgets it once more (before the rest goes, without
// it), and every journal ends as the server's. The line of his rename of
// another page, which landed before Anne put that page in the trash too,
// stays.
TEST_F(RealServerOwnCopy, ALineOfAnEditSetAsideThatACopyPutBackSendsAgainInABatchAppliedBeforeIsForgottenAgain) {
  struct Edit {
    const char* kind;  // of its line
    void (*make)(OwnCopyMember& m, const std::string& id);
  };
  const Edit edits[] = {
      {"name", [](OwnCopyMember& m, const std::string& id) { rename(m, id, "Plan de Bob"); }},
      {"property",
       [](OwnCopyMember& m, const std::string& id) {
         m.ok("set_property_value", R"({"objectId":")" + id +
                                        R"(","propertyDefinitionId":"d-note","value":"\"de Bob\"","changedBy":"bob"})");
       }},
      {"tag",
       [](OwnCopyMember& m, const std::string& id) {
         const auto tag = json::from_text<Tag>(m.ok("create_tag", R"({"name":"Rouge"})"));
         ASSERT_TRUE(tag);
         m.ok("set_object_tags", R"({"objectId":")" + id + R"(","tagIds":[")" + tag->id + R"("],"changedBy":"bob"})");
       }},
  };
  everyone_joins();
  const auto type = make_type_with_a_note();
  ASSERT_TRUE(type);
  int n = 0;
  for (const bool makes_a_page : {false, true})
  for (const Edit& edit : edits) {
    SCOPED_TRACE(std::string(edit.kind) + (makes_a_page ? ", une page faite avant de renvoyer" : ""));
    const std::string k = std::to_string(++n);
    auto card = json::from_text<Object>(anne.ok("create_object", R"({"object":{"object_type_id":")" + type->id +
                                                                     R"(","name":"Plan )" + k + R"(","placement":{}}})"));
    ASSERT_TRUE(card);
    const std::string kept = create_page(anne, "Tenu " + k);
    everyone_syncs();
    anne.ok("delete_object", R"({"id":")" + card->id + R"(","deletedBy":"anne"})");
    ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    rename(bob, kept, "Tenu par Bob " + k);
    edit.make(bob, card->id);
    const auto his = bob.back_up(dir_ / ("copie-de-bob-" + k + ".db"));
    ASSERT_TRUE(bob.sync().synced) << bob.log_text();
    anne.ok("delete_object", R"({"id":")" + kept + R"(","deletedBy":"anne"})");
    ASSERT_TRUE(anne.sync().synced) << anne.log_text();
    const std::string line_of = "SELECT CAST(COUNT(*) AS TEXT) FROM object_events WHERE object_id = '" + card->id +
                                "' AND is_baseline = 0 AND event_kind = '" + edit.kind + "'";
    ASSERT_EQ(bob.rows(line_of), "0\n");
    create_page(bob, "Carnet " + k);
    ASSERT_TRUE(bob.sync().synced) << bob.log_text();

    bob.put_back(his);
    ASSERT_EQ(bob.rows(line_of), "1\n");
    if (makes_a_page) create_page(bob, "Autre " + k);
    rounds_in({&bob, &anne, &carol});

    EXPECT_EQ(rows_text(server_db_, line_of), "0\n");
    EXPECT_EQ(bob.rows(line_of), "0\n") << bob.log_text();
    EXPECT_EQ(bob.rows(last_rename_of(kept)), "Tenu par Bob " + k + "\n");
    if (makes_a_page) {
      EXPECT_EQ(rows_text(server_db_, "SELECT name FROM objects WHERE name = 'Autre " + k + "'"),
                "Autre " + k + "\n");
    }
    const std::string journal = whole_journal(server_db_);
    for (OwnCopyMember* m : {&anne, &bob, &carol}) EXPECT_EQ(whole_journal(m->file()), journal) << m->username;
  }
}

// As above, Bob's rename of the page in Anne's trash is set aside, he makes
// a page, and his copy is put back from the backup of before his push. His
// pushes go nowhere while his pull brings the page's trash entry; he
// restores the page and renames it again. His queue goes past the batch the
// server applied last, which answers that it applied its start: the rest
// restores the page with his picture of it, so the lines of his renames
// are not named set aside and land with it. The page ends renamed on the
// server and on every copy, every journal ending on that rename.
TEST_F(RealServerOwnCopy, TheLinesOfAnObjectTheRestOfABatchAppliedInPartRestoresLandWithIt) {
  const std::string page = page_bob_renames_in_annes_trash();
  ASSERT_FALSE(page.empty());
  const auto his = bob.back_up(dir_ / "copie-de-bob.db");
  ASSERT_TRUE(bob.sync().synced) << bob.log_text();
  create_page(bob, "Carnet");
  ASSERT_TRUE(bob.sync().synced) << bob.log_text();

  bob.put_back(his);
  pushes_go_nowhere(bob);
  bob.sync();
  std::string entry = bob.rows("SELECT id FROM trash WHERE original_entry_id = '" + page + "'");
  ASSERT_FALSE(entry.empty()) << bob.log_text();
  entry.pop_back();
  bob.ok("restore_trash_entry", R"({"trashId":")" + entry + R"(","changedBy":"bob"})");
  rename(bob, page, "Plan revu");
  proxy_->forward_all();
  remote::forget_push_pause(ws_);
  rounds_in({&bob, &anne, &carol});

  EXPECT_EQ(server_name_of(page), "Plan revu\n");
  EXPECT_EQ(rows_text(server_db_, last_rename_of(page)), "Plan revu\n");
  const std::string journal = whole_journal(server_db_);
  for (OwnCopyMember* m : {&anne, &bob, &carol}) {
    EXPECT_EQ(m->rows("SELECT name FROM objects WHERE id = '" + page + "'"), "Plan revu\n") << m->username;
    EXPECT_EQ(whole_journal(m->file()), journal) << m->username;
  }
}

// Bob renames a page Anne put in the trash; the server sets the rename
// aside, and the reply of his push is lost. The batch goes again: the
// server applied it all before, and names the rename set aside as it did
// then, once. His copy forgets the line and tells him once.
TEST_F(RealServerOwnCopy, AnEditSetAsideWhosePushReplyWasLostIsToldOnceWhenTheBatchGoesAgain) {
  const std::string page = page_bob_renames_in_annes_trash();
  ASSERT_FALSE(page.empty());
  goes_nowhere(bob, "POST", "/push", ombrel::testing::FaultProxy::Fault::DropReply);
  bob.try_round(bob.entry.id, bob.username);
  proxy_->forward_all();
  remote::forget_push_pause(ws_);
  const auto round = bob.sync();
  EXPECT_TRUE(round.synced) << bob.log_text();
  EXPECT_EQ(std::ranges::count_if(round.refused, [](const std::string& told) { return told.starts_with("Vos modifications"); }), 1)
      << bob.log_text();
  const std::string line_of = "SELECT CAST(COUNT(*) AS TEXT) FROM object_events WHERE object_id = '" + page +
                              "' AND event_kind = 'name' AND is_baseline = 0";
  EXPECT_EQ(bob.rows(line_of), "0\n");
  EXPECT_EQ(rows_text(server_db_, line_of), "0\n");
}

// Anne renames a page, and every copy pulls it; the server and Bob's copy
// are backed up then, and Carol renames the page after it or not. A second
// later Bob changes the page (a rename, an icon, or a change he takes back,
// which leaves only his stamp), sends it, and Carol pulls it. Bob's copy and
// the server are then put back: no file but Carol's holds Bob's change, and
// hers goes again. Whichever copy runs first, every copy ends with the
// server's page and its « modifié le / par », never the stamp of a change
// no file holds any more pulled over Carol's own.
TEST_F(RealServerOwnCopy,
       AStampOnlyACopyThatPulledItHoldsAfterItsAuthorsCopyAndTheServerArePutBackIsTheServers) {
  struct Change {
    const char* label;
    void (*make)(OwnCopyMember& m, const std::string& page, const std::string& tag);
  };
  const Change changes[] = {
      {"renommage",
       [](OwnCopyMember& m, const std::string& page, const std::string&) { rename(m, page, "De Bob"); }},
      {"icône",
       [](OwnCopyMember& m, const std::string& page, const std::string&) {
         m.ok("update_object", R"({"id":")" + page + R"(","update":{"icon":"🌵"}})");
       }},
      {"étiquette mise puis ôtée",
       [](OwnCopyMember& m, const std::string& page, const std::string& tag) {
         m.ok("attach_tag", R"({"objectId":")" + page + R"(","tagId":")" + tag + R"(","changedBy":"bob"})");
         m.ok("set_object_tags", R"({"objectId":")" + page + R"(","tagIds":[],"changedBy":"bob"})");
       }},
      {"icône mise puis ôtée",
       [](OwnCopyMember& m, const std::string& page, const std::string&) {
         m.ok("update_object", R"({"id":")" + page + R"(","update":{"icon":"🌵"}})");
         m.ok("update_object", R"({"id":")" + page + R"(","update":{"icon":null}})");
       }},
  };
  const std::vector<std::pair<const char*, std::vector<OwnCopyMember*>>> orders = {
      {"Carol d'abord", {&carol, &anne, &bob}}, {"Bob d'abord", {&bob, &carol, &anne}}};
  everyone_joins();
  auto tag = json::from_text<Tag>(anne.ok("create_tag", R"({"name":"Suivi"})"));
  ASSERT_TRUE(tag);
  int n = 0;
  for (const bool carol_renames : {false, true})
    for (const Change& change : changes)
      for (const auto& [label, order] : orders) {
        SCOPED_TRACE(std::string(change.label) + ", " + label +
                     (carol_renames ? ", Carol renomme après la sauvegarde" : ""));
        const std::string k = std::to_string(n++);
        const std::string page = create_page(anne, "Plan " + k);
        for (int pass = 0; pass < 2; ++pass) everyone_syncs();
        next_second();
        rename(anne, page, "Plan d'Anne " + k);
        for (int pass = 0; pass < 2; ++pass) everyone_syncs();
        const auto his_backup = bob.back_up(dir_ / ("copie-de-bob-" + k + ".db"));
        const auto server_backup = back_up_server(dir_ / ("serveur-" + k + ".db"));
        if (carol_renames) {
          next_second();
          rename(carol, page, "Plan de Carol " + k);
          for (int pass = 0; pass < 2; ++pass) everyone_syncs();
        }
        const std::string stamp =
            "SELECT name || '|' || COALESCE(icon, '-') || '|' || updated_at || '|' || COALESCE(updated_by, '-') "
            "FROM objects WHERE id = '" + page + "'";
        const std::string before = carol.rows(stamp);

        next_second();
        change.make(bob, page, tag->id);
        ASSERT_TRUE(bob.sync().synced) << bob.log_text();
        ASSERT_TRUE(carol.sync().synced) << carol.log_text();
        ASSERT_NE(carol.rows(stamp), before);
        bob.put_back(his_backup);
        put_back_server(server_backup);
        rounds_in(order);

        const std::string held = rows_text(server_db_, stamp);
        for (OwnCopyMember* m : {&anne, &bob, &carol}) EXPECT_EQ(m->rows(stamp), held) << m->username;
      }
}

// Anne's card carries the tag « Vert » and a link to « Cible un », and
// everyone holds it so; Bob's copy is saved. Carol then takes « Vert » off,
// puts « Rouge » on and links the card to « Cible deux », and everyone
// pulls that. Bob's copy is put back from the file saved before it: it holds
// « Vert » and the first link still. He puts « Bleu » on the card and writes
// its note, there before any round, or he had made both before the save
// and they waited in the file, going after it. Either way his copy sends
// the card's tags and values as it holds them, « Vert » and the first link
// among them. Carol's changes, made after his copy was saved, stay on the
// server and on every copy beside his, and every journal ends on them. So
// they do where the server is put back as well, to a file of before them
// that only the copies that pulled them outdo.
TEST_F(RealServerOwnCopy,
       TagsAndALinkAnotherMemberChangedAfterACopyWasSavedStayWhenThatCopyPutBackSendsThemAgain) {
  everyone_joins();
  auto type = make_type_with_a_note();
  ASSERT_TRUE(type);
  anne.ok("upsert_property_definition",
          R"({"definition":{"id":"d-lien","object_type_id":")" + type->id +
              R"(","name":"Lien","value_kind":"relation","container_kind":"single",)"
              R"("is_required":false,"is_shown_in_header":false,"position":1}})");
  std::map<std::string, std::string> tags;
  for (const char* name : {"Vert", "Rouge", "Bleu"}) {
    auto tag = json::from_text<Tag>(anne.ok("create_tag", R"({"name":")" + std::string(name) + R"("})"));
    ASSERT_TRUE(tag);
    tags[name] = tag->id;
  }
  const std::string first = create_page(anne, "Cible un");
  const std::string second = create_page(anne, "Cible deux");
  auto link = [](OwnCopyMember& m, const std::string& card, const std::string& target) {
    m.ok("replace_relation_values", R"({"objectId":")" + card + R"(","relations":[{"object_id":")" + card +
                                        R"(","property_definition_id":"d-lien","target_object_id":")" +
                                        target + R"(","position":0}]})");
  };
  auto tag_set = [&](OwnCopyMember& m, const std::string& card, std::vector<std::string> names) {
    std::string ids;
    for (const auto& name : names) ids += (ids.empty() ? "\"" : ",\"") + tags.at(name) + "\"";
    m.ok("set_object_tags",
         R"({"objectId":")" + card + R"(","tagIds":[)" + ids + R"(],"changedBy":")" + m.username + R"("})");
  };
  auto bob_changes = [&](const std::string& card, const std::string& k) {
    bob.ok("attach_tag",
           R"({"objectId":")" + card + R"(","tagId":")" + tags.at("Bleu") + R"(","changedBy":"bob"})");
    bob.ok("set_property_value", R"({"objectId":")" + card +
                                     R"(","propertyDefinitionId":"d-note","value":"\"de Bob )" + k +
                                     R"(\"","changedBy":"bob"})");
  };
  const std::vector<std::pair<const char*, std::vector<OwnCopyMember*>>> orders = {
      {"Bob d'abord", {&bob, &carol, &anne}}, {"Carol d'abord", {&carol, &anne, &bob}}};
  int n = 0;
  for (const bool server_put_back : {false, true})
    for (const bool waited : {false, true})
      for (const auto& [label, order] : orders) {
        SCOPED_TRACE(std::string(label) +
                     (waited ? ", ses changements en attente dans la sauvegarde"
                             : ", ses changements faits sur la copie remise") +
                     (server_put_back ? ", serveur remis avant ceux de Carol" : ""));
        const std::string k = std::to_string(n++);
        const std::string card = create_of_type(anne, type->id, "Fiche " + k);
        ASSERT_FALSE(card.empty());
        tag_set(anne, card, {"Vert"});
        link(anne, card, first);
        for (int pass = 0; pass < 2; ++pass) everyone_syncs();
        if (waited) {
          pushes_go_nowhere(bob);
          bob_changes(card, k);
          bob.sync();
        }
        const auto his = bob.back_up(dir_ / ("copie-de-bob-liens-" + k + ".db"));
        if (waited) {
          proxy_->forward_all();
          remote::forget_push_pause(ws_);
          ASSERT_TRUE(bob.sync().synced) << bob.log_text();
        }
        const auto before = back_up_server(dir_ / ("serveur-liens-" + k + ".db"));
        next_second();
        tag_set(carol, card,
                waited ? std::vector<std::string>{"Rouge", "Bleu"} : std::vector<std::string>{"Rouge"});
        link(carol, card, second);
        for (int pass = 0; pass < 2; ++pass) everyone_syncs();
        bob.put_back(his);
        if (server_put_back) put_back_server(before);
        next_second();
        if (!waited) bob_changes(card, k);
        rounds_in(order);

        const std::string held =
            "SELECT COALESCE((SELECT group_concat(name, ',') FROM (SELECT t.name FROM object_tags ot\n"
            "  JOIN tags t ON t.id = ot.tag_id WHERE ot.object_id = '" +
            card +
            "' ORDER BY t.name)), '-')\n"
            " || '|' || COALESCE((SELECT o.name FROM relation_values r JOIN objects o ON o.id = "
            "r.target_object_id\n"
            "  WHERE r.object_id = '" +
            card +
            "' AND r.property_definition_id = 'd-lien'), '-')\n"
            " || '|' || COALESCE((SELECT value FROM property_values WHERE object_id = '" +
            card + "' AND property_definition_id = 'd-note'), '-')";
        everyone_reads(held, "Bleu,Rouge|Cible deux|\"de Bob " + k + "\"\n");
        // Each tag's and each link's last line, on or off.
        auto last_lines = [&](const char* kind, const char* names) {
          return std::string(
                     "SELECT group_concat(line, ' ') FROM (SELECT n.name || (SELECT CASE WHEN\n"
                     "  e.next_value IS NULL THEN ':0' ELSE ':1' END FROM object_events e\n"
                     "  WHERE e.object_id = '") +
                 card + "' AND e.event_kind = '" + kind +
                 "' AND e.element_id = n.id AND e.is_baseline = 0\n" +
                 "  ORDER BY e.changed_at_ms DESC, e.ordinal DESC, e.id DESC LIMIT 1) AS line\n FROM " +
                 names + " n ORDER BY n.name) WHERE line IS NOT NULL";
        };
        everyone_reads(last_lines("tag", "tags"), "Bleu:1 Rouge:1 Vert:0\n");
        everyone_reads(last_lines("relation", "objects"), "Cible deux:1 Cible un:0\n");
      }
}

// The card's note as Bob's copy saved it (« un », his own, sent or waiting
// to be sent) against the server's later « deux », written after the save
// by Bob himself or by Carol; the server put back besides, or not, to a
// file of before « deux » or of before « un », which only the copies that
// pulled them still hold then. Bob's copy put back holds « un »: a note of
// its change when it waited at the save, none when it had gone. Whoever
// wrote « deux », it is the last thing anyone did of the note, and it
// holds on the server and on every copy, and every journal ends on it,
// whichever copy goes first.
TEST_F(RealServerOwnCopy, TheNoteWrittenLastAfterACopyWasSavedHoldsOnceThatCopyIsPutBack) {
  enum class ServerPutBack { No, BeforeDeux, BeforeUn };
  struct Row {
    bool waited;    // « un » waited unsent in Bob's saved copy
    bool by_carol;  // « deux » is Carol's, else Bob's
    ServerPutBack server;
  };
  everyone_joins();
  const auto type = make_type_with_a_note();
  ASSERT_TRUE(type);
  everyone_syncs();
  auto note = [](OwnCopyMember& m, const std::string& card, const std::string& text) {
    m.ok("set_property_value", R"({"objectId":")" + card +
                                   R"(","propertyDefinitionId":"d-note","value":"\")" + text +
                                   R"(\"","changedBy":")" + m.username + R"("})");
  };
  int n = 0;
  for (const bool waited : {false, true})
    for (const bool by_carol : {false, true})
      for (const ServerPutBack server :
           {ServerPutBack::No, ServerPutBack::BeforeDeux, ServerPutBack::BeforeUn})
        for (const bool carol_first : {false, true}) {
          const Row row{waited, by_carol, server};
          const std::vector<OwnCopyMember*> order = carol_first
                                                        ? std::vector<OwnCopyMember*>{&carol, &anne, &bob}
                                                        : std::vector<OwnCopyMember*>{&bob, &carol, &anne};
          SCOPED_TRACE(std::string(row.waited ? "« un » en attente" : "« un » envoyé") +
                       " à la sauvegarde, « deux » de " + (row.by_carol ? "Carol" : "Bob") +
                       (row.server == ServerPutBack::BeforeDeux ? ", serveur remis avant « deux »"
                        : row.server == ServerPutBack::BeforeUn ? ", serveur remis avant « un »"
                                                                : "") +
                       (carol_first ? ", Carol d'abord" : ", Bob d'abord"));
          const std::string k = std::to_string(n++);
          const std::string card = create_of_type(bob, type->id, "Fiche " + k);
          ASSERT_FALSE(card.empty());
          for (int pass = 0; pass < 2; ++pass) everyone_syncs();
          const auto before_un = back_up_server(dir_ / ("serveur-avant-un-" + k + ".db"));
          if (row.waited) pushes_go_nowhere(bob);
          note(bob, card, "un " + k);
          bob.sync();
          const auto his = bob.back_up(dir_ / ("copie-de-bob-note-" + k + ".db"));
          if (row.waited) {
            proxy_->forward_all();
            remote::forget_push_pause(ws_);
            ASSERT_TRUE(bob.sync().synced) << bob.log_text();
          }
          for (int pass = 0; pass < 2; ++pass) everyone_syncs();
          const auto before_deux = back_up_server(dir_ / ("serveur-avant-deux-" + k + ".db"));
          next_second();
          OwnCopyMember& last = row.by_carol ? carol : bob;
          note(last, card, "deux " + k);
          ASSERT_TRUE(last.sync().synced) << last.log_text();
          for (int pass = 0; pass < 2; ++pass) everyone_syncs();
          bob.put_back(his);
          if (row.server == ServerPutBack::BeforeDeux) put_back_server(before_deux);
          if (row.server == ServerPutBack::BeforeUn) put_back_server(before_un);
          rounds_in(order);

          everyone_reads(
              "SELECT value FROM property_values WHERE property_definition_id = 'd-note' AND object_id = '" +
                  card + "'",
              "\"deux " + k + "\"\n");
          everyone_reads(
              "SELECT next_value FROM object_events WHERE event_kind = 'property' AND "
              "property_definition_id = 'd-note' AND object_id = '" +
                  card + "' AND is_baseline = 0 ORDER BY changed_at_ms DESC, ordinal DESC, id DESC LIMIT 1",
              "\"deux " + k + "\"\n");
        }
}

// Bob's round sends his new page « Perdue »; while that push is on its way
// he renames « Plan », puts « Vert » on the card, writes its note, links it
// to « Cible un », puts « Corbeille » in the trash and makes a task, and his
// copy is saved with all of it queued. The server is put back to before
// « Perdue », and Bob's next push, the rest, goes while his pull fails. Anne
// then changes each of these again: a later name, « Vert » off, another
// note and link, « Corbeille » restored, the task renamed. Bob's copy is put
// back: its batch starts with « Perdue », which the server lost, and holds
// the rest, which the server applied after it. The page reaches everyone,
// nothing Anne did is undone, nothing is there twice, and every copy and
// journal agree.
TEST_F(RealServerOwnCopy, ABatchStartingWithRowsTheServerLostAndHoldingRowsItAppliedSinceUndoesNoLaterChange) {
  everyone_joins();
  const auto type = make_type_with_a_note();
  ASSERT_TRUE(type);
  anne.ok("upsert_property_definition",
          R"({"definition":{"id":"d-lien","object_type_id":")" + type->id +
              R"(","name":"Lien","value_kind":"relation","container_kind":"single",)"
              R"("is_required":false,"is_shown_in_header":false,"position":1}})");
  const auto vert = json::from_text<Tag>(anne.ok("create_tag", R"({"name":"Vert"})"));
  ASSERT_TRUE(vert);
  const std::string plan = create_page(anne, "Plan");
  const std::string card = create_of_type(anne, type->id, "Fiche");
  const std::string first = create_page(anne, "Cible un");
  const std::string second = create_page(anne, "Cible deux");
  const std::string bin = create_page(anne, "Corbeille");
  for (int pass = 0; pass < 2; ++pass) everyone_syncs();
  const auto before = back_up_server(dir_ / "avant-la-perdue.db");
  auto note = [&](OwnCopyMember& m, const std::string& text) {
    m.ok("set_property_value", R"({"objectId":")" + card + R"(","propertyDefinitionId":"d-note","value":"\")" +
                                   text + R"(\"","changedBy":")" + m.username + R"("})");
  };
  auto link = [&](OwnCopyMember& m, const std::string& target) {
    m.ok("replace_relation_values", R"({"objectId":")" + card + R"(","relations":[{"object_id":")" + card +
                                        R"(","property_definition_id":"d-lien","target_object_id":")" + target +
                                        R"(","position":0}]})");
  };
  auto trash_id_of = [](OwnCopyMember& m, const std::string& id) {
    std::string rows = m.rows("SELECT id FROM trash WHERE original_entry_id = '" + id + "'");
    if (!rows.empty()) rows.pop_back();
    return rows;
  };

  const std::string lost = create_page(bob, "Perdue");
  std::string task;
  // Made as the first push is on its way: its body holds « Perdue » alone.
  const auto his = saved_while_first_push_goes(
      bob,
      [&] {
        rename(bob, plan, "Plan de Bob");
        bob.ok("attach_tag", R"({"objectId":")" + card + R"(","tagId":")" + vert->id + R"(","changedBy":"bob"})");
        note(bob, "de Bob");
        link(bob, first);
        bob.ok("delete_object", R"({"id":")" + bin + R"(","deletedBy":"bob"})");
        auto made = json::from_text<PmTask>(bob.ok("pm_create_task", R"({"new":{"title":"Tâche de Bob"}})"));
        EXPECT_TRUE(made);
        if (made) task = made->id;
      },
      dir_ / "copie-de-bob.db");
  ASSERT_FALSE(his.empty());
  ASSERT_FALSE(task.empty());
  ASSERT_EQ(server_name_of(lost), "Perdue\n");
  ASSERT_EQ(server_name_of(plan), "Plan\n");
  put_back_server(before);
  round_whose_pull_fails(bob);
  ASSERT_EQ(server_name_of(lost), "");
  ASSERT_EQ(server_name_of(plan), "Plan de Bob\n");
  ASSERT_EQ(server_name_of(bin), "");

  next_second();
  ASSERT_TRUE(anne.sync().synced) << anne.log_text();
  rename(anne, plan, "Plan d'Anne");
  anne.ok("set_object_tags", R"({"objectId":")" + card + R"(","tagIds":[],"changedBy":"anne"})");
  note(anne, "d'Anne");
  link(anne, second);
  ASSERT_FALSE(trash_id_of(anne, bin).empty());
  anne.ok("restore_trash_entry", R"({"trashId":")" + trash_id_of(anne, bin) + R"(","changedBy":"anne"})");
  anne.ok("pm_update_task", R"({"id":")" + task + R"(","update":{"title":"Tâche d'Anne"},"actor":"anne"})");
  ASSERT_TRUE(anne.sync().synced) << anne.log_text();
  ASSERT_TRUE(carol.sync().synced) << carol.log_text();

  bob.put_back(his);
  rounds_in({&bob, &anne, &carol});

  everyone_reads("SELECT name FROM objects WHERE id IN ('" + plan + "', '" + lost + "', '" + bin + "', '" + task +
                     "') ORDER BY name",
                 "Corbeille\nPerdue\nPlan d'Anne\nTâche d'Anne\n");
  everyone_reads(
      "SELECT COALESCE((SELECT group_concat(tag_id) FROM object_tags WHERE object_id = '" + card + "'), '-')\n" +
          " || '|' || (SELECT group_concat(o.name) FROM relation_values r JOIN objects o ON o.id = r.target_object_id\n"
          "   WHERE r.object_id = '" + card + "')\n" +
          " || '|' || (SELECT value FROM property_values WHERE object_id = '" + card +
          "' AND property_definition_id = 'd-note')",
      "-|Cible deux|\"d'Anne\"\n");
  everyone_reads("SELECT (SELECT COUNT(*) FROM trash) || '|' || (SELECT COUNT(*) FROM task_details)", "0|1\n");
  EXPECT_EQ(rows_text(server_db_, last_rename_of(plan)), "Plan d'Anne\n");
  // No change's line twice: each stands once, under one id.
  EXPECT_EQ(rows_text(server_db_,
                      "SELECT CAST(COUNT(*) AS TEXT) FROM (SELECT 1 FROM object_events WHERE is_baseline = 0\n"
                      " GROUP BY object_id, event_kind, COALESCE(property_definition_id, ''),\n"
                      "   COALESCE(element_id, ''), COALESCE(next_value, ''), changed_at_ms HAVING COUNT(*) > 1)"),
            "0\n");
  EXPECT_EQ(renames_to(plan, "Plan de Bob"), "1\n");
  everyone_agrees_with_the_server();
}

// Anne puts « Plan » in the trash and sends it; the server is saved. Bob,
// who has not pulled it, makes « Perdue », renames « Brouillon » and puts it
// in the trash, and while that push is on its way renames « Plan », and his
// copy is saved. The server is put back to before « Perdue »; Bob's next
// push, the rename of « Plan », is set aside there, and his next one, a
// rename of « Autre », goes too, both while his pulls fail. His copy is put
// back: its batch starts with the rows the server lost and holds the rename
// of « Plan », which the server holds applied but not as its last batch,
// and the lines of both renames go in the journal after them. No journal
// says « Plan » was renamed, since it never was; every journal says
// « Brouillon » was, and every copy agrees.
TEST_F(RealServerOwnCopy, AnEditSetAsideInABatchCutWhereAppliedRowsStartLeavesNoLineOfIt) {
  everyone_joins();
  const std::string plan = create_page(anne, "Plan");
  const std::string other = create_page(anne, "Autre");
  const std::string draft = create_page(anne, "Brouillon");
  for (int pass = 0; pass < 2; ++pass) everyone_syncs();
  anne.ok("delete_object", R"({"id":")" + plan + R"(","deletedBy":"anne"})");
  ASSERT_TRUE(anne.sync().synced) << anne.log_text();
  const auto before = back_up_server(dir_ / "avant-la-perdue.db");

  const std::string lost = create_page(bob, "Perdue");
  rename(bob, draft, "Brouillon de Bob");
  bob.ok("delete_object", R"({"id":")" + draft + R"(","deletedBy":"bob"})");
  // Made as the first push is on its way: its body holds what Bob did before.
  const auto his =
      saved_while_first_push_goes(bob, [&] { rename(bob, plan, "Plan de Bob"); }, dir_ / "copie-de-bob.db");
  ASSERT_FALSE(his.empty());
  put_back_server(before);
  round_whose_pull_fails(bob);
  rename(bob, other, "Autre de Bob");
  round_whose_pull_fails(bob);
  ASSERT_EQ(server_name_of(lost), "");
  ASSERT_EQ(server_name_of(other), "Autre de Bob\n");
  ASSERT_EQ(renames_to(plan, "Plan de Bob"), "0\n");

  bob.put_back(his);
  rounds_in({&bob, &anne, &carol});

  everyone_reads("SELECT name FROM objects WHERE id IN ('" + plan + "', '" + lost + "', '" + other +
                     "') ORDER BY name",
                 "Autre de Bob\nPerdue\n");
  for (const auto& [id, name, lines] : {std::tuple{plan, "Plan de Bob", "0\n"}, {draft, "Brouillon de Bob", "1\n"}})
    everyone_reads("SELECT CAST(COUNT(*) AS TEXT) FROM object_events WHERE object_id = '" + id +
                       "' AND event_kind = 'name' AND is_baseline = 0 AND next_value LIKE '%" + name + "%'",
                   lines);
  everyone_agrees_with_the_server();
}

// Anne puts « Plan » in the trash and sends it. Bob, who has not pulled it,
// renames it and writes on « Fiche » a note so long that the journal of his
// batch goes in a body of its own; his copy is saved as that push goes, and
// the server sets the rename aside. Bob renames « Autre » and sends it. His
// copy is put back: its batch is one the server holds applied, though not as
// its last, and its journal follows it alone. No journal says « Plan » was
// renamed, since it never was; the note reaches everyone, and every copy
// agrees.
TEST_F(RealServerOwnCopy, AnEditSetAsideInABatchHeldAppliedWhoseJournalGoesAloneLeavesNoLineOfIt) {
  everyone_joins();
  const auto type = make_type_with_a_note();
  ASSERT_TRUE(type);
  const std::string plan = create_page(anne, "Plan");
  const std::string other = create_page(anne, "Autre");
  const std::string card = create_of_type(anne, type->id, "Fiche");
  for (int pass = 0; pass < 2; ++pass) everyone_syncs();
  anne.ok("delete_object", R"({"id":")" + plan + R"(","deletedBy":"anne"})");
  ASSERT_TRUE(anne.sync().synced) << anne.log_text();

  rename(bob, plan, "Plan de Bob");
  // Its row and its line do not go in one body together.
  const std::string note(kPushBodyTarget * 3 / 5, 'n');
  bob.ok("set_property_value", R"({"objectId":")" + card + R"(","propertyDefinitionId":"d-note","value":"\")" + note +
                                   R"(\"","changedBy":"bob"})");
  const auto his = saved_while_first_push_goes(bob, [] {}, dir_ / "copie-de-bob.db", 2);
  ASSERT_FALSE(his.empty());
  ASSERT_EQ(renames_to(plan, "Plan de Bob"), "0\n");
  rename(bob, other, "Autre de Bob");
  ASSERT_TRUE(bob.sync().synced) << bob.log_text();

  bob.put_back(his);
  rounds_in({&bob, &anne, &carol});

  everyone_reads("SELECT name FROM objects WHERE id IN ('" + plan + "', '" + other + "') ORDER BY name",
                 "Autre de Bob\n");
  everyone_reads("SELECT CAST(COUNT(*) AS TEXT) FROM object_events WHERE object_id = '" + plan +
                     "' AND event_kind = 'name' AND is_baseline = 0 AND next_value LIKE '%Plan de Bob%'",
                 "0\n");
  everyone_reads("SELECT CAST(length(value) AS TEXT) FROM property_values WHERE object_id = '" + card +
                     "' AND property_definition_id = 'd-note'",
                 std::to_string(note.size() + 2) + "\n");
  everyone_agrees_with_the_server();
}

// Anne draws a task number, her task then deleted, and dismisses a Type
// suggestion: keys of her copy's own. The server is put back to before her
// task, and her copy sends again what the server lost, and none of those
// keys: they stay hers, and reach neither the server nor another copy.
TEST_F(RealServerOwnCopy, ACopysOwnSettingsStayItsOwnWhenTheServerIsPutBack) {
  everyone_joins();
  for (int pass = 0; pass < 2; ++pass) everyone_syncs();
  const auto before = back_up_server(dir_ / "avant-la-tache.db");
  const auto task = json::from_text<PmTask>(anne.ok("pm_create_task", R"({"new":{"title":"Tâche d'Anne"}})"));
  ASSERT_TRUE(task);
  ASSERT_TRUE(anne.sync().synced) << anne.log_text();
  anne.ok("pm_delete_task", R"({"id":")" + task->id + "\"}");
  anne.ok("dismiss_type_suggestion", R"({"signature":"Auteur","objectIds":[]})");
  const std::string page = create_page(anne, "Plan");
  ASSERT_TRUE(anne.sync().synced) << anne.log_text();
  const std::string own_keys =
      "SELECT key FROM workspace_settings WHERE key = 'pm_last_number' OR key LIKE 'type_suggestion_dismissed:%'"
      " ORDER BY key";
  ASSERT_EQ(anne.rows(own_keys), "pm_last_number\ntype_suggestion_dismissed:Auteur\n");
  put_back_server(before);
  rounds_in({&anne, &bob, &carol});

  everyone_reads("SELECT name FROM objects WHERE id IN ('" + page + "', '" + task->id + "')", "Plan\n");
  EXPECT_EQ(rows_text(server_db_, own_keys), "");
  EXPECT_EQ(bob.rows(own_keys), "");
  EXPECT_EQ(carol.rows(own_keys), "");
  EXPECT_EQ(anne.rows(own_keys), "pm_last_number\ntype_suggestion_dismissed:Auteur\n");
  everyone_agrees_with_the_server();

  // A dismissal the server's list holds (a copy from before sent its own
  // again, or the host's file holds its user's) is taken by no copy.
  {
    auto server = testing::open_migrated(server_db_);
    ASSERT_TRUE(db::run(server, "INSERT INTO workspace_settings (key, value) VALUES ('type_suggestion_dismissed:Titre', '[]')"));
  }
  for (OwnCopyMember* m : {&anne, &bob, &carol})
    EXPECT_TRUE(m->round(m->entry.id, m->username, true).synced) << m->username << m->log_text();
  EXPECT_EQ(bob.rows(own_keys), "");
  EXPECT_EQ(carol.rows(own_keys), "");
  EXPECT_EQ(anne.rows(own_keys), "pm_last_number\ntype_suggestion_dismissed:Auteur\n");
}

// Anne changes her Type, its name or its property's, and while that push's
// reply is slow on its way she changes it again. The second change is sent
// once, in the next push, and lost by no pull between: every copy holds it,
// and every copy and journal agree.
TEST_F(RealServerOwnCopy, ASecondChangeOfATypeWhileThePushOfTheFirstWaitsForItsReplyGoesOnce) {
  everyone_joins();
  const auto type = make_type_with_a_note();
  ASSERT_TRUE(type);
  for (int pass = 0; pass < 2; ++pass) everyone_syncs();
  const struct {
    const char* label;
    std::function<void(const std::string& name)> change;
    std::string held;
  } cases[] = {
      {"nom du Type",
       [&](const std::string& name) {
         anne.ok("rename_object_type", R"({"id":")" + type->id + R"(","name":")" + name + R"("})");
       },
       "SELECT name FROM object_types WHERE id = '" + type->id + "'"},
      {"nom de sa propriété",
       [&](const std::string& name) {
         anne.ok("upsert_property_definition",
                 R"({"definition":{"id":"d-note","object_type_id":")" + type->id + R"(","name":")" + name +
                     R"(","value_kind":"text","container_kind":"single",)"
                     R"("is_required":false,"is_shown_in_header":false,"position":0}})");
       },
       "SELECT name FROM property_definitions WHERE id = 'd-note'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.change(std::string("Premier ") + c.label);
    auto pushes = std::make_shared<int>(0);
    proxy_->choose(
        [&, pushes](const std::string& method, const std::string& target) {
          if (method != "POST" || target.find("/push") == std::string::npos || ++*pushes > 1)
            return ombrel::testing::FaultProxy::Rule{};
          c.change(std::string("Second ") + c.label);
          return ombrel::testing::FaultProxy::Rule{.delay = std::chrono::milliseconds(300)};
        },
        anne.entry.auth_token.value());
    EXPECT_TRUE(anne.sync().synced) << anne.log_text();
    EXPECT_EQ(rows_text(server_db_, c.held), std::string("Premier ") + c.label + "\n");
    rounds_in({&anne, &bob, &carol});
    proxy_->forward_all();
    EXPECT_EQ(*pushes, 2) << anne.log_text();
    everyone_reads(c.held, std::string("Second ") + c.label + "\n");
    everyone_agrees_with_the_server();
  }
}

}  // namespace
}  // namespace ombrel::app
