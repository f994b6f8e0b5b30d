// The commands that talk to a workspace's server, through the dispatcher,
// against the scripted stand-in: the workspace found anew in app.db, the
// local checks before any lookup or request, the records handed to the page,
// the asset fetch and the host's trash row.
#include "app/commands/remote_sharing.hpp"

#include <gtest/gtest.h>

#include "app/commands/trash.hpp"
#include "app/remote/requests.hpp"
#include "app/shell/setup.hpp"
#include "app/state/server_control.hpp"
#include "app/testing/app_fixture.hpp"
#include "app/testing/fake_workspace_server.hpp"
#include "app/testing/model_session.hpp"
#include "app/testing/remote_workspace_row.hpp"
#include "core/history/trash.hpp"
#include "json/record.hpp"

#include <chrono>
#include <thread>

namespace ombrel::app {
namespace {

using ombrel::testing::FakeWorkspaceServer;
using ombrel::testing::RecordedRequest;
using ombrel::testing::ScriptedReply;

// The 8 signature bytes that open a PNG, then 56 zero bytes, 64 in all. The data URL check further
// down depends on this start: 8 bytes fill ten base64 characters and four bits of the eleventh,
// and the zero byte that follows completes that one to the final "o" of "iVBORw0KGgo".
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(56, '\0');

// Drives the commands through fx.call with JSON arguments, so argument decoding and the JSON form
// of answers and errors are tested together with the command bodies.
class RemoteCommands : public ::testing::Test {
 protected:
  // The bus address leaves the process environment before setup_app runs, so code that reads the
  // variable during setup finds none. It is not put back, so later tests in the same process run
  // without it too.
  void SetUp() override {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
    // half-built application.
    ASSERT_TRUE(setup_app(fx.app, SetupPlatform{}));
  }
  // Adds the row through the dispatcher. No server_url writes a JSON null, which makes the
  // workspace one hosted here; the token is written in both cases. The JSON is joined by hand
  // without escaping, so ids, addresses and tokens passed here must hold no quote or backslash.
  void add_workspace(const std::string& id, const std::optional<std::string>& server_url,
                     const std::string& token = "tok-1") {
    std::string body = "{\"id\":\"" + id + "\",\"name\":\"N\",\"serverUrl\":" +
                       (server_url ? "\"" + *server_url + "\"" : std::string("null")) + ",\"authToken\":\"" + token +
                       "\"}";
    auto added = fx.call("app_add_workspace", body);
    // ASSERT leaves this helper only; the calling test goes on, with the failure recorded.
    ASSERT_EQ(added.status, 200) << added.body;
  }
  static std::string ws_url(const FakeWorkspaceServer& server) {
    return "ws://127.0.0.1:" + std::to_string(server.port());
  }
  // Reads the local profile as the commands do. ASSERT can't be used in a function that returns a
  // value, so a failed load is recorded and an empty id returned.
  std::string profile_id() {
    auto profile = load_local_profile(*fx.app.states.find<AppDb>());
    EXPECT_TRUE(profile);
    return profile ? profile->id : std::string();
  }
  testing::AppFixture fx;
};

// No row has the id "nope", so the error text shows how far a command got: an argument error means
// that the check came first, the "workspace inconnu" text that the arguments passed and the lookup
// was reached.
TEST_F(RemoteCommands, LocalChecksComeBeforeAnyLookup) {
  // The second case breaks two rules at once, an unknown role spelling and a maxUses of 0, and
  // must name the role: roles are checked first and are case-sensitive. The last one shows that an
  // empty label is not refused before the lookup.
  const struct {
    std::string args;
    std::string error;
  } cases[] = {
      {R"({"workspaceId":"nope","label":"l","role":"owner"})", "rôle invalide : owner"},
      {R"({"workspaceId":"nope","label":"l","role":"Editor","maxUses":0})", "rôle invalide : Editor"},
      {R"({"workspaceId":"nope","label":"l","role":"editor","maxUses":0})",
       "Le nombre d'usages doit être d'au moins 1."},
      {R"({"workspaceId":"nope","label":"","role":"editor","maxUses":null})", "workspace inconnu dans app.db : nope"},
  };
  for (const auto& c : cases) {
    // A refusal travels as status 400 with the message as a JSON string, hence the to_text around
    // the expected text.
    auto answer = fx.call("create_workspace_invitation", c.args);
    EXPECT_EQ(answer.status, 400) << c.args;
    EXPECT_EQ(answer.body, json::to_text(c.error)) << c.args;
  }
  // The arguments here are acceptable, an empty milestone label included, so the missing row is
  // what each command reports.
  for (const auto& [command, args] : std::vector<std::pair<std::string, std::string>>{
           {"list_workspace_invitations", R"({"workspaceId":"nope"})"},
           {"revoke_workspace_invitation", R"({"workspaceId":"nope","invitationId":"i"})"},
           {"list_workspace_accesses", R"({"workspaceId":"nope"})"},
           {"revoke_workspace_access", R"({"workspaceId":"nope","accessId":"a"})"},
           {"set_workspace_access_role", R"({"workspaceId":"nope","accessId":"a","role":"viewer"})"},
           {"create_milestone_version", R"({"workspaceId":"nope","targetId":"t","label":""})"},
           {"list_versions", R"({"workspaceId":"nope","targetId":"t"})"},
           {"presence_heartbeat", R"({"workspaceId":"nope"})"},
       }) {
    auto answer = fx.call(command, args);
    EXPECT_EQ(answer.body, json::to_text(std::string("workspace inconnu dans app.db : nope"))) << command;
  }
  EXPECT_NE(fx.call("create_milestone_version", R"({"workspaceId":"w","targetId":"t","label":null})").status, 200);
  EXPECT_NE(fx.call("create_workspace_invitation", R"({"workspaceId":"w","label":"l","role":"editor","maxUses":1.5})").status,
            200);
}

// One workspace row and one fake server for five commands in a row. The replies are scripted
// first, then the commands run, and the requests are compared at the end.
TEST_F(RemoteCommands, InvitationsAccessesAndVersionsReachTheRowsServer) {
  FakeWorkspaceServer server;
  // The address is stored with a trailing slash. The targets checked below still start with a
  // single "/workspace", so joining the path must not double it.
  add_workspace("w-r", ws_url(server) + "/");
  // Scripted replies are used up in order, so these five must stay in the order of the calls
  // below: create, revoke, set role, list accesses, create version. The read back of the new
  // version is a sixth request with no reply scripted, and the command still has to succeed.
  server.script(ScriptedReply::of(
      201, R"({"invitation":{"id":"i1","label":"L","role":"viewer","created_by":"","created_at":1,)"
           R"("expires_at":null,"max_uses":null,"use_count":0},"secret":"abc"})"));
  server.script(ScriptedReply::from_server(204));
  server.script(ScriptedReply::of(400, "Le rôle propriétaire ne se donne pas.", {{"x-ombrel-protocol", "12"}}));
  server.script(ScriptedReply::of(
      200, R"([{"id":"a","profile_id":"p","display_name":"D","role":"chef","invitation_id":null,"created_at":2}])"));
  // This reply lacks label and created_by and has a field x the record doesn't know. The answer
  // must show the missing ones as null and leave x out.
  server.script(ScriptedReply::of(
      201, R"({"id":"v","target_id":"t","kind":"restore","title":"T","contributors":[],"created_at":3,"x":1})"));
  auto made = fx.call("create_workspace_invitation", R"({"workspaceId":"w-r","label":"L","role":"viewer"})");
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(made.body,
            R"({"invitation":{"id":"i1","label":"L","role":"viewer","created_by":"","created_at":1,)"
            R"("expires_at":null,"max_uses":null,"use_count":0},"secret":"abc"})");
  // A 204 has no body; a command without a result answers the JSON text null.
  EXPECT_EQ(fx.call("revoke_workspace_invitation", R"({"workspaceId":"w-r","invitationId":"i1"})").body, "null");
  // The role "owner" is not stopped locally here, unlike in the creation of an invitation: the
  // request goes out and the text of the server's 400 becomes the command's error unchanged.
  auto owner = fx.call("set_workspace_access_role", R"({"workspaceId":"w-r","accessId":"a","role":"owner"})");
  EXPECT_EQ(owner.body, json::to_text(std::string("Le rôle propriétaire ne se donne pas.")));
  auto listed = fx.call("list_workspace_accesses", R"({"workspaceId":"w-r"})");
  // An unknown role spelling is not an access record.
  EXPECT_EQ(listed.body, json::to_text(std::string("contenu de la réponse inattendu")));
  auto version = fx.call("create_restore_version", R"({"workspaceId":"w-r","targetId":"t","label":"avant"})");
  ASSERT_EQ(version.status, 200) << version.body;
  // The label is null although "avant" was sent: the record handed to the page is built from the
  // server's reply, not from the arguments.
  EXPECT_EQ(version.body, R"({"id":"v","target_id":"t","kind":"restore","label":null,"title":"T","contributors":[],)"
                          R"("created_at":3,"created_by":null})");
  const auto seen = server.requests();
  // The version made is read back whole, to be kept on the copy.
  ASSERT_EQ(seen.size(), 6u);
  // The local profile's id goes along as the uid parameter on the invitation and version creation
  // requests. The read back of a version, checked last, carries none.
  const std::string uid = "?uid=" + profile_id();
  EXPECT_EQ(seen[0].target, "/workspace/w-r/invitations" + uid);
  EXPECT_EQ(seen[1].target, "/workspace/w-r/invitations/i1" + uid);
  EXPECT_EQ(seen[2].body, R"({"role":"owner"})");
  EXPECT_EQ(seen[4].target, "/workspace/w-r/versions/t" + uid);
  EXPECT_EQ(seen[4].body, R"({"kind":"restore","label":"avant","created_by":")" + profile_id() + R"(","again":null})");
  EXPECT_EQ(seen[5].method + " " + seen[5].target, "GET /workspace/w-r/version/v");
  for (const auto& request : seen) EXPECT_EQ(request.header("authorization"), "Bearer tok-1");
}

// The server's list may hold an outdated name and colour for the local user. The command must
// replace them with those of the local profile, mark that member is_self, and pass the other
// members through as received.
TEST_F(RemoteCommands, PresenceShowsTheLocalProfile) {
  FakeWorkspaceServer server;
  add_workspace("w-p", ws_url(server));
  const std::string me = profile_id();
  // A handler answers however many requests come, where a script would run out. It captures the id
  // by value, so it keeps its own copy.
  server.set_handler([me](const RecordedRequest&) {
    return ScriptedReply::of(200, R"({"online":2,"profiles":[{"profile_id":"x","name":"Xa","color":"#1"},)"
                                  R"({"profile_id":")" + me + R"(","name":"vieux","color":"#2"}]})");
  });
  auto answer = fx.call("presence_heartbeat", R"({"workspaceId":"w-p"})");
  ASSERT_EQ(answer.status, 200) << answer.body;
  auto profile = load_local_profile(*fx.app.states.find<AppDb>());
  ASSERT_TRUE(profile);
  EXPECT_EQ(answer.body, R"({"online":2,"members":[{"profile_id":"x","name":"Xa","color":"#1","is_self":false},)"
                         R"({"profile_id":")" + me + R"(","name":")" + profile->name + R"(","color":")" +
                             profile->color + R"(","is_self":true}]})");
  // A refused heartbeat is not an error for the page: 401 gives an empty optional, written as
  // null.
  server.set_handler([](const RecordedRequest&) { return ScriptedReply::of(401); });
  EXPECT_EQ(fx.call("presence_heartbeat", R"({"workspaceId":"w-p"})").body, "null");
}

