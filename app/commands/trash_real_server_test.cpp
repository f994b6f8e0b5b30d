// The trash of a shared workspace under real conditions: two guests, Bob
// (who made the workspace, its owner) and Carol (an editor), each with its
// own data folder, database and session, sync through the real server
// program. Offline, one deletes what the other edits; each copy (server,
// Bob, Carol) must end in one and the same state, and a restore from the
// trash must then work everywhere. Run by the CTest entry labelled
// "real_server" (which sets OMBREL_REAL_SERVER).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "app/commands/members.hpp"
#include "app/commands/pm.hpp"
#include "app/commands/remote_sharing.hpp"
#include "app/commands/settings.hpp"
#include "app/commands/sync.hpp"
#include "app/commands/trash.hpp"
#include "app/remote/asset_fetch.hpp"
#include "app/remote/sync_round.hpp"
#include "app/shell/setup.hpp"
#include "app/testing/app_fixture.hpp"
#include "app/testing/fault_proxy.hpp"
#include "app/testing/real_server.hpp"
#include "app/testing/server_behind_proxy.hpp"
#include "core/content/content_store.hpp"
#include "core/pm/notifications.hpp"
#include "core/records/object_model.hpp"
#include "core/records/trash_snapshot.hpp"
#include "core/testing/temp_dir.hpp"
#include "crdt/crdt.hpp"
#include "json/record.hpp"

namespace ombrel::app {
namespace {

using testing::open_migrated;
using testing::rows_text;

// One desktop and the workspace it holds.
struct Guest : testing::Desktop {
  std::string username;
  std::string ws;
  std::string db_path;

  explicit Guest(std::string name) : username(std::move(name)) {}

  testing::Answer call(const std::string& command, const std::string& body) { return fx.call(command, body); }
  std::string ok(const std::string& command, const std::string& body) {
    auto answer = fx.call(command, body);
    EXPECT_EQ(answer.status, 200) << username << " " << command << " " << body << " → " << answer.body;
    return answer.body;
  }
  void open(const WorkspaceEntry& row) {
    ws = row.id;
    db_path = row.db_path;
    ok("open_workspace", R"({"workspaceId":")" + ws + R"(","name":"Équipe"})");
  }
  remote::RoundResult try_round() { return Desktop::try_round(ws, username); }
  remote::MetadataSyncResult round() {
    auto result = try_round();
    EXPECT_TRUE(result) << username << " : " << (result ? "" : result.error());
    EXPECT_TRUE(result && result->synced) << username;
    return result.value_or(remote::MetadataSyncResult{});
  }
  std::string rows(const std::string& sql) const { return testing::rows_text(db_path, sql); }
};

// Two updates of one page's text "t", as its editor sends them: "abc", then
// "def" after it.
const std::string kAbc = std::string("\x01\x01\x05\x00\x04\x01\x01t\x03" "abc\x00", 13);
const std::string kDef = std::string("\x01\x01\x05\x03\x84\x05\x02\x03" "def\x00", 12);

// The text "t" of the object's stored content in that database.
std::string content_text(const std::filesystem::path& db, const std::string& id) {
  auto conn = open_migrated(db);
  auto state = load_content_doc(conn, id);
  EXPECT_TRUE(state) << state.error().display();
  if (!state || !*state) return "";
  crdt::Doc doc;
  EXPECT_TRUE(doc.apply(as_update_text(**state)));
  const crdt::Type* text = doc.root("t");
  return text ? crdt::plainText(*text) : "";
}

std::string id_of(const std::string& body) {
  auto object = json::from_text<Object>(body);
  EXPECT_TRUE(object) << body;
  return object ? object->id : std::string();
}

// What a user sees of a workspace, sorted: objects, tree, values,
// relations, tags, local definitions and the trash's rows.
std::string trash_picture(const std::filesystem::path& db) {
  std::string out;
  for (const std::string sql : {
           "SELECT 'o ' || id || '|' || object_type_id || '|' || name FROM objects ORDER BY id",
           "SELECT 'e ' || id || '|' || COALESCE(parent_entry_id, '-') || '|' || position FROM tree_entries ORDER BY id",
           "SELECT 'v ' || object_id || '|' || property_definition_id || '|' || value FROM property_values "
           "ORDER BY object_id, property_definition_id",
           "SELECT 'r ' || object_id || '|' || property_definition_id || '|' || target_object_id FROM relation_values "
           "ORDER BY object_id, property_definition_id, position",
           "SELECT 't ' || object_id || '|' || tag_id FROM object_tags ORDER BY object_id, tag_id",
           "SELECT 'd ' || id || '|' || COALESCE(owner_object_id, '-') || '|' || name FROM property_definitions "
           "ORDER BY id",
           "SELECT 'x ' || id || '|' || original_entry_id FROM trash ORDER BY id",
       })
    out += rows_text(db, sql);
  return out;
}

class RealServerTrash : public testing::ServerBehindProxyTest {
 protected:
  RealServerTrash() : ServerBehindProxyTest(kSecret) {}
  void SetUp() override {
    ServerBehindProxyTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string url = proxy_->ws_url();
    auto made = create_remote_workspace(bob.fx.app, bob.app_db(), bob.secrets(),
                                        RemoteCreation{"Équipe", url, kSecret, "bob", "Bob", "b@x"});
    ASSERT_TRUE(made) << made.error();
    server_db_ = server_db(made->id);
    bob.open(*made);
    bob.round();
    auto invitation = create_workspace_invitation(bob.fx.app, bob.app_db(), bob.secrets(),
                                                  InvitationInput{made->id, "Pour Carol", "editor", std::nullopt, 1});
    ASSERT_TRUE(invitation) << invitation.error();
    auto joined = join_remote_workspace(carol.fx.app, carol.app_db(), carol.secrets(),
                                        RemoteJoin{"Équipe", url, made->id, invitation->secret});
    ASSERT_TRUE(joined) << joined.error();
    carol.open(*joined);
    EXPECT_EQ(carol.round().role, "editor");

    type_ = json::from_text<ObjectType>(bob.ok("create_object_type", R"({"name":"Fiche"})")).value().id;
    bob.ok("upsert_property_definition", definition("d-note", "text", "\"object_type_id\":\"" + type_ + "\""));
    bob.ok("upsert_property_definition", definition("d-lien", "relation", "\"object_type_id\":\"" + type_ + "\""));
    rouge_ = json::from_text<Tag>(bob.ok("create_tag", R"({"name":"Rouge"})")).value().id;
    vert_ = json::from_text<Tag>(bob.ok("create_tag", R"({"name":"Vert"})")).value().id;
    folder_ = create(bob, "page", "Dossier");
    target_ = create(bob, type_, "Cible");
    other_target_ = create(bob, type_, "Autre cible");
    everyone_syncs();
  }

