/*
 * Drives the sync, create and join commands of the app against a fake workspace server on the
 * local machine, and checks both what the program sends and the French text it answers. One test
 * works on sync_db_steps directly, with a session and a temp dir of its own. The others share the
 * SyncCommand fixture, whose set-up must succeed before a command is called. They script the
 * server's replies first, then make the call, then compare the recorded requests, the workspace
 * list and the files on disk. The x-ombrel-protocol header on a reply decides in many cases
 * whether a status counts as the server's word or as that of something on the path.
 */
#include "app/commands/sync.hpp"

#include <gtest/gtest.h>

#include "app/shell/setup.hpp"
#include "app/testing/app_fixture.hpp"
#include "app/testing/fake_workspace_server.hpp"
#include "core/testing/temp_dir.hpp"
#include "app/commands/workspaces.hpp"
#include "app/remote/access_requests.hpp"
#include "app/remote/version_requests.hpp"
#include "core/content/assets.hpp"
#include "core/sync/queue.hpp"
#include "core/workspace_db.hpp"
#include "server/wire/requests.hpp"

#include <fstream>
#include <thread>

namespace ombrel::app {
namespace {

using ombrel::testing::FakeWorkspaceServer;
using ombrel::testing::ScriptedReply;

// Builds a step that records the handle of the connection it was run on, so a test can tell which
// connection was chosen. The step keeps a reference to the caller's pointer, which must outlive
// it. Callers null the pointer before a run whose result they compare, or a handle left from an
// earlier run could pass for a new one.
remote::DbStep seeing(sqlite3*& seen) {
  return [&seen](db::Connection& conn) -> std::expected<void, std::string> {
    seen = conn.handle();
    return {};
  };
}

// Follows the choice made for a step: the session's connection when the id is the open
// workspace's, otherwise a connection opened from the given path, and an error without running the
// step when neither can be had.
TEST(SyncDbSteps, OpenWorkspaceOrAConnectionOfTheStepsOwn) {
  ombrel::testing::TempDir dir;
  WorkspaceSession session;
  auto open = open_workspace_db(dir / "open.db");
  ASSERT_TRUE(open);
  ASSERT_TRUE(migrate_workspace_db(*open));
  // Taken before the connection is moved into the session. The move hands over the same SQLite
  // handle, which is what the later comparisons rely on.
  sqlite3* open_handle = open->handle();
  session.open.emplace(OpenWorkspace{"w-open", std::move(*open)});
  // An empty list, so that none of the ids below is found there and the session, the path and the
  // optional predicate decide the outcome.
  const auto none_listed = std::make_shared<const ListedWorkspaces>();

  sqlite3* seen = nullptr;
  // The id matches the open workspace, so the path is not used. The missing ignored.db proves it,
  // since opening that path would have created the file.
  ASSERT_TRUE(sync_db_steps(session, none_listed, "w-open", (dir / "ignored.db").string())(seeing(seen)));
  EXPECT_EQ(seen, open_handle);
  EXPECT_FALSE(std::filesystem::exists(dir / "ignored.db"));

  seen = nullptr;
  // Another id gets its own connection: the file appears at the path, the handle differs, and the
  // session still holds the connection it had before.
  ASSERT_TRUE(sync_db_steps(session, none_listed, "w-other", (dir / "other.db").string())(seeing(seen)));
  EXPECT_NE(seen, open_handle);
  EXPECT_TRUE(std::filesystem::exists(dir / "other.db"));
  EXPECT_EQ(session.open->conn.handle(), open_handle);

  bool ran = false;
  // The parent directory "missing" does not exist, so SQLite cannot create x.db. The failure must
  // come back as an error with some text, and the step must not run on a connection that never
  // opened.
  auto failed = sync_db_steps(session, none_listed, "w-x", (dir / "missing" / "x.db").string())([&](db::Connection&) {
    ran = true;
    return std::expected<void, std::string>{};
  });
  ASSERT_FALSE(failed);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(failed.error().empty());

  // A task whose workspace was forgotten: the step neither runs nor
  // recreates the file.
  ran = false;
  // The last argument is asked whether the workspace is still wanted. Here it answers false, and
  // this has to be heeded before the file is opened, because opening alone would bring gone.db
  // back.
  auto gone = sync_db_steps(session, none_listed, "w-gone", (dir / "gone.db").string(), [] { return false; })(
      [&](db::Connection&) {
        ran = true;
        return std::expected<void, std::string>{};
      });
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "workspace retiré de Ombrel : w-gone");
  EXPECT_FALSE(ran);
  EXPECT_FALSE(std::filesystem::exists(dir / "gone.db"));

  // Left to the end because the same session serves all the cases above. Even the id of the open
  // workspace, which needed no file earlier, now gets kPoisonedLock as its error.
  session.mutex.poison();
  auto poisoned = sync_db_steps(session, none_listed, "w-open", "")(seeing(seen));
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error(), kPoisonedLock);
}

// Gives each test an app of its own that has been through setup_app. Without the D-Bus session
// address no desktop keyring can be reached, so a run does not depend on the machine it happens
// on.
class SyncCommand : public ::testing::Test {
 protected:
  // The token key stays in the data directory, never in a keyring.
  void SetUp() override {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(setup_app(fx.app, SetupPlatform{}));
  }
  testing::AppFixture fx;