// Two calls, two replies: the 404 answers false and isn't remembered, so the second call asks
// again, gets the bytes and stores them.
TEST_F(RemoteCommands, AMissingAssetIsFetchedOnceFromTheRowsServer) {
  FakeWorkspaceServer server;
  add_workspace("w-a", ws_url(server));
  add_workspace("w-local", std::nullopt);
  server.script(ScriptedReply::of(404));
  server.script(ScriptedReply::of(200, kPng, {{"Content-Type", "image/png"}}));
  const std::string args = R"({"workspaceId":"w-a","assetId":"as-1"})";
  EXPECT_EQ(fx.call("ensure_asset_cached", args).body, "false");
  EXPECT_EQ(fx.call("ensure_asset_cached", args).body, "true");
  // Served from the stored copy: the request count below stays at 2. The image/png in the URL
  // matches the type and signature of the reply.
  auto url = fx.call("get_asset_data_url", args);
  EXPECT_TRUE(url.body.starts_with("\"data:image/png;base64,iVBORw0KGgo")) << url.body;
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].target, "/workspace/w-a/asset/as-1");
  EXPECT_EQ(server.requests()[1].header("authorization"), "Bearer tok-1");
  // A workspace hosted here has no other copy: no request.
  EXPECT_EQ(fx.call("ensure_asset_cached", R"({"workspaceId":"w-local","assetId":"as-1"})").body, "false");
  EXPECT_EQ(fx.call("get_asset_data_url", R"({"workspaceId":"w-local","assetId":"as-1"})").body, "null");
  EXPECT_EQ(server.requests().size(), 2u);
}