  static std::string definition(const std::string& id, const std::string& kind, const std::string& scope) {
    return R"({"definition":{"id":")" + id + R"(",)" + scope + R"(,"name":")" + id + R"(","value_kind":")" + kind +
           R"(","container_kind":"single","is_required":false,"is_shown_in_header":false,"position":0}})";
  }
  static std::string create(Guest& g, const std::string& type, const std::string& name) {
    return id_of(g.ok("create_object", R"({"object":{"object_type_id":")" + type + R"(","name":")" + name +
                                          R"(","placement":{}}})"));
  }
  static std::string relation(const std::string& from, const std::string& to) {
    return R"({"objectId":")" + from + R"(","relations":[{"object_id":")" + from +
           R"(","property_definition_id":"d-lien","target_object_id":")" + to + R"(","position":0}]})";
  }
  static std::string value(const std::string& object, const std::string& definition_id, const std::string& text) {
    return R"({"objectId":")" + object + R"(","propertyDefinitionId":")" + definition_id + R"(","value":"\")" + text +
           R"(\""})";
  }

  // An object of Bob's with a value, a relation, a tag and a definition of
  // its own, known to everyone.
  std::string full_object(const std::string& name) {
    const std::string id = create(bob, type_, name);
    bob.ok("set_property_value", value(id, "d-note", "de Bob"));
    bob.ok("replace_relation_values", relation(id, target_));
    bob.ok("attach_tag", R"({"objectId":")" + id + R"(","tagId":")" + rouge_ + R"("})");
    bob.ok("upsert_property_definition", definition("l-" + id, "text", "\"owner_object_id\":\"" + id + "\""));
    bob.ok("set_property_value", value(id, "l-" + id, "locale de Bob"));
    everyone_syncs();
    return id;
  }

  void everyone_syncs() {
    bob.round();
    carol.round();
    bob.round();
    carol.round();
  }
  // A page Bob made and trashed, known to everyone: its id and its trash id
  // (Carol's light row).
  std::pair<std::string, std::string> page_trashed_by_bob(const std::string& name) {
    const std::string id = create(bob, "page", name);
    everyone_syncs();
    bob.ok("delete_object", R"({"id":")" + id + R"(","deletedBy":"bob"})");
    everyone_syncs();
    return {id, trash_id_of(carol, id)};
  }
  std::string trash_id_of(Guest& g, const std::string& object_id) {
    std::string rows = g.rows("SELECT id FROM trash WHERE original_entry_id = '" + object_id + "'");
    if (!rows.empty()) rows.pop_back();
    return rows;
  }
  // Every event of a copy's journal, and the count of one object's events.
  static constexpr const char* kJournal =
      "SELECT id || '|' || object_id || '|' || event_kind FROM object_events ORDER BY id";
  static std::string events_of(const std::string& id) {
    return "SELECT CAST(COUNT(*) AS TEXT) FROM object_events WHERE object_id = '" + id + "'";
  }
  // Every copy shows the same workspace.
  void expect_converged(const std::string& context) {
    const std::string on_server = trash_picture(server_db_);
    EXPECT_EQ(trash_picture(bob.db_path), on_server) << context << " : Bob";
    EXPECT_EQ(trash_picture(carol.db_path), on_server) << context << " : Carol";
  }
  // Nothing of the object lives, in any copy.
  void expect_not_alive(const std::string& id, const std::string& context) {
    for (const auto& [who, db] : {std::pair<std::string, std::filesystem::path>{"serveur", server_db_},
                                  {"Bob", bob.db_path},
                                  {"Carol", carol.db_path}}) {
      for (const std::string table : {"objects WHERE id", "tree_entries WHERE id", "property_values WHERE object_id",
                                      "relation_values WHERE object_id", "object_tags WHERE object_id",
                                      "property_definitions WHERE owner_object_id"})
        EXPECT_EQ(rows_text(db, "SELECT CAST(COUNT(*) AS TEXT) FROM " + table + " = '" + id + "'"), "0\n")
            << context << " : " << who << ", " << table;
    }
  }

  // The first request whose target holds `piece` meets `rule`; every
  // other is forwarded.
  void fault_once(ombrel::testing::FaultProxy::Rule rule, std::string piece) {
    proxy_->choose([rule, piece = std::move(piece), done = false](const std::string&,
                                                                   const std::string& target) mutable {
      if (done || target.find(piece) == std::string::npos) return ombrel::testing::FaultProxy::Rule{};
      done = true;
      return rule;
    });
  }

  // A row Carol's copy queued as a reader's turned editor meets Bob's restore (see its tests).
  void a_readers_row_meets_a_restore(bool pulled_first);

  static constexpr const char* kSecret = "create-secret-of-the-trash-conflicts-test";
  std::filesystem::path server_db_;
  Guest bob{"bob"};
  Guest carol{"carol"};
  std::string type_, rouge_, vert_, folder_, target_, other_target_;
};