  // Registers a workspace through the same command the interface calls. An empty server_url
  // becomes a JSON null, which makes the workspace local, and anything else becomes a quoted
  // string. The body is pasted together without escaping, so ids and addresses given here must
  // hold no quotes or backslashes.
  void add_workspace(const std::string& id, const std::string& server_url) {
    std::string body = "{\"id\":\"" + id + "\",\"name\":\"N\",\"serverUrl\":" +
                       (server_url.empty() ? std::string("null") : "\"" + server_url + "\"") +
                       ",\"authToken\":\"tok-secret-42\"}";
    auto added = fx.call("app_add_workspace", body);
    // Stops the helper when the command fails and prints the body. The assertion returns from this
    // helper alone, so the calling test goes on and reports its own failures too.
    ASSERT_EQ(added.status, 200) << added.body;
  }
};

// Without a server there is nobody to ask, and the round still ends in a 200 whose fields all say
// that nothing happened.
TEST_F(SyncCommand, ALocalWorkspaceAnswersAtOnce) {
  add_workspace("w-local", "");
  auto answer = fx.call("sync_workspace_metadata", "{\"workspaceId\":\"w-local\"}");
  ASSERT_EQ(answer.status, 200) << answer.body;
  // The whole body is compared as text, so the names, the order and the null or zero values of the
  // fields are all fixed here. Adding or moving a field in the answer means changing this string.
  EXPECT_EQ(answer.body,
            "{\"synced\":false,\"changed\":false,\"role\":null,\"applied_entity_count\":0,\"blocked\":null,"
            "\"required\":null,\"unsent\":0,\"waiting\":null,\"refused\":[],\"workspace_unknown\":false,"
            "\"unreached\":false}");
}

// The id was never added, so the command has no address to sync with. The error must name the id
// that was asked for.
TEST_F(SyncCommand, AnUnknownWorkspaceIsRefused) {
  auto answer = fx.call("sync_workspace_metadata", "{\"workspaceId\":\"nope\"}");
  EXPECT_NE(answer.status, 200);
  EXPECT_NE(answer.body.find("workspace inconnu dans app.db : nope"), std::string::npos) << answer.body;
}

// A pull answered 204 carries no snapshot, yet the round counts as synced because the server did
// answer. The token must come from what add_workspace stored, as the command's arguments do not
// hold it.
TEST_F(SyncCommand, ARemoteWorkspacePullsWithItsToken) {
  FakeWorkspaceServer server;
  server.set_handler([](const ombrel::testing::RecordedRequest&) {
    return ScriptedReply::of(204, "", {{"x-ombrel-protocol", "12"}});
  });
  add_workspace("w-remote", "ws://127.0.0.1:" + std::to_string(server.port()));
  auto answer = fx.call("sync_workspace_metadata",
                        "{\"workspaceId\":\"w-remote\",\"username\":\"Ana\",\"displayName\":\"Ana\",\"force\":true}");
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_NE(answer.body.find("\"synced\":true"), std::string::npos) << answer.body;
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("authorization"), "Bearer tok-secret-42");
  // The uid is not known to the test, so the target is compared up to "uid=" and no further. The
  // pv=12 before it is the protocol number the program announces, the same as in the reply's
  // header.
  EXPECT_TRUE(seen[0].target.starts_with("/workspace/w-remote/snapshot?pv=12&uid=")) << seen[0].target;
}