// A workspace hosted here is reached on the embedded server of the fixture
// (on the program's own port, 3001 unless the test run names another); the
// switch goes on with its first invitation and off after the last revocation.
TEST_F(RemoteCommands, TheSharingSwitchFollowsTheLocalInvitations) {
  auto made = fx.call("create_local_workspace", R"({"name":"Ici"})");
  ASSERT_EQ(made.status, 200) << made.body;
  // The search text, quotes and colon included, is 6 characters long, so at is the first character
  // of the id. In {"id":"ab"} the match is at 1, at is 7, the closing quote is at 9, and substr(7,
  // 2) gives "ab".
  const auto at = made.body.find("\"id\":\"") + 6;
  const std::string ws = made.body.substr(at, made.body.find('"', at) - at);
  auto control = fx.app.states.find<ServerControl>();
  ASSERT_TRUE(control);
  // Creating a workspace must not open it to the network; that waits for the first invitation.
  EXPECT_FALSE(control->is_shared_on_network());
  // The embedded server binds in the background; its presence answer says
  // it is the one listening.
  bool ours = false;
  // Up to 100 tries with 50 ms between them, about 5 seconds of waiting besides the requests. A
  // null body is a heartbeat that got no usable presence, so it counts as not ready.
  for (int i = 0; i < 100 && !ours; ++i) {
    auto seen = fx.call("presence_heartbeat", R"({"workspaceId":")" + ws + "\"}");
    ours = seen.status == 200 && seen.body != "null";
    if (!ours) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // With the port held elsewhere the test is skipped, not failed, since the rest needs the
  // embedded server to answer.
  if (!ours) GTEST_SKIP() << "port " << remote::local_server_port() << " is held by another process";
  const std::string args = R"({"workspaceId":")" + ws + R"(","label":"Voisin","role":"editor","maxUses":null})";
  auto first = fx.call("create_workspace_invitation", args);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_TRUE(control->is_shared_on_network());
  // A second invitation is needed to show that the switch counts them: with one alone, turning off
  // at any revocation would pass too.
  auto second = fx.call("create_workspace_invitation", args);
  ASSERT_EQ(second.status, 200) << second.body;
  auto listed = fx.call("list_workspace_invitations", R"({"workspaceId":")" + ws + "\"}");
  auto invitations = json::from_text<std::vector<Invitation>>(listed.body);
  ASSERT_TRUE(invitations) << listed.body;
  ASSERT_EQ(invitations->size(), 2u);
  EXPECT_EQ((*invitations)[0].created_by, profile_id());
  // maxUses was sent as null and stays unlimited. No lifetime was sent at all, and the invitation
  // still gets an expiry date.
  EXPECT_FALSE((*invitations)[0].max_uses);
  EXPECT_TRUE((*invitations)[0].expires_at);
  // The ids come from the list read before the first revocation. After i = 0 one invitation
  // remains and sharing stays on; after i = 1 none remains and it must be off.
  for (std::size_t i = 0; i < invitations->size(); ++i) {
    auto revoked = fx.call("revoke_workspace_invitation",
                           R"({"workspaceId":")" + ws + R"(","invitationId":")" + (*invitations)[i].id + "\"}");
    EXPECT_EQ(revoked.body, "null");
    EXPECT_EQ(control->is_shared_on_network(), i == 0);
  }
  // A label of spaces alone counts as empty. The message comes back even though the workspace
  // exists and the role is valid.
  auto empty = fx.call("create_workspace_invitation",
                       R"({"workspaceId":")" + ws + R"(","label":"  ","role":"viewer"})");
  EXPECT_EQ(empty.body, json::to_text(std::string("Donne un nom à cette invitation.")));
}