// Offline, Bob moves the object to the trash (and, in the second half,
// deletes it for good) while Carol edits it in one way or another; Bob
// pushes first. The deletion holds everywhere; a trashed object comes back
// whole through Carol's restore, and its trash entry goes with it.
// A change whose operations could not be queued (the queue's table failing
// a moment): the change stays on Carol's copy, and her next round sends it
// whole, in the order made, so that Bob's copy gets it too.
TEST_F(RealServerTrash, AChangeThatCouldNotBeQueuedGoesWithTheNextRound) {
  auto refusing = set_metadata_enqueue(
      [](db::Connection&, const MetadataOp&) -> Status { return fail(CoreError::rule("disque plein")); });
  ::testing::internal::CaptureStderr();
  const std::string id = create(carol, type_, "Hors file");
  carol.ok("set_property_value", value(id, "d-note", "de Carol"));
  const std::string log = ::testing::internal::GetCapturedStderr();
  set_metadata_enqueue(std::move(refusing));
  EXPECT_NE(log.find("mise en file du push échouée"), std::string::npos) << log;
  EXPECT_EQ(carol.rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n");
  everyone_syncs();
  const std::string sql = "SELECT o.name || '|' || v.value FROM objects o JOIN property_values v ON v.object_id = o.id "
                          "WHERE o.id = '" + id + "'";
  EXPECT_EQ(rows_text(server_db_, sql), "Hors file|\"de Carol\"\n");
  EXPECT_EQ(bob.rows(sql), "Hors file|\"de Carol\"\n");
  EXPECT_EQ(carol.rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n");
}

TEST_F(RealServerTrash, ADeletionHoldsAgainstAnEditThatArrivesAfterIt) {
  struct Edit {
    const char* what;
    std::function<void(const std::string&)> make;
  };
  const Edit edits[] = {
      {"renommage", [this](const std::string& y) {
         carol.ok("rename_object", R"({"id":")" + y + R"(","name":"de Carol"})");
       }},
      {"valeur", [this](const std::string& y) {
         carol.ok("set_property_value", value(y, "d-note", "de Carol"));
       }},
      {"valeur d'une définition propre",
       [this](const std::string& y) {
         carol.ok("set_property_value", value(y, "l-" + y, "de Carol"));
       }},
      {"relation", [this](const std::string& y) {
         carol.ok("replace_relation_values", relation(y, other_target_));
       }},
      {"étiquettes", [this](const std::string& y) {
         carol.ok("set_object_tags", R"({"objectId":")" + y + R"(","tagIds":[")" + vert_ + R"("]})");
       }},
      {"déplacement", [this](const std::string& y) {
         carol.ok("move_tree_entry", R"({"id":")" + y + R"(","parentEntryId":")" + folder_ + R"("})");
       }},
  };
  for (const bool for_good : {false, true}) {
    for (const auto& edit : edits) {
      const std::string context = std::string(edit.what) + (for_good ? ", suppression définitive" : ", corbeille");
      const std::string y = full_object(context);
      const std::string before = trash_picture(server_db_);
      // Offline: each works on its own copy.
      bob.ok("delete_object", R"({"id":")" + y + R"(","deletedBy":"bob"})");
      const std::string trash_id = trash_id_of(bob, y);
      ASSERT_FALSE(trash_id.empty()) << context;
      if (for_good) bob.ok("delete_trash_entry", R"({"trashId":")" + trash_id + R"("})");
      edit.make(y);
      everyone_syncs();

      expect_not_alive(y, context);
      expect_converged(context);
      const std::string held = "SELECT CAST(COUNT(*) AS TEXT) FROM trash WHERE original_entry_id = '" + y + "'";
      EXPECT_EQ(rows_text(server_db_, held), for_good ? "0\n" : "1\n") << context;
      if (for_good) continue;

      // Carol restores it: the host's full row comes first; everyone then
      // holds the object as Bob trashed it, and no trash entry.
      EXPECT_EQ(carol.ok("restore_trash_entry", R"({"trashId":")" + trash_id + R"("})"), "\"" + y + "\"") << context;
      everyone_syncs();
      expect_converged(context + ", restauré");
      EXPECT_EQ(rows_text(server_db_, held), "0\n") << context;
      EXPECT_EQ(trash_picture(server_db_), before) << context;
    }
  }
  // The server said what it passed over, and why.
  const std::string logs = server_->logs();
  EXPECT_NE(logs.find("est dans la corbeille ici ; sa suppression l'emporte"), std::string::npos) << logs;
  EXPECT_NE(logs.find("est supprimé définitivement ici ; sa suppression l'emporte"), std::string::npos) << logs;
}

// A page whose text one member wrote in its room is trashed by the other,
// whose copy holds none of it, part of it or all of it, or more than the
// room took (typed offline). The trash row keeps the server's text and the
// trasher's own, and the restore, by either, brings both back.
TEST_F(RealServerTrash, TheTextOfATrashedPageIsTheServersWhateverTheTrashersCopyHeld) {
  struct Held {
    const char* what;
    std::vector<std::string> updates;
    std::vector<std::string> room = {kAbc, kDef};
  };
  const Held helds[] = {{"rien", {}},
                        {"une mise à jour de retard", {kAbc}},
                        {"tout", {kAbc, kDef}},
                        {"plus que le serveur", {kAbc, kDef}, {kAbc}}};
  int n = 0;
  for (Guest* trasher : {&bob, &carol}) {
    Guest& writer = trasher == &bob ? carol : bob;
    for (const auto& held : helds) {
      Guest& restorer = n++ % 2 == 0 ? writer : *trasher;
      const std::string context = trasher->username + " jette, sa copie tient " + held.what + ", " +
                                  restorer.username + " restaure";
      const std::string page = create(writer, "page", context);
      everyone_syncs();
      const auto row = find_workspace_entry(writer.app_db(), writer.secrets(), writer.ws);
      ASSERT_TRUE(row && row->auth_token) << context;
      for (const auto& update : held.room)
        ASSERT_EQ(testing::send_content_update(server_->port(), writer.ws, page, *row->auth_token, update), std::nullopt)
            << context;
      {
        auto conn = open_migrated(trasher->db_path);
        for (const auto& update : held.updates)
          ASSERT_TRUE(app_append_content_update(
              conn, page, ContentUpdate(reinterpret_cast<const std::uint8_t*>(update.data()), update.size())));
      }
      trasher->ok("delete_object", R"({"id":")" + page + R"(","deletedBy":")" + trasher->username + R"("})");
      everyone_syncs();
      const std::string trash_id = trash_id_of(restorer, page);
      ASSERT_FALSE(trash_id.empty()) << context;
      EXPECT_EQ(restorer.ok("restore_trash_entry", R"({"trashId":")" + trash_id + R"("})"), "\"" + page + "\"")
          << context;
      everyone_syncs();
      EXPECT_EQ(content_text(server_db_, page), "abcdef") << context;
      // What the restorer fetched from the server is the server's text too.
      if (&restorer != trasher) {
        EXPECT_EQ(content_text(restorer.db_path, page), "abcdef") << context;
      }
      expect_converged(context);
    }
  }
}

// Text typed in the room of a page that is in the trash on the server
// waits in its trash entry, whether the typist's window held its connection
// across the trash or opened one since: the page stays in the trash alone
// on every copy, and the restore, by either, brings back all the text the
// room took. Once the entry is purged, typing brings nothing back.
TEST_F(RealServerTrash, TextTypedInTheRoomOfATrashedPageWaitsInItsEntry) {
  struct Case {
    Guest* trasher;
    Guest* restorer;  // none: the trasher purges the entry instead
    bool held_open;
  };
  const Case cases[] = {{&bob, &carol, false}, {&bob, &bob, false},  {&carol, &carol, false},
                        {&carol, &bob, false}, {&bob, nullptr, false}, {&bob, &carol, true},
                        {&carol, &carol, true}, {&bob, nullptr, true}};
  for (const auto& c : cases) {
    Guest& writer = c.trasher == &bob ? carol : bob;
    const std::string context = c.trasher->username + " jette, " + writer.username +
                                (c.held_open ? " garde sa salle ouverte et écrit, " : " écrit, ") +
                                (c.restorer ? c.restorer->username + " restaure" : "l'entrée est purgée");
    const std::string page = create(writer, "page", context);
    everyone_syncs();
    const auto row = find_workspace_entry(writer.app_db(), writer.secrets(), writer.ws);
    ASSERT_TRUE(row && row->auth_token) << context;
    std::optional<testing::ContentRoomConnection> room;
    if (c.held_open) room.emplace(server_->port(), writer.ws, page, *row->auth_token);
    const auto type = [&](const std::string& update) {
      ASSERT_EQ(room ? room->send(update)
                     : testing::send_content_update(server_->port(), writer.ws, page, *row->auth_token, update),
                std::nullopt)
          << context;
    };
    type(kAbc);
    c.trasher->ok("delete_object", R"({"id":")" + page + R"(","deletedBy":")" + c.trasher->username + R"("})");
    everyone_syncs();
    const std::string trash_id = trash_id_of(*c.trasher, page);
    ASSERT_FALSE(trash_id.empty()) << context;
    if (!c.restorer) {
      c.trasher->ok("delete_trash_entry", R"({"trashId":")" + trash_id + R"("})");
      everyone_syncs();
    }
    type(kDef);
    room.reset();
    everyone_syncs();
    expect_not_alive(page, context);
    const std::string held = "SELECT id FROM trash WHERE original_entry_id = '" + page + "'";
    const std::string entries = c.restorer ? trash_id + "\n" : "";
    EXPECT_EQ(rows_text(server_db_, held), entries) << context;
    EXPECT_EQ(bob.rows(held), entries) << context;
    EXPECT_EQ(carol.rows(held), entries) << context;
    expect_converged(context);
    if (!c.restorer) continue;

    EXPECT_EQ(c.restorer->ok("restore_trash_entry", R"({"trashId":")" + trash_id + R"("})"), "\"" + page + "\"")
        << context;
    everyone_syncs();
    EXPECT_EQ(content_text(server_db_, page), "abcdef") << context;
    if (c.restorer != c.trasher) {
      EXPECT_EQ(content_text(c.restorer->db_path, page), "abcdef") << context;
    }
    // A window opened now is served all of it by the page's room.
    EXPECT_EQ(testing::ContentRoomConnection(server_->port(), writer.ws, page, *row->auth_token).text(), "abcdef")
        << context;
    EXPECT_EQ(rows_text(server_db_, held), "") << context;
    expect_converged(context + ", restaurée");
  }
}

// Carol makes a board and its text reaches the server's room before her
// push does, which leaves an empty page under the board's id there. Her
// push takes that page over: every copy holds her board, named, with its
// text, and none a nameless page.
TEST_F(RealServerTrash, ABoardWhoseTextArrivedBeforeItIsKeptEverywhere) {
  carol.ok("create_whiteboard", R"({"name":"Tableau de Carol","parentEntryId":null,"createdBy":null})");
  std::string board = carol.rows("SELECT id FROM objects WHERE name = 'Tableau de Carol'");
  ASSERT_FALSE(board.empty());
  board.pop_back();
  const auto row = find_workspace_entry(carol.app_db(), carol.secrets(), carol.ws);
  ASSERT_TRUE(row && row->auth_token);
  ASSERT_EQ(testing::send_content_update(server_->port(), carol.ws, board, *row->auth_token, kAbc), std::nullopt);
  everyone_syncs();
  const std::string held = "SELECT object_type_id || '|' || name FROM objects WHERE id = '" + board + "'";
  for (const auto& [who, db] : {std::pair<std::string, std::filesystem::path>{"serveur", server_db_},
                                {"Bob", bob.db_path},
                                {"Carol", carol.db_path}})
    EXPECT_EQ(rows_text(db, held), "whiteboard|Tableau de Carol\n") << who;
  EXPECT_EQ(content_text(server_db_, board), "abc");
  expect_converged("tableau arrivé après son texte");
}

// Offline, both trash the same page. The server keeps one entry for it, the
// first it received, every copy ends with that one, and its restore brings
// the page back in no trash.
TEST_F(RealServerTrash, TwoMembersTrashingOnePageLeaveOneEntry) {
  const std::string y = full_object("Jetée deux fois");
  const std::string before = trash_picture(server_db_);
  bob.ok("delete_object", R"({"id":")" + y + R"(","deletedBy":"bob"})");
  carol.ok("delete_object", R"({"id":")" + y + R"(","deletedBy":"carol"})");
  const std::string first = trash_id_of(bob, y);
  everyone_syncs();
  const std::string held = "SELECT id FROM trash WHERE original_entry_id = '" + y + "'";
  EXPECT_EQ(rows_text(server_db_, held), first + "\n");
  EXPECT_EQ(bob.rows(held), first + "\n");
  EXPECT_EQ(carol.rows(held), first + "\n");
  expect_converged("deux mises à la corbeille");

  EXPECT_EQ(carol.ok("restore_trash_entry", R"({"trashId":")" + first + R"("})"), "\"" + y + "\"");
  everyone_syncs();
  EXPECT_EQ(trash_picture(server_db_), before);
  expect_converged("restauration");
}

// An entry whose object is in place again (two entries for one page, as an
// older server kept them): its restore is refused in French and changes
// nothing, a rename made since included.
TEST_F(RealServerTrash, AnEntryWhoseObjectIsInPlaceIsNotRestored) {
  const std::string y = full_object("Restaurée");
  bob.ok("delete_object", R"({"id":")" + y + R"(","deletedBy":"bob"})");
  const std::string first = trash_id_of(bob, y);
  everyone_syncs();
  {
    auto conn = open_migrated(server_db_);
    ASSERT_TRUE(db::run(conn,
                        "INSERT INTO trash (id, original_entry_id, snapshot, deleted_at, deleted_by) "
                        "SELECT 'entree-en-trop', original_entry_id, snapshot, deleted_at, 'carol' FROM trash "
                        "WHERE id = ?1",
                        {first}));
    ASSERT_TRUE(db::run(conn, "UPDATE metadata_revision SET revision = revision + 1 WHERE id = 1"));
  }
  for (Guest* g : {&bob, &carol}) g->Desktop::round(g->ws, g->username, true);
  ASSERT_EQ(carol.rows("SELECT CAST(COUNT(*) AS TEXT) FROM trash"), "2\n");
  EXPECT_EQ(bob.ok("restore_trash_entry", R"({"trashId":")" + first + R"("})"), "\"" + y + "\"");
  everyone_syncs();
  bob.ok("rename_object", R"({"id":")" + y + R"(","name":"Renommée depuis"})");
  everyone_syncs();
  const std::string settled = trash_picture(server_db_);
  for (Guest* g : {&carol, &bob}) {
    const std::string mine = trash_picture(g->db_path);
    auto refused = g->call("restore_trash_entry", R"({"trashId":"entree-en-trop"})");
    EXPECT_EQ(refused.status, 400) << g->username << " " << refused.body;
    EXPECT_EQ(json::from_text<std::string>(refused.body).value_or(""),
              "« Renommée depuis » est déjà en place : cette entrée de la corbeille n'est pas restaurée.")
        << g->username;
    EXPECT_EQ(trash_picture(g->db_path), mine) << g->username;
  }
  everyone_syncs();
  EXPECT_EQ(trash_picture(server_db_), settled);
  expect_converged("restauration refusée");
}

// An editor may restore what is in the trash: the restore leaves the
// server with the object alive, whole, and without its trash entry.
TEST_F(RealServerTrash, AnEditorsRestoreTakesItsEntryOutOfTheServersTrash) {
  const std::string y = full_object("Page de Bob");
  const std::string before = trash_picture(server_db_);
  bob.ok("delete_object", R"({"id":")" + y + R"(","deletedBy":"bob"})");
  const std::string trash_id = trash_id_of(bob, y);
  everyone_syncs();
  EXPECT_EQ(carol.rows("SELECT CAST(COUNT(*) AS TEXT) FROM trash"), "1\n");

  EXPECT_EQ(carol.ok("restore_trash_entry", R"({"trashId":")" + trash_id + R"("})"), "\"" + y + "\"");
  everyone_syncs();
  EXPECT_EQ(rows_text(server_db_, "SELECT CAST(COUNT(*) AS TEXT) FROM trash"), "0\n") << server_->logs();
  EXPECT_EQ(trash_picture(server_db_), before);
  expect_converged("restauration par Carol");
  EXPECT_EQ(server_->logs().find("écartée"), std::string::npos) << server_->logs();
}

// Carol trashed a page with her text, and the server's row took more text
// since: her copy holds the host's row light, keeping the row and text she
// gave, and sends it each time her role goes from a reader's to one that
// may edit. Bob restores the page before that push lands, and his restore
// holds on every copy: her copy either pulls the row as gone first (her role
// went back to a reader's meanwhile), and the row gives way, or pushes it
// first, and the server takes from it her text alone, which joins no row.
// Either way her text stays with the page instead of taking it back to the
// trash on every copy.
void RealServerTrash::a_readers_row_meets_a_restore(bool pulled_first) {
  auto accesses = list_workspace_accesses(bob.app_db(), bob.secrets(), bob.ws);
  ASSERT_TRUE(accesses) << accesses.error();
  const std::string carol_profile = load_local_profile(carol.app_db()).value().id;
  std::string carol_access;
  for (const auto& access : *accesses)
    if (access.profile_id == carol_profile) carol_access = access.id;
  ASSERT_FALSE(carol_access.empty());
  auto give_carol = [&](const std::string& role) {
    auto done = set_workspace_access_role(bob.app_db(), bob.secrets(), bob.ws, carol_access, role);
    ASSERT_TRUE(done) << done.error();
  };
  const auto bob_row = find_workspace_entry(bob.app_db(), bob.secrets(), bob.ws);
  ASSERT_TRUE(bob_row && bob_row->auth_token);
  const std::string page = create(bob, "page", "Restaurée par Bob");
  everyone_syncs();
  ASSERT_EQ(testing::send_content_update(server_->port(), bob.ws, page, *bob_row->auth_token, kAbc), std::nullopt);
  {
    auto conn = open_migrated(carol.db_path);
    ASSERT_TRUE(app_append_content_update(
        conn, page, ContentUpdate(reinterpret_cast<const std::uint8_t*>(kAbc.data()), kAbc.size())));
  }
  carol.ok("delete_object", R"({"id":")" + page + R"(","deletedBy":"carol"})");
  const std::string trash_id = trash_id_of(carol, page);
  everyone_syncs();
  ASSERT_EQ(testing::send_content_update(server_->port(), bob.ws, page, *bob_row->auth_token, kDef), std::nullopt);
  give_carol("viewer");
  EXPECT_EQ(carol.round().role, "viewer");
  std::string kept = carol.rows("SELECT snapshot FROM trash WHERE id = '" + trash_id + "'");
  ASSERT_FALSE(kept.empty());
  kept.pop_back();
  ASSERT_TRUE(trash_entry_keeps_given_text(kept)) << kept;

  give_carol("editor");
  EXPECT_EQ(carol.round().role, "editor");
  const std::string queued_row = "SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue WHERE entity_kind = 'trash'";
  ASSERT_EQ(carol.rows(queued_row), "1\n") << "the row waits for the next push";
  if (pulled_first) give_carol("viewer");
  EXPECT_EQ(bob.ok("restore_trash_entry", R"({"trashId":")" + trash_id + R"("})"), "\"" + page + "\"");
  bob.round();
  if (pulled_first) {
    ASSERT_TRUE(carol.try_round());
    EXPECT_EQ(carol.rows(queued_row), "0\n");
    give_carol("editor");
    remote::forget_push_pause(carol.ws);
  } else {
    carol.round();
    EXPECT_EQ(carol.rows(queued_row), "0\n");
    EXPECT_EQ(rows_text(server_db_, "SELECT CAST(COUNT(*) AS TEXT) FROM trash"), "0\n") << server_->logs();
  }
  everyone_syncs();
  everyone_syncs();
  EXPECT_EQ(rows_text(server_db_, "SELECT CAST(COUNT(*) AS TEXT) FROM trash"), "0\n") << server_->logs();
  EXPECT_EQ(rows_text(server_db_, "SELECT name FROM objects WHERE id = '" + page + "'"), "Restaurée par Bob\n");
  expect_converged("restauration de Bob");
  for (const auto& [who, db] : {std::pair<std::string, std::filesystem::path>{"Bob", bob.db_path},
                                {"Carol", carol.db_path}})
    EXPECT_EQ(rows_text(db, kJournal), rows_text(server_db_, kJournal)) << who;
  EXPECT_EQ(content_text(server_db_, page), "abcdef");
  EXPECT_EQ(content_text(carol.db_path, page), "abc");
  // Unsent, for the page's room to take.
  EXPECT_EQ(carol.rows("SELECT CAST(dirty AS TEXT) FROM content_cache WHERE target_id = '" + page + "'"), "1\n");
}

TEST_F(RealServerTrash, AWholeRowQueuedByAReadersCopyGivesWayToARestoreItPulls) {
  a_readers_row_meets_a_restore(true);
}
TEST_F(RealServerTrash, ARowQueuedByAReadersCopyAndPushedAfterARestoreLeavesThePageRestored) {
  a_readers_row_meets_a_restore(false);
}

// The server takes a deletion for good from the owner alone here, and
// drops Carol's without a word: her copy refuses it, by one entry or by
// emptying the trash, so that her trash stays the server's and Bob's and
// the page's history stays everywhere. Bob's own purge then goes.
TEST_F(RealServerTrash, AnEditorsDeletionForGoodIsRefusedAndLosesNothing) {
  const std::string y = full_object("Gardée par le serveur");
  bob.ok("delete_object", R"({"id":")" + y + R"(","deletedBy":"bob"})");
  everyone_syncs();
  const std::string trash_id = trash_id_of(carol, y);
  ASSERT_FALSE(trash_id.empty());
  const std::string held = "SELECT CAST(COUNT(*) AS TEXT) FROM trash WHERE original_entry_id = '" + y + "'";
  const std::string journal = rows_text(server_db_, events_of(y));
  ASSERT_NE(journal, "0\n");
  const std::string refusal = json::to_text(std::string(kPurgeNotForThisRole));
  for (const auto& [command, body] : {std::pair<std::string, std::string>{"delete_trash_entry",
                                                                          R"({"trashId":")" + trash_id + R"("})"},
                                      {"empty_trash", "{}"}}) {
    const auto answer = carol.call(command, body);
    EXPECT_EQ(answer.status, 400) << command;
    EXPECT_EQ(answer.body, refusal) << command;
    EXPECT_EQ(carol.rows(held), "1\n") << command;
    everyone_syncs();
    for (const auto& [who, db] : {std::pair<std::string, std::filesystem::path>{"serveur", server_db_},
                                  {"Bob", bob.db_path},
                                  {"Carol", carol.db_path}}) {
      EXPECT_EQ(rows_text(db, held), "1\n") << command << " : " << who;
      EXPECT_EQ(rows_text(db, events_of(y)), journal) << command << " : " << who;
    }
    expect_converged(command);
  }
  EXPECT_EQ(server_->logs().find("écartée"), std::string::npos) << server_->logs();

  bob.ok("delete_trash_entry", R"({"trashId":")" + trash_id_of(bob, y) + R"("})");
  everyone_syncs();
  EXPECT_EQ(rows_text(server_db_, held), "0\n");
  EXPECT_EQ(carol.rows(held), "0\n");
  expect_converged("suppression par Bob");
}

// Offline, Bob makes an object, works on it and trashes it; its history
// travels after the trash row in his batch. The server keeps it for the
// object in its trash, Carol receives it, and it is there once the object
// is restored.
TEST_F(RealServerTrash, TheHistoryOfAnObjectMadeAndTrashedOfflineReachesTheOthers) {
  const std::string z = create(bob, type_, "Brouillon");
  bob.ok("rename_object", R"({"id":")" + z + R"(","name":"Brouillon relu"})");
  bob.ok("set_property_value", value(z, "d-note", "une note"));
  bob.ok("attach_tag", R"({"objectId":")" + z + R"(","tagId":")" + rouge_ + R"("})");
  bob.ok("delete_object", R"({"id":")" + z + R"(","deletedBy":"bob"})");
  const std::string journal = "SELECT id || '|' || event_kind FROM object_events WHERE object_id = '" + z + "' ORDER BY id";
  const std::string bobs = bob.rows(journal);
  ASSERT_NE(bobs, "");
  everyone_syncs();
  EXPECT_EQ(rows_text(server_db_, journal), bobs);
  EXPECT_EQ(carol.rows(journal), bobs);
  EXPECT_EQ(server_->logs().find("événement(s) écarté(s)"), std::string::npos) << server_->logs();

  EXPECT_EQ(carol.ok("restore_trash_entry", R"({"trashId":")" + trash_id_of(carol, z) + R"("})"), "\"" + z + "\"");
  everyone_syncs();
  expect_converged("restauration du brouillon");
  for (const auto& g : {&bob, &carol}) {
    const std::string now = g->rows(journal);
    for (std::size_t at = 0; at < bobs.size();) {
      const std::size_t end = bobs.find('\n', at);
      EXPECT_NE(now.find(bobs.substr(at, end - at + 1)), std::string::npos) << g->username;
      at = end + 1;
    }
  }
  EXPECT_EQ(rows_text(server_db_, journal), carol.rows(journal));
}

// The host answers with a row whose snapshot does not read: the light row
// stays as it was (its name with it), the error says why, and once the
// host's row is sound again the next restore asks it again and succeeds.
TEST_F(RealServerTrash, AnUnreadableRowFromTheHostLeavesTheLightRowAndIsAskedAgain) {
  const auto [w, trash_id] = page_trashed_by_bob("Compte rendu");
  ASSERT_FALSE(trash_id.empty());
  const std::string light = carol.rows("SELECT snapshot FROM trash");
  const std::string listed = carol.ok("list_trash_entries", "{}");
  EXPECT_NE(listed.find("Compte rendu"), std::string::npos) << listed;

  const std::string sound = rows_text(server_db_, "SELECT snapshot FROM trash WHERE id = '" + trash_id + "'");
  const auto set_host_snapshot = [&](const std::string& text) {
    auto conn = open_migrated(server_db_);
    ASSERT_TRUE(db::run(conn, "UPDATE trash SET snapshot = ?1 WHERE id = ?2", {text, trash_id}));
  };
  set_host_snapshot(R"({"snapshot_version":6,"entry":)");
  auto refused = carol.call("restore_trash_entry", R"({"trashId":")" + trash_id + R"("})");
  EXPECT_EQ(refused.status, 400);
  const std::string why = json::from_text<std::string>(refused.body).value_or("");
  EXPECT_TRUE(why.starts_with(kHostSentUnreadableTrashEntry)) << why;
  EXPECT_EQ(carol.rows("SELECT snapshot FROM trash"), light);
  EXPECT_EQ(carol.ok("list_trash_entries", "{}"), listed);

  set_host_snapshot(sound.substr(0, sound.size() - 1));
  EXPECT_EQ(carol.ok("restore_trash_entry", R"({"trashId":")" + trash_id + R"("})"), "\"" + w + "\"");
  everyone_syncs();
  expect_converged("restauration après une réponse illisible");
  EXPECT_EQ(rows_text(server_db_, "SELECT name FROM objects WHERE id = '" + w + "'"), "Compte rendu\n");
}

// The host answers with the row asked for, but the snapshot of another
// object in it: nothing is restored, the light row stays, and the other
// object stays in the trash.
TEST_F(RealServerTrash, AHostRowHoldingAnotherObjectIsNotRestored) {
  const std::string asked = create(bob, "page", "Demandée");
  const std::string other = create(bob, "page", "Autre");
  everyone_syncs();
  bob.ok("delete_object", R"({"id":")" + asked + R"(","deletedBy":"bob"})");
  bob.ok("delete_object", R"({"id":")" + other + R"(","deletedBy":"bob"})");
  everyone_syncs();
  const std::string trash_id = trash_id_of(carol, asked);
  ASSERT_FALSE(trash_id.empty());
  {
    auto conn = open_migrated(server_db_);
    ASSERT_TRUE(db::run(conn,
                        "UPDATE trash SET snapshot = (SELECT snapshot FROM trash WHERE original_entry_id = ?2) "
                        "WHERE id = ?1",
                        {trash_id, other}));
  }
  const std::string light = carol.rows("SELECT id || snapshot FROM trash ORDER BY id");
  const std::string mine = trash_picture(carol.db_path);
  auto refused = carol.call("restore_trash_entry", R"({"trashId":")" + trash_id + R"("})");
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(json::from_text<std::string>(refused.body).value_or(""), kHostSentAnotherObject);
  EXPECT_EQ(carol.rows("SELECT id || snapshot FROM trash ORDER BY id"), light);
  EXPECT_EQ(trash_picture(carol.db_path), mine);
  everyone_syncs();
  expect_converged("réponse d'un autre élément");
  expect_not_alive(other, "réponse d'un autre élément");
}

// Between Carol and the host, a proxy answers the fetch of the host's row
// with its own HTML page, then with the row cut short: each time the
// restore says why in French, and the light row stays to be asked again.
TEST_F(RealServerTrash, AnHtmlOrCutAnswerToTheFetchIsToldInFrench) {
  using Fault = ombrel::testing::FaultProxy::Fault;
  const auto [w, trash_id] = page_trashed_by_bob("Relevé");
  ASSERT_FALSE(trash_id.empty());
  const std::string light = carol.rows("SELECT snapshot FROM trash");
  for (const auto& [what, rule] : {std::pair{"page HTML", ombrel::testing::FaultProxy::Rule{.fault = Fault::OwnError,
                                                                                            .status = 200}},
                                   std::pair{"réponse tronquée",
                                             ombrel::testing::FaultProxy::Rule{.fault = Fault::CutBody, .chunk = 40}}}) {
    fault_once(rule, "/trash/");
    auto refused = carol.call("restore_trash_entry", R"({"trashId":")" + trash_id + R"("})");
    EXPECT_EQ(refused.status, 400) << what << " " << refused.body;
    EXPECT_EQ(json::from_text<std::string>(refused.body).value_or(""), remote::kHostTrashUnreadable) << what;
    EXPECT_EQ(carol.rows("SELECT snapshot FROM trash"), light) << what;
  }
  EXPECT_EQ(carol.ok("restore_trash_entry", R"({"trashId":")" + trash_id + R"("})"), "\"" + w + "\"");
  everyone_syncs();
  expect_converged("restauration après les réponses illisibles");
}

// Bob deletes for good what Carol knows from the trash: the server erases
// its journal, and so does Carol's copy, while the journal of what is
// restored stays.
TEST_F(RealServerTrash, TheJournalOfWhatIsDeletedForGoodGoesFromEveryCopy) {
  const std::string purged = full_object("Effacée");
  const std::string kept = full_object("Gardée");
  const auto events_of = [&](const std::filesystem::path& db, const std::string& id) {
    return rows_text(db, "SELECT CAST(COUNT(*) AS TEXT) FROM object_events WHERE object_id = '" + id + "'");
  };
  ASSERT_NE(events_of(carol.db_path, purged), "0\n");
  for (const auto& id : {purged, kept}) bob.ok("delete_object", R"({"id":")" + id + R"(","deletedBy":"bob"})");
  everyone_syncs();
  bob.ok("delete_trash_entry", R"({"trashId":")" + trash_id_of(bob, purged) + R"("})");
  EXPECT_EQ(carol.ok("restore_trash_entry", R"({"trashId":")" + trash_id_of(carol, kept) + R"("})"),
            "\"" + kept + "\"");
  everyone_syncs();
  for (const auto& [who, db] : {std::pair<std::string, std::filesystem::path>{"serveur", server_db_},
                                {"Bob", bob.db_path},
                                {"Carol", carol.db_path}}) {
    EXPECT_EQ(events_of(db, purged), "0\n") << who;
    EXPECT_NE(events_of(db, kept), "0\n") << who;
  }
  EXPECT_EQ(events_of(carol.db_path, kept), events_of(server_db_, kept));
  expect_converged("suppression définitive et restauration");
}

// Bob deletes for good an object Carol knows between two of her pulls, so
// that she never sees its trash row; in the second case she renames it
// offline meanwhile. The server erased its journal; her next rounds erase
// hers, and her journal is then Bob's and the server's.
TEST_F(RealServerTrash, AJournalTheServerErasedGoesFromAGuestThatNeverSawTheTrashRow) {
  struct Case {
    const char* what;
    bool renamed_offline;
  };
  const Case cases[] = {{"mise à la corbeille et supprimée entre deux pulls", false},
                        {"renommée hors ligne entre-temps", true}};
  for (const auto& c : cases) {
    const std::string y = full_object(c.what);
    const std::string of_y = events_of(y);
    ASSERT_NE(carol.rows(of_y), "0\n") << c.what;
    bob.ok("delete_object", R"({"id":")" + y + R"(","deletedBy":"bob"})");
    bob.ok("delete_trash_entry", R"({"trashId":")" + trash_id_of(bob, y) + R"("})");
    bob.round();
    ASSERT_EQ(rows_text(server_db_, of_y), "0\n") << c.what;
    if (c.renamed_offline) carol.ok("rename_object", R"({"id":")" + y + R"(","name":"de Carol"})");
    everyone_syncs();
    EXPECT_EQ(carol.rows(of_y), "0\n") << c.what;
    EXPECT_EQ(carol.rows(kJournal), bob.rows(kJournal)) << c.what;
    EXPECT_EQ(rows_text(server_db_, kJournal), bob.rows(kJournal)) << c.what;
    expect_not_alive(y, c.what);
    expect_converged(c.what);
  }
}

// Carol trashes a page; Bob, before his next pull, trashes it too (an entry
// of his own) and deletes it for good, by emptying his trash or by that one
// entry. Carol's entry reaches the server before Bob's deletion, or after
// it. His deletion holds: the page leaves her entry as well, or her entry is
// passed over and she is told, so that no trash anywhere holds a page whose
// journal the server erased, and every copy's journal ends as the server's,
// without the page's events.
TEST_F(RealServerTrash, APageTwoMembersTrashedIsDeletedForGoodByEitherOne) {
  const struct {
    const char* what;
    bool empties;
    bool carol_first;
  } cases[] = {{"corbeille vidée après l'entrée de Carol", true, true},
               {"entrée supprimée après l'entrée de Carol", false, true},
               {"corbeille vidée avant l'entrée de Carol", true, false}};
  for (const auto& c : cases) {
    const std::string y = full_object(c.what);
    const std::string of_y = events_of(y);
    ASSERT_NE(carol.rows(of_y), "0\n") << c.what;
    carol.ok("delete_object", R"({"id":")" + y + R"(","deletedBy":"carol"})");
    if (c.carol_first) carol.round();
    bob.ok("delete_object", R"({"id":")" + y + R"(","deletedBy":"bob"})");
    if (c.empties)
      bob.ok("empty_trash", "{}");
    else
      bob.ok("delete_trash_entry", R"({"trashId":")" + trash_id_of(bob, y) + R"("})");
    bob.round();
    if (!c.carol_first) {
      EXPECT_EQ(carol.round().refused,
                (std::vector<std::string>{"Vos modifications d'un objet n'ont pas été appliquées : l'objet avait été "
                                          "supprimé définitivement entre-temps par un autre membre."}))
          << c.what;
    }
    everyone_syncs();
    const std::string held = "SELECT CAST(COUNT(*) AS TEXT) FROM trash WHERE original_entry_id = '" + y + "'";
    for (const auto& [who, db] : {std::pair<std::string, std::filesystem::path>{"serveur", server_db_},
                                  {"Bob", bob.db_path},
                                  {"Carol", carol.db_path}}) {
      EXPECT_EQ(rows_text(db, held), "0\n") << c.what << " : " << who;
      EXPECT_EQ(rows_text(db, of_y), "0\n") << c.what << " : " << who;
      EXPECT_EQ(rows_text(db, kJournal), rows_text(server_db_, kJournal)) << c.what << " : " << who;
    }
    expect_not_alive(y, c.what);
    expect_converged(c.what);
  }
}

// Carol trashes a page while Bob renames it before his pull; his push's
// reply is cut, so his copy keeps the page alive beside Carol's trash row
// (his rename still waits to go), and he deletes that row for good. The
// server, where the page is only in the trash, deletes it for good too:
// its journal goes from every copy and the server remembers it as purged.
TEST_F(RealServerTrash, APurgeOfARowWhoseObjectTheOwnersCopyKeptAliveErasesItsJournalEverywhere) {
  using Fault = ombrel::testing::FaultProxy::Fault;
  const std::string y = full_object("Gardée par Bob");
  const std::string of_y = events_of(y);
  ASSERT_NE(rows_text(server_db_, of_y), "0\n");
  carol.ok("delete_object", R"({"id":")" + y + R"(","deletedBy":"carol"})");
  carol.round();
  bob.ok("rename_object", R"({"id":")" + y + R"(","name":"de Bob"})");
  fault_once(ombrel::testing::FaultProxy::Rule{.fault = Fault::DropReply}, "/push");
  (void)bob.try_round();
  proxy_->forward_all();
  const std::string trash_id = trash_id_of(bob, y);
  ASSERT_FALSE(trash_id.empty());
  bob.ok("delete_trash_entry", R"({"trashId":")" + trash_id + R"("})");
  std::this_thread::sleep_for(remote::kFirstPushPause + std::chrono::milliseconds(150));
  everyone_syncs();
  for (const auto& [who, db] : {std::pair<std::string, std::filesystem::path>{"serveur", server_db_},
                                {"Bob", bob.db_path},
                                {"Carol", carol.db_path}}) {
    EXPECT_EQ(rows_text(db, of_y), "0\n") << who;
    EXPECT_EQ(rows_text(db, kJournal), rows_text(server_db_, kJournal)) << who;
  }
  EXPECT_EQ(rows_text(server_db_, "SELECT object_id FROM purged_objects WHERE object_id = '" + y + "'"), y + "\n");
  expect_not_alive(y, "après la suppression définitive");
  expect_converged("après la suppression définitive");
}

// Carol makes a page and a board, and pulls while her push waits: the
// pull's list of what the server deleted for good (it holds one) never
// takes what she has not sent. Both keep their journal, and Bob receives
// them with it.
TEST_F(RealServerTrash, WhatAGuestMadeAndHasNotSentKeepsItsJournalThroughAPull) {
  const std::string gone = full_object("Effacée");
  bob.ok("delete_object", R"({"id":")" + gone + R"(","deletedBy":"bob"})");
  bob.ok("delete_trash_entry", R"({"trashId":")" + trash_id_of(bob, gone) + R"("})");
  bob.round();
  const std::string page = create(carol, "page", "Page de Carol");
  carol.ok("create_whiteboard", R"({"name":"Tableau de Carol","parentEntryId":null,"createdBy":null})");
  std::string board = carol.rows("SELECT id FROM objects WHERE name = 'Tableau de Carol'");
  ASSERT_FALSE(board.empty());
  board.pop_back();
  const std::string ids = "('" + page + "', '" + board + "')";
  const std::string journal =
      "SELECT id || '|' || object_id || '|' || event_kind FROM object_events WHERE object_id IN " + ids + " ORDER BY id";
  const std::string held = "SELECT id || '|' || name FROM objects WHERE id IN " + ids + " ORDER BY id";
  const std::string carols = carol.rows(journal);
  const std::string objects = carol.rows(held);
  ASSERT_EQ(carol.rows("SELECT CAST(COUNT(DISTINCT object_id) AS TEXT) FROM object_events WHERE object_id IN " + ids),
            "2\n");

  const std::size_t pulls = proxy_->seen("GET", "/snapshot");
  fault_once(ombrel::testing::FaultProxy::Rule{.fault = ombrel::testing::FaultProxy::Fault::OwnError, .status = 503},
             "/push");
  (void)carol.try_round();
  proxy_->forward_all();
  ASSERT_GT(proxy_->seen("GET", "/snapshot"), pulls);
  EXPECT_EQ(carol.rows(journal), carols);
  EXPECT_EQ(carol.rows(held), objects);

  std::this_thread::sleep_for(remote::kFirstPushPause + std::chrono::milliseconds(150));
  everyone_syncs();
  EXPECT_EQ(carol.rows(journal), carols);
  EXPECT_EQ(bob.rows(journal), carols);
  EXPECT_EQ(bob.rows(held), objects);
  expect_converged("après l'envoi de Carol");
}

// The same conflict under a bad network: Bob's push of the trash reaches
// the server but its reply is cut, Carol's edit is first answered 503, the
// host's trash row is first unavailable to Carol's restore, and the push of
// that restore is cut too. Each retry sends the same changes again; every
// copy ends with the object restored once, whole, and no trash entry. (What
// a round answers after a failed push is not looked at here.)
TEST_F(RealServerTrash, UnderFaultsTheDeletionAndTheRestoreArriveOnceAndConverge) {
  using Fault = ombrel::testing::FaultProxy::Fault;
  const ombrel::testing::FaultProxy::Rule cut{.fault = Fault::DropReply};
  const ombrel::testing::FaultProxy::Rule unavailable{.fault = Fault::OwnError, .status = 503};
  const std::string y = full_object("Fiche sous pannes");
  const std::string before = trash_picture(server_db_);
  bob.ok("delete_object", R"({"id":")" + y + R"(","deletedBy":"bob"})");
  const std::string trash_id = trash_id_of(bob, y);
  carol.ok("rename_object", R"({"id":")" + y + R"(","name":"de Carol"})");
  carol.ok("set_property_value", value(y, "d-note", "de Carol"));

  fault_once(cut, "/push");
  (void)bob.try_round();
  EXPECT_EQ(rows_text(server_db_, "SELECT CAST(COUNT(*) AS TEXT) FROM trash"), "1\n");
  fault_once(unavailable, "/push");
  (void)carol.try_round();
  proxy_->forward_all();
  // A push that got no answer waits out its pause before it is sent again.
  std::this_thread::sleep_for(remote::kFirstPushPause + std::chrono::milliseconds(150));
  everyone_syncs();
  expect_not_alive(y, "après les pannes");
  expect_converged("après les pannes");

  fault_once(unavailable, "/trash/");
  auto refused = carol.call("restore_trash_entry", R"({"trashId":")" + trash_id + R"("})");
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(refused.body.find("SQLite"), std::string::npos) << refused.body;
  EXPECT_NE(carol.ok("list_trash_entries", "{}").find("Fiche sous pannes"), std::string::npos);

  fault_once(cut, "/push");
  EXPECT_EQ(carol.ok("restore_trash_entry", R"({"trashId":")" + trash_id + R"("})"), "\"" + y + "\"");
  (void)carol.try_round();
  proxy_->forward_all();
  std::this_thread::sleep_for(remote::kFirstPushPause + std::chrono::milliseconds(150));
  everyone_syncs();
  EXPECT_EQ(rows_text(server_db_, "SELECT CAST(COUNT(*) AS TEXT) FROM trash"), "0\n") << server_->logs();
  EXPECT_EQ(trash_picture(server_db_), before);
  expect_converged("restauration après les pannes");
  // The host was asked again after its 503.
  EXPECT_EQ(proxy_->seen("GET", "/trash/" + trash_id), 2u);
}

// A Type Carol deletes with its objects while her copy still holds a view Bob
// has deleted, then brings back, before her next round or after rounds that
// left her the host's light rows of the objects: the undo fetches those from
// the host first, in one request, and sends the view again as it was, and
// Bob's copy, finding it back unchanged, sends its deletion again. Every row
// comes back as it was deleted, everywhere; Bob's deletion of the view holds
// and the other view is back.
TEST_F(RealServerTrash, AnUndoneTypeDeletionLeavesDeletedTheViewAnotherMemberDeleted) {
  for (const bool rounds_between : {false, true}) {
    SCOPED_TRACE(rounds_between ? "rounds between" : "no round between");
    const std::string n = std::to_string(rounds_between);
    const std::string livre =
        json::from_text<ObjectType>(bob.ok("create_object_type", R"({"name":"Livre )" + n + R"("})")).value().id;
    const std::string titre = "d-titre-" + n;
    bob.ok("upsert_property_definition", definition(titre, "text", "\"object_type_id\":\"" + livre + "\""));
    const std::string a = create(bob, livre, "Premier");
    const std::string b = create(bob, livre, "Second");
    bob.ok("set_property_value", value(a, titre, "un titre"));
    bob.ok("replace_relation_values", relation(b, target_));
    bob.ok("attach_tag", R"({"objectId":")" + b + R"(","tagId":")" + vert_ + R"("})");
    const auto view = [&](const std::string& name) {
      return json::from_text<ObjectTypeView>(bob.ok("create_object_type_view",
                                                    R"({"objectTypeId":")" + livre + R"(","name":")" + name +
                                                        R"(","viewKind":"table","config":"{}"})"))
          .value()
          .id;
    };
    const std::string kept = view("Tableau");
    const std::string gone = view("Liste");
    everyone_syncs();
    const std::string views = "SELECT id || '|' || object_type_id || '|' || name FROM object_type_views ORDER BY id";
    ASSERT_NE(carol.rows(views).find(gone), std::string::npos);

    bob.ok("delete_object_type_view", R"({"id":")" + gone + R"("})");
    bob.round();
    const std::string before = trash_picture(server_db_);
    const std::string views_before = rows_text(server_db_, views);
    ASSERT_EQ(views_before.find(gone), std::string::npos);
    ASSERT_NE(views_before.find(kept), std::string::npos);

    carol.ok("trash_objects_and_delete_object_type", R"({"id":")" + livre + R"(","deletedBy":"carol"})");
    if (rounds_between) {
      everyone_syncs();
      ASSERT_NE(carol.rows("SELECT CAST(COUNT(*) AS TEXT) FROM trash WHERE snapshot LIKE '%\"content_pending\":true%'"),
                "0\n")
          << "no light row to fetch";
    }
    const auto batches_before = proxy_->seen("GET", "/trash?ids=");
    const auto rows_before = proxy_->seen("GET", "/trash/");
    carol.ok("undo_delete_object_type", R"({"id":")" + livre + R"(","changedBy":"carol"})");
    // Her light rows, both, in one request.
    EXPECT_EQ(proxy_->seen("GET", "/trash?ids=") - batches_before, rounds_between ? 1u : 0u);
    EXPECT_EQ(proxy_->seen("GET", "/trash/"), rows_before);
    everyone_syncs();
    everyone_syncs();
    EXPECT_EQ(trash_picture(server_db_), before) << server_->logs();
    EXPECT_EQ(rows_text(server_db_, views), views_before);
    for (Guest* g : {&bob, &carol}) EXPECT_EQ(g->rows(views), views_before) << g->username;
    expect_converged("Type rendu");
  }
}

// What the server takes from the workspace's owner and admins alone, and
// drops without a word from anyone else: the workspace's settings (the
// project module's switch among them) and its members. Carol's copy, an
// editor's, refuses each before it writes, so that it stays the server's
// and Bob's; Bob's own changes of the same go everywhere.
class RealServerRoles : public RealServerTrash {
 protected:
  // `guest` joins by an invitation of Bob's as an admin.
  void join_as_admin(Guest& guest) {
    auto invitation = create_workspace_invitation(bob.fx.app, bob.app_db(), bob.secrets(),
                                                  InvitationInput{bob.ws, "Pour " + guest.username, "admin", std::nullopt, 1});
    ASSERT_TRUE(invitation) << invitation.error();
    auto joined = join_remote_workspace(guest.fx.app, guest.app_db(), guest.secrets(),
                                        RemoteJoin{"Équipe", proxy_->ws_url(), bob.ws, invitation->secret});
    ASSERT_TRUE(joined) << joined.error();
    guest.open(*joined);
    EXPECT_EQ(guest.round().role, "admin");
  }
};

TEST_F(RealServerRoles, AnEditorsCopyRefusesWhatTheServerTakesFromOwnersAndAdminsAlone) {
  bob.ok("add_member", R"({"workspaceId":")" + bob.ws + R"(","username":"dora","displayName":"Dora","email":"d@x"})");
  everyone_syncs();
  const std::string members = "SELECT username || '|' || role FROM members ORDER BY username";
  const std::string settings = "SELECT key || '|' || value FROM workspace_settings ORDER BY key";
  const std::string held_members = rows_text(server_db_, members);
  const std::string held_settings = rows_text(server_db_, settings);
  ASSERT_NE(held_members.find("dora|member"), std::string::npos) << held_members;
  ASSERT_EQ(carol.rows(members), held_members);
  const std::string ws = R"("workspaceId":")" + carol.ws + R"(",)";
  struct Refused {
    std::string command, body;
    std::string_view refusal;
  };
  for (const Refused& call : {
           Refused{"set_workspace_setting", R"({"key":"history_depth_days","value":"3"})", kSettingNotForThisRole},
           Refused{"pm_enable_module", "{}", kSettingNotForThisRole},
           Refused{"add_member", "{" + ws + R"("username":"eve","displayName":"Eve","email":"e@x"})",
                   kMembersNotForThisRole},
           Refused{"remove_member", "{" + ws + R"("username":"dora"})", kMembersNotForThisRole},
           Refused{"update_member_role", "{" + ws + R"("username":"dora","role":"owner"})", kMembersNotForThisRole},
       }) {
    const auto answer = carol.call(call.command, call.body);
    EXPECT_EQ(answer.status, 400) << call.command << " → " << answer.body;
    EXPECT_EQ(answer.body, json::to_text(std::string(call.refusal))) << call.command;
    EXPECT_EQ(carol.rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n") << call.command;
    everyone_syncs();
    for (const auto& [who, db] : {std::pair<std::string, std::filesystem::path>{"serveur", server_db_},
                                  {"Bob", bob.db_path},
                                  {"Carol", carol.db_path}}) {
      EXPECT_EQ(rows_text(db, members), held_members) << call.command << " : " << who;
      EXPECT_EQ(rows_text(db, settings), held_settings) << call.command << " : " << who;
    }
  }

  bob.ok("set_workspace_setting", R"({"key":"history_depth_days","value":"3"})");
  bob.ok("update_member_role", R"({"workspaceId":")" + bob.ws + R"(","username":"dora","role":"owner"})");
  everyone_syncs();
  EXPECT_NE(carol.rows(settings).find("history_depth_days|3"), std::string::npos);
  EXPECT_NE(carol.rows(members).find("dora|owner"), std::string::npos);
  for (Guest* g : {&bob, &carol}) {
    EXPECT_EQ(g->rows(settings), rows_text(server_db_, settings)) << g->username;
    EXPECT_EQ(g->rows(members), rows_text(server_db_, members)) << g->username;
  }
}


// An admin may do what an editor may not, within the owner's protections:
// the server drops an admin's change that gives the role owner or changes
// the owner's, so Dora's copy (an admin's) refuses those, and her removal
// of a member and her setting go everywhere.
TEST_F(RealServerRoles, AnAdminsCopyRefusesWhatTheServerTakesFromTheOwnerAlone) {
  Guest dora{"dora"};
  join_as_admin(dora);
  if (HasFatalFailure()) return;
  bob.ok("add_member", R"({"workspaceId":")" + bob.ws + R"(","username":"eve","displayName":"Eve","email":"e@x"})");
  bob.ok("add_member", R"({"workspaceId":")" + bob.ws + R"(","username":"fred","displayName":"Fred","email":"f@x"})");
  const auto all_sync = [&] {
    for (int i = 0; i < 2; ++i) {
      everyone_syncs();
      dora.round();
    }
  };
  all_sync();
  const std::string members = "SELECT username || '|' || role FROM members ORDER BY username";
  const std::string held = rows_text(server_db_, members);
  ASSERT_EQ(dora.rows(members), held);
  const std::string ws = R"({"workspaceId":")" + dora.ws + R"(",)";
  for (const std::string& body :
       {ws + R"("username":"eve","role":"owner"})", ws + R"("username":"bob","role":"member"})"}) {
    const auto answer = dora.call("update_member_role", body);
    EXPECT_EQ(answer.status, 400) << body << " → " << answer.body;
    EXPECT_EQ(answer.body, json::to_text(std::string(kMembersOwnerRoleNotForThisRole))) << body;
    EXPECT_EQ(dora.rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n") << body;
    all_sync();
    for (const auto& [who, db] : {std::pair<std::string, std::filesystem::path>{"serveur", server_db_},
                                  {"Bob", bob.db_path},
                                  {"Dora", dora.db_path}})
      EXPECT_EQ(rows_text(db, members), held) << body << " : " << who;
  }

  dora.ok("remove_member", ws + R"("username":"fred"})");
  dora.ok("set_workspace_setting", R"({"key":"history_depth_days","value":"5"})");
  all_sync();
  const std::string settings = "SELECT key || '|' || value FROM workspace_settings ORDER BY key";
  EXPECT_EQ(rows_text(server_db_, members).find("fred|"), std::string::npos);
  EXPECT_NE(rows_text(server_db_, settings).find("history_depth_days|5"), std::string::npos);
  for (Guest* g : {&bob, &carol, &dora}) EXPECT_EQ(g->rows(settings), rows_text(server_db_, settings)) << g->username;
}

// Dora, an admin, switches off the project's milestones and validation (no
// one had switched them yet) and sets how long the history is kept (Bob
// had), adds a member and removes Carol; Bob lowers her to editor before
// her copy sends them. The server drops them without a word; her copy,
// which can never send them again, takes the server's settings and members
// back with its next pull (settings the server holds none of included) and
// shows what everyone else does.
TEST_F(RealServerRoles, AnAdminLoweredBeforeHerSettingsWentTakesTheServersBack) {
  Guest dora{"dora"};
  join_as_admin(dora);
  if (HasFatalFailure()) return;
  bob.ok("set_workspace_setting", R"({"key":"history_depth_days","value":"3"})");
  everyone_syncs();
  dora.round();
  const std::string settings = "SELECT key || '|' || value FROM workspace_settings WHERE key <> 'pm_last_number' ORDER BY key";
  const std::string held = rows_text(server_db_, settings);
  ASSERT_EQ(dora.rows(settings), held);

  dora.ok("set_workspace_setting", R"({"key":"pm.milestones","value":"false"})");
  dora.ok("set_workspace_setting", R"({"key":"pm.validation","value":"false"})");
  dora.ok("set_workspace_setting", R"({"key":"history_depth_days","value":"9"})");
  const std::string ws = R"({"workspaceId":")" + dora.ws + R"(",)";
  dora.ok("add_member", ws + R"("username":"eve","displayName":"Eve","email":"e@x"})");
  dora.ok("remove_member", ws + R"("username":"carol"})");
  {
    auto accesses = list_workspace_accesses(bob.app_db(), bob.secrets(), bob.ws);
    ASSERT_TRUE(accesses) << accesses.error();
    const std::string profile = load_local_profile(dora.app_db()).value().id;
    for (const auto& access : *accesses)
      if (access.profile_id == profile) {
        ASSERT_TRUE(set_workspace_access_role(bob.app_db(), bob.secrets(), bob.ws, access.id, "editor"));
      }
  }
  EXPECT_EQ(dora.round().role, "editor");
  dora.round();
  everyone_syncs();
  EXPECT_EQ(rows_text(server_db_, settings), held);
  for (Guest* g : {&bob, &carol, &dora}) EXPECT_EQ(g->rows(settings), held) << g->username;
  // Her changes of the members, dropped alike, were taken back already.
  const std::string members = "SELECT username || '|' || role FROM members ORDER BY username";
  EXPECT_EQ(rows_text(server_db_, members).find("eve|"), std::string::npos);
  for (Guest* g : {&bob, &carol, &dora}) EXPECT_EQ(g->rows(members), rows_text(server_db_, members)) << g->username;
  EXPECT_EQ(dora.rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n");
}

// The server keeps a member's notification only in her own name, and lets
// her take back only those meant for her: a claim for another reaches no
// other copy.
TEST_F(RealServerRoles, ANotificationTravelsOnlyInItsSendersNameAndOnlyItsTargetTakesIt) {
  bob.ok("add_member", R"({"workspaceId":")" + bob.ws + R"(","username":"dora","displayName":"Dora","email":"d@x"})");
  everyone_syncs();
  ASSERT_NE(rows_text(server_db_, "SELECT username FROM members").find("carol"), std::string::npos);
  const auto notify = [](Guest& from, std::string_view target, std::string_view actor, std::string_view context) {
    from.ok("pm_create_notification", R"({"kind":"mention","target":")" + std::string(target) + R"(","actor":")" +
                                          std::string(actor) + R"(","taskId":null,"nodeId":null,"context":")" +
                                          std::string(context) + "\"}");
  };
  notify(bob, "dora", "bob", "De Bob");
  notify(carol, "bob", "carol", "De Carol");
  notify(carol, "dora", "bob", "Au nom de Bob");
  everyone_syncs();
  const std::string notes = "SELECT target || '|' || actor || '|' || context FROM pm_notifications ORDER BY context";
  const std::string sent = "dora|bob|De Bob\nbob|carol|De Carol\n";
  EXPECT_EQ(rows_text(server_db_, notes), sent);
  for (Guest* g : {&bob, &carol}) EXPECT_EQ(g->rows(notes), sent) << g->username;

  // Carol's copy refuses to take Dora's, which the server would keep for
  // Dora: every copy, Carol's included, still holds it.
  const auto refused = carol.call("pm_take_notifications", R"({"username":"dora"})");
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(refused.body, json::to_text(notifications_of_another_text("dora")));
  EXPECT_EQ(carol.rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n");
  everyone_syncs();
  EXPECT_EQ(rows_text(server_db_, notes), sent);
  for (Guest* g : {&bob, &carol}) EXPECT_EQ(g->rows(notes), sent) << g->username;

  bob.ok("pm_take_notifications", R"({"username":"bob"})");
  everyone_syncs();
  EXPECT_EQ(rows_text(server_db_, notes), "dora|bob|De Bob\n");
  EXPECT_EQ(bob.rows(notes), "dora|bob|De Bob\n");
  EXPECT_EQ(bob.rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue"), "0\n");
}

// A copy that took another's notification before its command refused it (an
// older version, a page that passed another's name): the server keeps the
// notification for its target, and the copy lets its taking go with the
// next rounds, holds the notification again, and sends nothing more.
TEST_F(RealServerRoles, ATakingTheServerRefusedLeavesTheQueueAndTheNotificationComesBack) {
  bob.ok("add_member", R"({"workspaceId":")" + bob.ws + R"(","username":"dora","displayName":"Dora","email":"d@x"})");
  bob.ok("pm_create_notification", R"({"kind":"mention","target":"dora","actor":"bob","taskId":null,"nodeId":null,)"
                                   R"("context":"De Bob"})");
  everyone_syncs();
  const std::string notes = "SELECT target || '|' || actor || '|' || context FROM pm_notifications";
  const std::string queued = "SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue";
  const std::string sent = "dora|bob|De Bob\n";
  ASSERT_EQ(carol.rows(notes), sent);
  // As the command did before it refused: taken here, its taking queued.
  auto session = carol.fx.app.states.find<WorkspaceSession>();
  ASSERT_TRUE(session);
  auto taken = with_workspace(*session, [](OpenWorkspace& open) -> Result<std::size_t> {
    auto rows = take_pm_notifications(open.conn, "dora");
    if (!rows) return fail(rows.error());
    for (const auto& row : *rows) queue_push(open, MetadataOp::DeletePmNotification{row.id});
    return rows->size();
  });
  ASSERT_EQ(taken, 1u);
  ASSERT_EQ(carol.rows(notes), "");
  for (int round = 0; round < 3; ++round) carol.round();
  EXPECT_EQ(carol.rows(queued), "0\n");
  EXPECT_EQ(carol.rows(notes), sent);
  // Its note went with it: no later put-back weighs it again.
  EXPECT_EQ(carol.rows("SELECT CAST(COUNT(*) AS TEXT) FROM sync_changed_fields WHERE entity_kind = 'pm_notification'"),
            "0\n");
  everyone_syncs();
  EXPECT_EQ(carol.rows(queued), "0\n");
  EXPECT_EQ(rows_text(server_db_, notes), sent);
  for (Guest* g : {&bob, &carol}) EXPECT_EQ(g->rows(notes), sent) << g->username;
}

}  // namespace
}  // namespace ombrel::app