// An asset waiting in the queue is sent when the server is already known to speak the protocol.
// The test therefore needs three things before the sync call: the workspace, a queued asset in its
// file, and a recorded protocol.
TEST_F(SyncCommand, AnOpenPushGateStartsTheAssetUpload) {
  FakeWorkspaceServer server;
  server.set_handler([](const ombrel::testing::RecordedRequest&) {
    return ScriptedReply::of(204, "", {{"x-ombrel-protocol", "12"}});
  });
  // The trailing slash is on purpose: the address is given in a form slightly different from the
  // one in the pull test.
  add_workspace("w-assets", "ws://127.0.0.1:" + std::to_string(server.port()) + "/");
  std::string db_path;
  // The program picks the path of the workspace's file, so the test has to read it back from the
  // list before it can put rows in it.
  auto rows = app_list_workspaces(*fx.app.states.find<AppDb>(), *fx.app.states.find<SecretStore>());
  ASSERT_TRUE(rows) << rows.error();
  for (const auto& row : *rows)
    if (row.id == "w-assets") db_path = row.db_path;
  {
    // The connection lives in this block and closes at its end, so the sync round does not meet a
    // second one still open on the same file. The migration comes first because the tables must
    // exist before the asset row is inserted and its upload queued.
    auto conn = open_workspace_db(db_path);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(migrate_workspace_db(*conn));
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    auto id = insert_asset_row(*conn, "image/png", bytes);
    ASSERT_TRUE(id);
    ASSERT_TRUE(queue_asset_upload(*conn, *id));
  }
  // Plays an earlier reply of the server announcing protocol 12. It has to come before the sync
  // call, which would otherwise start without knowing what the server speaks.
  remote::HttpReply announced;
  announced.headers.emplace_back("x-ombrel-protocol", "12");
  remote::record_server_protocol("w-assets", announced);

  auto answer = fx.call("sync_workspace_metadata", "{\"workspaceId\":\"w-assets\"}");
  ASSERT_EQ(answer.status, 200) << answer.body;
  // The upload is detached from the round: wait for its request to arrive.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Looks for a POST to an asset address among all requests so far, since the round's own requests
  // are recorded in the same list and may come before or after it.
  auto has_upload = [&] {
    for (const auto& r : server.requests())
      if (r.method == "POST" && r.target.find("/asset/") != std::string::npos) return true;
    return false;
  };
  // Looks again every 20 ms and gives up after 60 s. A normal run ends as soon as the request is
  // seen, and the long limit is there for a slow machine.
  while (!has_upload() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Asked once more after the loop, which ends both on success and on the time limit. Without this
  // check a timeout would pass unnoticed.
  ASSERT_TRUE(has_upload());
  EXPECT_EQ(server.requests().back().header("authorization"), "Bearer tok-secret-42");
}

// The round reads and writes the workspace's file in several steps with the network in between.
// This test removes the workspace in such a gap and checks that the steps after it fail instead of
// creating the file anew.
TEST_F(SyncCommand, AWorkspaceForgottenDuringTheRoundIsNotWrittenAgain) {
  FakeWorkspaceServer server;
  // Declared before the handler, which holds it by reference, and filled in after the workspace is
  // added. The path must be set before the first request comes in.
  std::string db_path;
  // The workspace is forgotten (its file deleted) while its push is answered.
  server.set_handler([&](const ombrel::testing::RecordedRequest&) {
    // Forgotten first and deleted second. In the other order there would be a moment when the file
    // is gone while the workspace still counts as known, and a step could create it again.
    remote::note_workspace_forgotten("w-gone");
    std::filesystem::remove(db_path);
    return ScriptedReply::of(204, "", {{"x-ombrel-protocol", "12"}});
  });
  add_workspace("w-gone", "ws://127.0.0.1:" + std::to_string(server.port()));
  auto rows = app_list_workspaces(*fx.app.states.find<AppDb>(), *fx.app.states.find<SecretStore>());
  ASSERT_TRUE(rows) << rows.error();
  for (const auto& row : *rows)
    if (row.id == "w-gone") db_path = row.db_path;
  {
    auto conn = open_workspace_db(db_path);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(migrate_workspace_db(*conn));
    // A queued change gives the round something to push, so the first request is the push and the
    // workspace disappears during its answer. The value is itself JSON text, which is why it
    // carries quotes of its own.
    ASSERT_TRUE(enqueue_metadata_op(*conn, MetadataOp{MetadataOp::SetSetting{"history_depth_days", "\"30\""}}));
  }
  remote::HttpReply announced;
  announced.headers.emplace_back("x-ombrel-protocol", "12");
  remote::record_server_protocol("w-gone", announced);

  auto answer = fx.call("sync_workspace_metadata", "{\"workspaceId\":\"w-gone\"}");
  EXPECT_NE(answer.status, 200);
  EXPECT_NE(answer.body.find("workspace retiré de Ombrel : w-gone"), std::string::npos) << answer.body;
  // One request means the round stopped after the push: no pull followed for a workspace that is
  // no longer there.
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(db_path));
}

// Three ways of typing a server address must end in the same stored form. The table also serves to
// check what a successful creation sends, what it fills in and what it keeps.
TEST_F(SyncCommand, CreatingOnAServerAddressForms) {
  const struct {
    std::string typed;  // "HOST" stands for the fake server's host and port
    std::string stored;
  } cases[] = {
      {"  http://HOST/  ", "ws://HOST"},
      {"HOST", "ws://HOST"},
      {"ws://HOST//", "ws://HOST"},
  };
  // Each case has its own server, so the count of one request below holds for that case alone.
  for (const auto& c : cases) {
    FakeWorkspaceServer server;
    server.script(ScriptedReply::of(201, "{\"ignored\":true}"));
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    auto replace = [&](std::string text) { return text.replace(text.find("HOST"), 4, host); };
    auto made = create_remote_workspace(fx.app, *fx.app.states.find<AppDb>(), *fx.app.states.find<SecretStore>(),
                                        RemoteCreation{" Équipe ", replace(c.typed), " s3cr3t-create ", "Été Bleu", "", ""});
    ASSERT_TRUE(made) << made.error();
    // The name was typed with a space on either side and is stored without them. The accented
    // first letter must come through whole.
    EXPECT_EQ(made->name, "Équipe");
    EXPECT_EQ(made->server_url, replace(c.stored));
    ASSERT_TRUE(made->auth_token);
    // The token is 64 characters long and made on this side: the reply's body has no token in it,
    // and the request body below must carry this same one for the server to know the owner.
    EXPECT_EQ(made->auth_token->size(), 64u);
    EXPECT_TRUE(std::filesystem::exists(made->db_path));
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/workspace/" + made->id + "/create");
    // The secret travels in a header of its own, trimmed of its spaces. There is no authorization
    // header, since the token is only being introduced to the server by this request.
    EXPECT_EQ(seen[0].header("x-ombrel-create-secret"), "s3cr3t-create");
    EXPECT_FALSE(seen[0].has_header("authorization"));
    auto body = wire::read_request<wire::CreateWorkspaceRequest>(seen[0].body);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->token, *made->auth_token);
    // "Été Bleu" becomes "t__bleu": the first É leaves nothing, the é and the space turn into one
    // underscore each, and the B is lowered. The display name was left empty and takes the
    // username's value, and the empty colour takes a default.
    EXPECT_EQ(body->owner.username, "t__bleu");
    EXPECT_EQ(body->owner.display_name, "t__bleu");
    EXPECT_EQ(body->owner.color, "#4a90d9");
  }
  // The creation secret is never kept.
  std::ifstream file(fx.data_dir() / "app.db", std::ios::binary);
  // Reads the raw bytes of the file instead of asking for a column, so the secret would be found
  // wherever it had been written. The extra parentheses around the first argument keep C++ from
  // reading the line as a function declaration.
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find("s3cr3t-create"), std::string::npos);
}