// Tests the restore of a light trash row, one that holds the name but not the content, which has
// to be fetched from the host first. Each test starts with one such row, "light", for the object
// o-b, and with the matching full snapshot in hand to script as the host's reply.
class HostTrash : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::list_remote_workspace(s, server, "tok-h"));
    // A full row made here, served by the host under the light row's id.
    s.ok("delete_object", R"({"id":"o-b","deletedBy":"p"})");
    // The snapshot is taken from a real deletion, so it has the form the restore expects, without
    // a hand-written copy to maintain.
    auto full = db::read_one_row(s.conn(), "SELECT snapshot FROM trash", {}, db::column_text);
    ASSERT_TRUE(full);
    snapshot = *full;
    ASSERT_TRUE(db::run(s.conn(), "DELETE FROM trash"));
    ASSERT_TRUE(trash_apply_synced_entry(s.conn(), "light", "o-b", "nom o-b", "object", 5, std::nullopt));
    // Empties the queue filled by the preparation, so that the tests see only what the restore
    // itself queues.
    s.clear_queue();
  }
  // Declared before the session so that it is destroyed after it: members go in reverse order.
  FakeWorkspaceServer server;
  testing::ModelSession s;
  std::string snapshot;
};

// The full path: the light row is found, the host asked once, the content restored into the tree,
// and the trash row removed.
TEST_F(HostTrash, ALightRowIsFetchedStoredAndRestored) {
  server.script(ScriptedReply::of(
      200, json::to_text(TrashEntry{"light", "o-b", snapshot, 5, std::string("p")})));
  EXPECT_EQ(s.ok("restore_trash_entry", R"({"trashId":"light"})"), R"("o-b")");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/workspace/w-1/trash/light");
  EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer tok-h");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash"), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM tree_entries WHERE id = 'o-b'"), 1);
  // The removal of the trash row is queued last, after whatever the restore queued before it.
  EXPECT_EQ(s.queued().back(), "delete_trash_entry:light");
}