// A join link comes from someone else, and its id ends up in the path of a request. The address,
// the id and the invitation are checked in turn, and the first one that does not fit gives the
// error.
TEST_F(SyncCommand, JoiningChecksTheLinkBeforeAnyRequest) {
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  // The id rows break the UUID form one way at a time: 35 characters, 37 characters, a hyphen in
  // place of a digit, a digit in place of the first hyphen, and "/." at the end. The last three
  // have the right length of 36, so a check on length alone would let them through. An http
  // address is refused here, although creating a workspace takes one.
  const struct {
    std::string address, id, invite, error;
  } cases[] = {
      {"http://127.0.0.1:1", uuid, "x", "L'URL du serveur doit commencer par ws:// ou wss://"},
      {"ws://", uuid, "x", "L'URL du serveur doit commencer par ws:// ou wss://"},
      {"ws://h", "0f8fad5b-d9cb-469f-a165-70867728950", "x", "Le workspace ID doit être un UUID"},
      {"ws://h", uuid + "a", "x", "Le workspace ID doit être un UUID"},
      {"ws://h", "0f8fad5b-d9cb-469f-a165-7086772895-e", "x", "Le workspace ID doit être un UUID"},
      {"ws://h", "0f8fad5bad9cb-469f-a165-70867728950e", "x", "Le workspace ID doit être un UUID"},
      {"ws://h", "0f8fad5b-d9cb-469f-a165-7086772895/.", "x", "Le workspace ID doit être un UUID"},
      {"ws://h", uuid, "  ", "Le lien ne contient pas d'invitation."},
  };
  for (const auto& c : cases) {
    // No server runs in this test. Getting the exact sentence shows that the check came first,
    // since a request would have ended in a message about the connection.
    auto joined = join_remote_workspace(fx.app, *fx.app.states.find<AppDb>(), *fx.app.states.find<SecretStore>(),
                                        RemoteJoin{"N", c.address, c.id, c.invite});
    ASSERT_FALSE(joined) << c.id;
    EXPECT_EQ(joined.error(), c.error) << c.address << " " << c.id;
  }
}

// Follows a successful join from the link to the stored row, then tries the same workspace a
// second time.
TEST_F(SyncCommand, JoiningStoresTheGrantedToken) {
  const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  FakeWorkspaceServer server;
  server.script(ScriptedReply::of(200, "{\"token\":\"granted-tok\",\"role\":\"editor\"}"));
  const std::string address = "ws://127.0.0.1:" + std::to_string(server.port());
  auto joined = join_remote_workspace(fx.app, *fx.app.states.find<AppDb>(), *fx.app.states.find<SecretStore>(),
                                      RemoteJoin{"  ", address + "/", " " + uuid + " ", " inv-1 "});
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(joined->id, uuid);
  EXPECT_EQ(joined->name, "  ");
  EXPECT_EQ(joined->server_url, address);
  EXPECT_EQ(joined->auth_token, "granted-tok");
  EXPECT_TRUE(std::filesystem::exists(joined->db_path));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/workspace/" + uuid + "/join?pv=12");
  // The invitation is what speaks for the user here. The access token is in the reply, so there is
  // none to send yet.
  EXPECT_FALSE(seen[0].has_header("authorization"));
  auto body = wire::read_request<wire::JoinRequest>(seen[0].body);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->secret, "inv-1");
  // The test gave no profile, so the program has to supply the id itself.
  EXPECT_FALSE(body->profile_id.empty());

  // Known here now: refused before any request.
  auto again = join_remote_workspace(fx.app, *fx.app.states.find<AppDb>(), *fx.app.states.find<SecretStore>(),
                                     RemoteJoin{"N", address, uuid, "inv-2"});
  // The second try has a new invitation and is still refused, because the id is already in the
  // list. The server's count stays at one, so the second invitation was not used up.
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().find(uuid), std::string::npos);
  EXPECT_EQ(server.requests().size(), 1u);
}