// Both refusals run against the same light row, so the second case also depends on the first
// having left it in place. A 404 has its own sentence, while a 403 gives the status.
TEST_F(HostTrash, TheHostsRefusalsChangeNothing) {
  const std::pair<unsigned, std::string> cases[] = {
      {404, "contenu de la corbeille introuvable sur l'hôte"},
      {403, "l'hôte a répondu HTTP 403, accès interdit"},
  };
  for (const auto& [status, error] : cases) {
    server.script(ScriptedReply::of(status));
    auto answer = s.call("restore_trash_entry", R"({"trashId":"light"})");
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, json::to_text(error));
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash WHERE id = 'light'"), 1);
    EXPECT_TRUE(s.queued().empty());
  }
}

// The host answers with a row other than the one asked: nothing is stored,
// nothing restored.
TEST_F(HostTrash, AReplyForAnotherEntryIsRefusedAndWritesNothing) {
  // The content is usable and only the id differs, so the id comparison alone can refuse it.
  server.script(ScriptedReply::of(
      200, json::to_text(TrashEntry{"phantom", "o-b", snapshot, 5, std::string("p")})));
  auto answer = s.call("restore_trash_entry", R"({"trashId":"light"})");
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, json::to_text(std::string(kHostSentAnotherTrashEntry)));
  // The three counts exclude both ways of storing it, under its own id or over the light row, and
  // show that the light row is still there.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash WHERE id = 'phantom'"), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash WHERE id = 'light' AND snapshot = ?1", {snapshot}), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash WHERE id = 'light'"), 1);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM tree_entries WHERE id = 'o-b'"), 0);
  EXPECT_TRUE(s.queued().empty());
}

// A row the restore could not use is not stored over the light one: the
// name stays listed, the reason is given, and the next restore asks again.
TEST_F(HostTrash, AnUnusableRowFromTheHostLeavesTheLightRowForTheNextAsk) {
  const auto light_snapshot = [&] {
    return db::read_one_row(s.conn(), "SELECT snapshot FROM trash WHERE id = 'light'", {}, db::column_text)
        .value_or("");
  };
  const std::string light = light_snapshot();
  // The first snapshot is JSON cut off after a key, so it can't be parsed. The second parses, but
  // is itself a light one: the host has no content either.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"snapshot_version":6,"entry":)", std::string(kHostSentUnreadableTrashEntry)},
      {write_trash_snapshot(light_trash_snapshot("o-b", "nom o-b", "object")), std::string(kTrashContentNotOnHost)},
  };
  for (const auto& [host_snapshot, error] : cases) {
    server.script(ScriptedReply::of(200, json::to_text(TrashEntry{"light", "o-b", host_snapshot, 5, std::nullopt})));
    auto answer = s.call("restore_trash_entry", R"({"trashId":"light"})");
    EXPECT_EQ(answer.status, 400);
    // Compared by its beginning, since a detail may follow the fixed message.
    EXPECT_TRUE(json::from_text<std::string>(answer.body).value_or("").starts_with(error)) << answer.body;
    EXPECT_EQ(light_snapshot(), light);
    EXPECT_NE(s.ok("list_trash_entries", "{}").find("nom o-b"), std::string::npos);
    EXPECT_TRUE(s.queued().empty());
  }
  server.script(ScriptedReply::of(200, json::to_text(TrashEntry{"light", "o-b", snapshot, 5, std::nullopt})));
  EXPECT_EQ(s.ok("restore_trash_entry", R"({"trashId":"light"})"), R"("o-b")");
  // Two unusable replies and one good one: each restore asked once, without a retry of its own.
  EXPECT_EQ(server.requests().size(), 3u);
}

// The host is asked for nothing in either case, so the final check covers both the unknown id and
// the full row.
TEST_F(HostTrash, OnlyALightRowAsksTheHost) {
  // An id the local trash does not hold is not fetched.
  auto unknown = s.call("restore_trash_entry", R"({"trashId":"ailleurs"})");
  EXPECT_EQ(unknown.status, 400);
  // A full row restores from what is here.
  ASSERT_TRUE(db::run(s.conn(), "DELETE FROM trash"));
  ASSERT_TRUE(trash_insert_row(s.conn(), TrashEntry{"full", "o-b", snapshot, 5, std::nullopt}));
  EXPECT_EQ(s.ok("restore_trash_entry", R"({"trashId":"full"})"), R"("o-b")");
  EXPECT_TRUE(server.requests().empty());
}

// The user opened another workspace while the host was asked: the row is
// written into no other workspace's trash.
TEST_F(HostTrash, AnotherOpenWorkspaceReceivesNothing) {
  // Calls the command directly with a function in place of the request, which lets the test change
  // the open workspace at the moment the host would be answering. The reply itself is valid, so
  // the change of workspace is the one reason to refuse it.
  auto restored = restore_trash_entry_command(*s.session(), "light", std::nullopt,
                                              [&](const std::string& workspace_id, const std::string& id) {
                                                EXPECT_EQ(workspace_id, "w-1");
                                                s.session()->open->workspace_id = "w-2";
                                                return TextResult<TrashEntry>(
                                                    TrashEntry{id, "o-b", snapshot, 5, std::nullopt});
                                              });
  ASSERT_FALSE(restored);
  // Only the id had changed, not the connection, so the counts look in the database that a wrong
  // write would have reached.
  s.session()->open->workspace_id = "w-1";
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM trash WHERE id = 'light' AND snapshot = ?1", {snapshot}), 0);
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM tree_entries WHERE id = 'o-b'"), 0);
}

// The first address has no scheme and can't be read as a URL; the second can, but isn't http or
// https. Both are refusals with status 400, unlike the local addresses below.
TEST(EmbedCommand, RefusesBeforeAnyRequest) {
  testing::AppFixture fx;
  const std::pair<std::string, std::string> cases[] = {
      {R"({"url":"exemple.fr"})", "Adresse illisible : elle doit commencer par http:// ou https://"},
      {R"({"url":"ftp://exemple.fr/"})", "Seules les adresses http(s) s'intègrent."},
  };
  for (const auto& [args, error] : cases) {
    auto answer = fx.call("resolve_embed_url", args);
    EXPECT_EQ(answer.status, 400) << args;
    EXPECT_EQ(answer.body, json::to_text(error)) << args;
  }
}

// A local or private address is answered as one that may not be framed,
// before any request: the page then says so instead of framing it anyway.
TEST(EmbedCommand, AnswersLocalAddressesAsNotFrameable) {
  testing::AppFixture fx;
  // Loopback by number and by name, a private range, and IPv6 loopback with a port. The answer is
  // a success that repeats the address unchanged, port and path included, with frameable false.
  for (const std::string url : {"http://127.0.0.1:9/", "http://localhost/", "http://192.168.1.20/admin", "http://[::1]:3001/"}) {
    auto answer = fx.call("resolve_embed_url", R"({"url":")" + url + R"("})");
    EXPECT_EQ(answer.status, 200) << url;
    EXPECT_EQ(answer.body, R"({"final_url":")" + url + R"(","frameable":false})") << url;
  }
}

}  // namespace
}  // namespace ombrel::app