// Each status has a sentence that tells the user what to do, or the general one with its number. A
// 201 is refused even with a full body, since a join expects 200, a redirect is not followed, and
// a 200 whose body lacks the role is not accepted either.
TEST_F(SyncCommand, JoiningRefusals) {
  const struct {
    unsigned status;
    std::string body;
    std::string error;
  } cases[] = {
      {403, "", "Invitation invalide, expirée ou déjà utilisée. Demande un nouveau lien."},
      {404, "", "Ce serveur ne connaît pas ce workspace pour l'instant : il est peut-être hébergé ailleurs ou momentanément absent. Réessaie plus tard, ou demande à son hôte."},
      {405, "", "L'hôte utilise une version plus ancienne de Ombrel : il doit la mettre à jour."},
      {426, "", "Ce workspace demande une version plus récente de Ombrel. Mets Ombrel à jour, puis rouvre le lien."},
      {429, "", "Trop de tentatives refusées. Réessaie dans une minute."},
      {201, "{\"token\":\"t\",\"role\":\"r\"}", "Le serveur a refusé l'invitation : HTTP 201, réponse inattendue"},
      {302, "", "Le serveur a refusé l'invitation : HTTP 302, redirection non suivie"},
      {200, "{\"token\":\"t\"}", "contenu de la réponse inattendu"},
  };
  int n = 0;
  for (const auto& c : cases) {
    FakeWorkspaceServer server;
    // The server's join replies carry its header; a host from before the route answers 405 from its router.
    std::vector<std::pair<std::string, std::string>> headers;
    if (c.status != 405) headers.emplace_back("x-ombrel-protocol", "12");
    server.script(ScriptedReply::of(c.status, c.body, headers));
    // The counter gives each case an id of its own, ending in 10 for the first and 17 for the
    // eighth, still with twelve digits in the last group. A repeated id could be confused with a
    // workspace already known.
    const std::string uuid = "0f8fad5b-d9cb-469f-a165-7086772895" + std::to_string(10 + n++);
    auto joined = join_remote_workspace(fx.app, *fx.app.states.find<AppDb>(), *fx.app.states.find<SecretStore>(),
                                        RemoteJoin{"N", "ws://127.0.0.1:" + std::to_string(server.port()), uuid, "i"});
    ASSERT_FALSE(joined) << c.status;
    EXPECT_EQ(joined.error(), c.error);
  }
  auto rows = app_list_workspaces(*fx.app.states.find<AppDb>(), *fx.app.states.find<SecretStore>());
  ASSERT_TRUE(rows);
  // A refused join must leave nothing behind, whatever the status was.
  EXPECT_TRUE(rows->empty());
}

// Here the server answers in its own name, as its header shows, so a 500 reads as a refused
// creation and not as a server out of reach.
TEST_F(SyncCommand, CreatingRefusals) {
  const struct {
    unsigned status;
    std::string error;
  } cases[] = {
      {403, "Création refusée : secret du serveur invalide, ou création désactivée sur ce serveur."},
      {409, "Un workspace avec cet identifiant existe déjà sur le serveur."},
      {401, "Création refusée par le serveur : HTTP 401, authentification requise"},
      {302, "Création refusée par le serveur : HTTP 302, redirection non suivie"},
      {500, "Création refusée par le serveur : HTTP 500, erreur interne du serveur"},
  };
  for (const auto& c : cases) {
    FakeWorkspaceServer server;
    server.script(ScriptedReply::of(c.status, "", {{"x-ombrel-protocol", "12"}}));
    auto made = create_remote_workspace(fx.app, *fx.app.states.find<AppDb>(), *fx.app.states.find<SecretStore>(),
                                        RemoteCreation{"N", server.base_url(), "", "", "", ""});
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), c.error);
    ASSERT_EQ(server.requests().size(), 1u);
    // The secret field was left empty and the header is sent all the same, so it is up to the
    // server to say whether it wants one.
    EXPECT_TRUE(server.requests()[0].has_header("x-ombrel-create-secret"));
  }
  // Both the name and the address are unusable here, and the error is about the name: it is
  // checked first. In the next call " /// " comes down to nothing once spaces and slashes are
  // taken off.
  auto no_name = create_remote_workspace(fx.app, *fx.app.states.find<AppDb>(), *fx.app.states.find<SecretStore>(),
                                         RemoteCreation{"  ", "///", "", "", "", ""});
  EXPECT_EQ(no_name.error(), "Le nom du workspace est requis.");
  auto no_address = create_remote_workspace(fx.app, *fx.app.states.find<AppDb>(), *fx.app.states.find<SecretStore>(),
                                            RemoteCreation{"N", " /// ", "", "", "", ""});
  EXPECT_EQ(no_address.error(), "L'URL ou l'IP du serveur est requise.");
}

// A refusal without the server's protocol header comes from a router or a
// proxy on the way (its 502 while a node restarts, its body limit): every
// reading says the server was not reached, where the same status from the
// server keeps its own reading.
TEST_F(SyncCommand, StatusesWithoutTheServersHeaderAreThePaths) {
  // The sentences are those expected when the header is present. Without it, all three calls must
  // give the one text held in away below.
  const struct {
    unsigned status;
    std::string create, join, invitation;  // as the server's own reply reads
  } cases[] = {
      {403, "Création refusée : secret du serveur invalide, ou création désactivée sur ce serveur.",
       "Invitation invalide, expirée ou déjà utilisée. Demande un nouveau lien.",
       "Réservé aux administrateurs du workspace."},
      {404, "Création refusée par le serveur : HTTP 404, introuvable",
       "Ce serveur ne connaît pas ce workspace pour l'instant : il est peut-être hébergé ailleurs ou momentanément "
       "absent. Réessaie plus tard, ou demande à son hôte.",
       "Introuvable sur ce serveur : déjà supprimé, ou workspace que ce serveur ne connaît pas pour l'instant. "
       "Réessaie plus tard, ou demande à son hôte."},
      {413, "Création refusée par le serveur : HTTP 413, envoi trop volumineux",
       "Le serveur a refusé l'invitation : HTTP 413, envoi trop volumineux",
       "Erreur du serveur : HTTP 413, envoi trop volumineux"},
      {500, "Création refusée par le serveur : HTTP 500, erreur interne du serveur",
       "Le serveur a refusé l'invitation : HTTP 500, erreur interne du serveur",
       "Erreur du serveur : HTTP 500, erreur interne du serveur"},
      {502, "Création refusée par le serveur : HTTP 502, passerelle en erreur",
       "Le serveur a refusé l'invitation : HTTP 502, passerelle en erreur",
       "Erreur du serveur : HTTP 502, passerelle en erreur"},
      {503, "Création refusée par le serveur : HTTP 503, service indisponible",
       "Le serveur a refusé l'invitation : HTTP 503, service indisponible",
       "Erreur du serveur : HTTP 503, service indisponible"},
  };
  int n = 0;
  for (const auto& c : cases) {
    for (bool from_server : {true, false}) {
      SCOPED_TRACE(std::to_string(c.status) + (from_server ? " du serveur" : " du chemin"));
      std::vector<std::pair<std::string, std::string>> headers;
      if (from_server) headers.emplace_back("x-ombrel-protocol", "12");
      const std::string away = "Serveur injoignable : " + remote::shown_status(static_cast<std::uint16_t>(c.status));
      FakeWorkspaceServer server;
      // One reply for each of the three calls that follow: create, join and list invitations. A
      // call added to this loop needs one more.
      for (int i = 0; i < 3; ++i) server.script(ScriptedReply::of(c.status, "", headers));

      auto made = create_remote_workspace(fx.app, *fx.app.states.find<AppDb>(), *fx.app.states.find<SecretStore>(),
                                          RemoteCreation{"N", server.base_url(), "", "", "", ""});
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error(), from_server ? c.create : away);

      // Counts on through both passes of the inner loop, so the twelve joins use endings 10 to 21
      // and no id comes twice.
      const std::string uuid = "1f8fad5b-d9cb-469f-a165-7086772895" + std::to_string(10 + n++);
      auto joined = join_remote_workspace(fx.app, *fx.app.states.find<AppDb>(), *fx.app.states.find<SecretStore>(),
                                          RemoteJoin{"N", "ws://127.0.0.1:" + std::to_string(server.port()), uuid, "i"});
      ASSERT_FALSE(joined);
      EXPECT_EQ(joined.error(), from_server ? c.join : away);

      // Calls the request function directly with a caller made by hand, so no workspace has to
      // exist in the app for the third reading.
      remote::AccessCaller caller{remote::WorkspaceServer{server.base_url(), "t"}, "p", "s"};
      auto listed = remote::send_list_invitations(caller, "w");
      ASSERT_FALSE(listed);
      EXPECT_EQ(listed.error(), from_server ? c.invitation : away);
    }
  }
  auto rows = app_list_workspaces(*fx.app.states.find<AppDb>(), *fx.app.states.find<SecretStore>());
  ASSERT_TRUE(rows);
  // Neither the refused creations nor the refused joins left a row. A 504 is not among these
  // statuses, because a creation that meets one on the path is kept.
  EXPECT_TRUE(rows->empty());
}

// What the user reads of a refusal, by every request that tells one, from a
// router on the path or from the server itself: the status in French words,
// never its English reason phrase (a proxy's 502 read "Bad Gateway"); the
// server's own French reason, when it wrote one, whole.
TEST_F(SyncCommand, EveryStatusReadsInFrenchWhoeverAnswers) {
  const std::string list = " (" + std::string(remote::kVersionListLabel) + ")";
  const std::string maybe = " : la demande lui est peut-être parvenue, et a peut-être été faite.";
  // An empty sentence means the call has none of its own for that status and must fall back on its
  // general one. The second 400 row has a body in French, which replaces the sentence of all four
  // calls.
  const struct {
    unsigned status;
    std::string words;
    std::string body;  // a plain-text body, the server's reason when it answers
    // What the server's own reply reads, where the call has a sentence of its own.
    std::string create, join, invitation, version;
  } cases[] = {
      {400, "demande invalide", "", "", "", "Demande refusée par le serveur.", ""},
      {400, "demande invalide", "Donne un nom à cette invitation.", "Donne un nom à cette invitation.",
       "Donne un nom à cette invitation.", "Donne un nom à cette invitation.", "Donne un nom à cette invitation."},
      {401, "authentification requise", "", "", "", "401 : accès invalide ou révoqué",
       "401 : token invalide ou révoqué"},
      {403, "accès interdit", "", "Création refusée : secret du serveur invalide, ou création désactivée sur ce serveur.",
       "Invitation invalide, expirée ou déjà utilisée. Demande un nouveau lien.",
       "Réservé aux administrateurs du workspace.", "403 : rôle lecteur — action réservée aux éditeurs"},
      {404, "introuvable", "", "",
       "Ce serveur ne connaît pas ce workspace pour l'instant : il est peut-être hébergé ailleurs ou momentanément "
       "absent. Réessaie plus tard, ou demande à son hôte.",
       "Introuvable sur ce serveur : déjà supprimé, ou workspace que ce serveur ne connaît pas pour l'instant. "
       "Réessaie plus tard, ou demande à son hôte.",
       "404 : introuvable" + list},
      {408, "demande trop lente à arriver", "", "", "", "", ""},
      {409, "conflit", "", "Un workspace avec cet identifiant existe déjà sur le serveur.", "", "", ""},
      {413, "envoi trop volumineux", "", "", "", "", ""},
      {429, "trop de demandes", "", "", "Trop de tentatives refusées. Réessaie dans une minute.",
       "Trop de tentatives refusées. Réessaie dans une minute.", ""},
      // A 5xx's body is the server failing, not a reason for the user.
      {500, "erreur interne du serveur", "failed to write whole buffer", "", "", "", ""},
      {502, "passerelle en erreur", "", "", "", "", ""},
      {503, "service indisponible", "", "", "", "", ""},
      {504, "passerelle sans réponse à temps", "", "", "", "", ""},
      {599, "erreur du serveur", "", "", "", "", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A 401 is the server's whoever says it (servers from before the header sent it).
    for (bool from_server : {true, false}) {
      SCOPED_TRACE(std::to_string(c.status) + (from_server ? " du serveur" : " du chemin") + " « " + c.body + " »");
      std::vector<std::pair<std::string, std::string>> headers{{"content-type", "text/plain; charset=utf-8"}};
      if (from_server) headers.emplace_back("x-ombrel-protocol", "12");
      const bool server_said = from_server || c.status == 401;
      // For a 502 this is "HTTP 502, passerelle en erreur", and away puts "Serveur injoignable : "
      // in front of it. late is for a 504 from the path, where the request may have got through.
      const std::string status = "HTTP " + std::to_string(c.status) + ", " + c.words;
      const std::string away = "Serveur injoignable : " + status;
      const std::string late = "Pas de réponse du serveur à temps (le routeur a répondu " + status + ")" + maybe;
      // Picks the text for one call: away when the path answered, else the call's own sentence,
      // else the general one. For a 409 from the server, creating has its own sentence, while
      // joining gets "Le serveur a refusé l'invitation : HTTP 409, conflit".
      const auto expected = [&](const std::string& own, const std::string& generic) {
        if (!server_said) return away;
        return own.empty() ? generic : own;
      };
      FakeWorkspaceServer server;
      // Four calls follow, each taking one reply: create, join, list invitations, list versions.
      for (int i = 0; i < 4; ++i) server.script(ScriptedReply::of(c.status, c.body, headers));

      auto made = create_remote_workspace(fx.app, *fx.app.states.find<AppDb>(), *fx.app.states.find<SecretStore>(),
                                          RemoteCreation{"N", server.base_url(), "", "", "", ""});
      ASSERT_FALSE(made);
      // Compared by its beginning, because a creation that may have gone through adds a sentence
      // about the workspace kept in the list. The join below adds nothing and is compared whole.
      if (!server_said && c.status == 504)
        EXPECT_TRUE(made.error().starts_with(late)) << made.error();
      else
        EXPECT_EQ(made.error(), expected(c.create, "Création refusée par le serveur : " + status));

      const std::string uuid = "2f8fad5b-d9cb-469f-a165-7086772895" + std::to_string(10 + n++);
      auto joined = join_remote_workspace(fx.app, *fx.app.states.find<AppDb>(), *fx.app.states.find<SecretStore>(),
                                          RemoteJoin{"N", "ws://127.0.0.1:" + std::to_string(server.port()), uuid, "i"});
      ASSERT_FALSE(joined);
      EXPECT_EQ(joined.error(), !server_said && c.status == 504
                                    ? late
                                    : expected(c.join, "Le serveur a refusé l'invitation : " + status));

      remote::AccessCaller caller{remote::WorkspaceServer{server.base_url(), "t"}, "p", "s"};
      auto listed = remote::send_list_invitations(caller, "w");
      ASSERT_FALSE(listed);
      // Listing changes nothing on the server, so a 504 from the path needs no warning here and
      // reads as out of reach like the other statuses.
      EXPECT_EQ(listed.error(), expected(c.invitation, "Erreur du serveur : " + status));

      auto versions = remote::send_list_versions(
          remote::VersionCaller{remote::WorkspaceServer{server.base_url(), "t"}, "s"}, "w", "t");
      ASSERT_FALSE(versions);
      // The general text is the bare status followed by the label in parentheses. The label is not
      // added when the path answered, as away is returned as it is.
      EXPECT_EQ(versions.error(), expected(c.version, status + list));
    }
  }
}

// A request that makes something and gets no answer in time, once it went
// out whole, or that the router passed on and gave up waiting for (its 504),
// may have been carried out: a node stopped and resumed makes it then. Each
// says so; a creation is listed with the token it sent, so that what the
// server made is in a list; a read that times out is only unreachable.
TEST_F(SyncCommand, ARequestThatMakesSomethingAndIsNotAnsweredInTimeMayHaveBeenMade) {
  const std::string maybe = " : la demande lui est peut-être parvenue, et a peut-être été faite.";
  const std::string kept =
      " Le workspace est gardé dans la liste : il se synchronisera dès que le serveur le connaîtra, sinon retire-le.";
  // One second for the whole request, passed in to the calls that must time out. The server below
  // waits two, so the limit is passed while the request has already arrived.
  const auto second = remote::HttpLimits::total_only(std::chrono::seconds(1));
  std::vector<std::pair<std::string, std::string>> sent;  // workspace id, owner token
  // Notes the id and token of a creation from what the server received, for comparison with the
  // list at the end. It must be called before anything else is sent to that server, as it expects
  // a single request. A failed assertion leaves this lambda alone, and sent is then one short.
  auto seen_creation = [&](const FakeWorkspaceServer& server) {
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    auto body = wire::read_request<wire::CreateWorkspaceRequest>(request.body);
    ASSERT_TRUE(body);
    // "/workspace/" is 11 characters long and a UUID 36, so this cuts the id out of
    // "/workspace/<id>/create".
    sent.emplace_back(request.target.substr(11, 36), body->token);
  };
  {
    // Answered 201, but after the program stopped waiting.
    FakeWorkspaceServer late;
    late.set_handler([](const ombrel::testing::RecordedRequest&) {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      return ScriptedReply::from_server(201);
    });
    auto made = create_remote_workspace(fx.app, *fx.app.states.find<AppDb>(), *fx.app.states.find<SecretStore>(),
                                        RemoteCreation{"Tard", late.base_url(), "", "", "", ""}, second);
    ASSERT_FALSE(made);
    // The message has three parts: the time waited, the warning that it may have been done, and
    // the note that the workspace stays in the list.
    EXPECT_EQ(made.error(), "Pas de réponse du serveur en 1 s" + maybe + kept);
    seen_creation(late);

    remote::AccessCaller caller{remote::WorkspaceServer{late.base_url(), "t"}, "p", "s", second};
    // Creating an invitation also makes something, so it carries the warning, but there is no
    // workspace to keep. The listing after it runs into the same limit and just says the delay was
    // passed.
    EXPECT_EQ(remote::send_create_invitation(caller, "w", InvitationCreateRequest{"l", "editor", {}, {}}).error(),
              "Pas de réponse du serveur en 1 s" + maybe);
    EXPECT_EQ(remote::send_list_invitations(caller, "w").error(), "Serveur injoignable : délai dépassé");
  }
  const std::string router = "Pas de réponse du serveur à temps (le routeur a répondu HTTP 504, passerelle sans réponse à temps)" + maybe;
  // The same 504 with and without the header. From the server it is a plain refusal; from a router
  // it leaves open whether the request was carried out.
  for (bool from_server : {true, false}) {
    SCOPED_TRACE(from_server ? "504 du serveur" : "504 du routeur");
    std::vector<std::pair<std::string, std::string>> headers;
    if (from_server) headers.emplace_back("x-ombrel-protocol", "12");
    FakeWorkspaceServer server;
    server.script(ScriptedReply::of(504, "", headers));
    auto made = create_remote_workspace(fx.app, *fx.app.states.find<AppDb>(), *fx.app.states.find<SecretStore>(),
                                        RemoteCreation{"Routé", server.base_url(), "", "", "", ""});
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), from_server ? "Création refusée par le serveur : HTTP 504, passerelle sans réponse à temps" : router + kept);
    // Noted in the router's case alone. A creation the server itself refused must not be in the
    // list, and counting it here would make the sizes below differ.
    if (!from_server) seen_creation(server);
    // Queued after the creation has been noted, for the three calls left: join, create an
    // invitation, list invitations.
    for (int i = 0; i < 3; ++i) server.script(ScriptedReply::of(504, "", headers));
    auto joined = join_remote_workspace(fx.app, *fx.app.states.find<AppDb>(), *fx.app.states.find<SecretStore>(),
                                        RemoteJoin{"N", "ws://127.0.0.1:" + std::to_string(server.port()),
                                                   from_server ? "1f8fad5b-d9cb-469f-a165-708677289501"
                                                               : "1f8fad5b-d9cb-469f-a165-708677289502",
                                                   "i"});
    EXPECT_EQ(joined.error(), from_server ? "Le serveur a refusé l'invitation : HTTP 504, passerelle sans réponse à temps" : router);
    remote::AccessCaller caller{remote::WorkspaceServer{server.base_url(), "t"}, "p", "s"};
    EXPECT_EQ(remote::send_create_invitation(caller, "w", InvitationCreateRequest{"l", "editor", {}, {}}).error(),
              from_server ? "Erreur du serveur : HTTP 504, passerelle sans réponse à temps" : router);
    EXPECT_EQ(remote::send_list_invitations(caller, "w").error(),
              from_server ? "Erreur du serveur : HTTP 504, passerelle sans réponse à temps"
                          : "Serveur injoignable : HTTP 504, passerelle sans réponse à temps");
  }
  // Both perhaps-made creations are listed with what was sent, nothing else.
  auto rows = app_list_workspaces(*fx.app.states.find<AppDb>(), *fx.app.states.find<SecretStore>());
  ASSERT_TRUE(rows);
  // Two rows are expected, the late creation and the routed one. The join that met the router's
  // 504 is not kept, though it too may have been carried out: its token would have come in the
  // reply.
  ASSERT_EQ(rows->size(), sent.size());
  for (const auto& [id, token] : sent) {
    // Searched by id, so the test does not depend on the order in which the list comes back.
    auto row = std::ranges::find_if(*rows, [&](const auto& r) { return r.id == id; });
    ASSERT_NE(row, rows->end()) << id;
    // The stored token must be the one that was sent. If the server did make the workspace, it
    // knows the owner by that token and no other copy of it was returned.
    EXPECT_EQ(row->auth_token, std::optional<std::string>(token));
  }
}

}  // namespace
}  // namespace ombrel::app
