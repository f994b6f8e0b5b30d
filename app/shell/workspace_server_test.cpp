// The embedded server across a restart of the program, with its data folder
// kept: what it shares and what it serves follow the list of workspaces,
// not the files left in the folder. Runs on the port that CTest gives this
// binary (OMBREL_SERVER_PORT).
#include "app/shell/workspace_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/commands/remote_sharing.hpp"
#include "app/commands/sync.hpp"
#include "app/remote/requests.hpp"
#include "app/shell/setup.hpp"
#include "app/state/local_sync_secret.hpp"
#include "app/state/server_control.hpp"
#include "app/testing/app_fixture.hpp"
#include "core/records/replies.hpp"
#include "core/sync/requests.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "server/routes/routes.hpp"
#include "server/test_client.hpp"

namespace ombrel::app {
namespace {

namespace http = boost::beast::http;

// One run of the program over the data folder it is given.
struct Program {
  explicit Program(const std::filesystem::path& data) {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    fx.app.data_dir = [data]() -> std::expected<std::filesystem::path, std::string> { return data; };
    auto set = setup_app(fx.app, SetupPlatform{});
    EXPECT_TRUE(set) << (set ? "" : set.error());
    // Listening, or the test cannot say anything about what is served.
    for (int i = 0; i < 400 && fx.call("local_server_status", "{}").body.find("listening") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(fx.call("local_server_status", "{}").body.find("listening"), std::string::npos);
  }
  bool shared() { return fx.app.states.find<ServerControl>()->is_shared_on_network(); }
  testing::AppFixture fx;
};

std::uint16_t port() { return remote::local_server_port(); }

int snapshot_status(const std::string& ws, const std::string& token) {
  return server::testing::request(port(), http::verb::get, "/workspace/" + ws + "/snapshot?pv=12&uid=guest",
                                  {{"authorization", "Bearer " + token}})
      .status;
}

// Whether the server takes a connection on a loopback address other than
// 127.0.0.1: only a listener on every address does.
bool answers_beyond_127_0_0_1() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({boost::asio::ip::make_address("127.0.0.2"), port()}, ec);
  return !ec;
}

TEST(WorkspaceServerRestart, ARemovedWorkspaceIsNeitherSharedNorServedAfterARestart) {
  ombrel::testing::TempDir data;
  std::string ws;
  std::string guest_token;
  {
    Program first(data.path());
    auto made = first.fx.call("create_local_workspace", R"({"name":"Atelier"})");
    ASSERT_EQ(made.status, 200) << made.body;
    ws = json::from_text<WorkspaceEntry>(made.body).value().id;
    auto invited = create_workspace_invitation(first.fx.app, *first.fx.app.states.find<AppDb>(),
                                               *first.fx.app.states.find<SecretStore>(),
                                               InvitationInput{ws, "Pour Bea", "editor", std::nullopt, 1});
    ASSERT_TRUE(invited) << invited.error();
    EXPECT_TRUE(first.shared());
    // The guest joins as one on the network would, and reads the workspace.
    auto joined = server::testing::request(port(), http::verb::post, "/workspace/" + ws + "/join?pv=12",
                                           {{"content-type", "application/json"}},
                                           json::to_text(JoinRequest{invited->secret, "guest", "Bea"}));
    ASSERT_EQ(joined.status, 200) << joined.body;
    guest_token = json::from_text<JoinResponse>(joined.body).value().token;
    EXPECT_EQ(snapshot_status(ws, guest_token), 200);

    ASSERT_EQ(first.fx.call("app_remove_workspace", R"({"id":")" + ws + "\"}").body, "null");
    EXPECT_FALSE(first.shared());
    EXPECT_EQ(snapshot_status(ws, guest_token), 404) << "taken off the list, no longer served";
  }
  ASSERT_TRUE(std::filesystem::exists(data.path() / "workspaces" / (ws + ".db"))) << "the removal keeps the file";

  Program second(data.path());
  EXPECT_FALSE(second.shared());
  EXPECT_FALSE(answers_beyond_127_0_0_1()) << "this machine only";
  EXPECT_EQ(snapshot_status(ws, guest_token), 404);
}

std::string quoted(const std::string& text) {
  std::string out;
  json::write_string(out, text);
  return out;
}

// What the page reads of the listener on every address once it settled
// (it opens while the switch turns on).
std::string settled_network_status(Program& program) {
  std::string body;
  for (int i = 0; i < 1000; ++i) {
    body = program.fx.call("local_server_status", "{}").body;
    if (body.find(R"("network":"opening")") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return body;
}

// A first link opens this machine to the network. When another socket holds
// the port on an address of this machine, only 127.0.0.1 listens: the
// program must not say it is reachable, and says why; with the address free
// it listens and says so.
TEST(WorkspaceServerNetwork, AnAddressHeldByAnotherSocketIsToldAndNeverCalledReachable) {
  const std::string held_reason =
      "écoute sur 0.0.0.0:" + std::to_string(port()) + " impossible : adresse déjà utilisée";
  const struct {
    const char* name;
    bool held;
    std::string answer;  // is_shared_on_network
    std::string network;
    std::string error;
  } cases[] = {
      {"address held", true, "false", "down", held_reason},
      {"address free", false, "true", "listening", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ombrel::testing::TempDir data;
    boost::asio::io_context io;
    std::optional<boost::asio::ip::tcp::acceptor> holder;
    // Listening on 127.0.0.3: the address the check below asks stays free.
    if (c.held) holder.emplace(io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.3"), port()));
    Program program(data.path());
    EXPECT_EQ(program.fx.call("is_shared_on_network", "{}").body, "false");
    auto made = program.fx.call("create_local_workspace", R"({"name":"Atelier"})");
    ASSERT_EQ(made.status, 200) << made.body;
    const std::string ws = json::from_text<WorkspaceEntry>(made.body).value().id;
    auto invited = create_workspace_invitation(program.fx.app, *program.fx.app.states.find<AppDb>(),
                                               *program.fx.app.states.find<SecretStore>(),
                                               InvitationInput{ws, "Pour Bea", "editor", std::nullopt, 1});
    ASSERT_TRUE(invited) << invited.error();
    EXPECT_TRUE(program.shared()) << "wanted";

    const std::string status = settled_network_status(program);
    EXPECT_NE(status.find(R"("network":")" + c.network + R"(","network_error":)" + quoted(c.error)), std::string::npos)
        << status;
    EXPECT_NE(status.find(R"("state":"listening")"), std::string::npos) << "this machine is still served: " << status;
    EXPECT_EQ(program.fx.call("is_shared_on_network", "{}").body, c.answer);
    EXPECT_EQ(answers_beyond_127_0_0_1(), !c.held);
  }
}

// The program's own read, as its page makes it: 200 for a workspace it
// serves, 404 for one it does not.
int own_snapshot_status(const std::string& ws) {
  return server::testing::request(port(), http::verb::get, "/workspace/" + ws + "/snapshot?pv=12",
                                  {{"authorization", local_sync_bearer()}})
      .status;
}

// Every command that writes the list is followed by the server at once: a
// workspace listed after the start is served, one taken off is refused,
// without a restart.
TEST(WorkspaceServerList, EveryWriterOfTheListIsFollowedAtOnce) {
  ombrel::testing::TempDir data;
  ombrel::testing::TempDir hosted;
  server::ServerConfig host_config;
  host_config.data_dir = hosted.path();
  host_config.create_secret = "creation-secret-of-the-list-test";
  server::testing::RunningServer host(host_config, server::FixedAddress{"127.0.0.1:0"},
                                      server::ServerHooks{server::route_handlers(), {}, {}, {}, {}, {}});
  ASSERT_NE(host.port(), 0);
  const std::string url = "ws://127.0.0.1:" + std::to_string(host.port());

  Program program(data.path());
  App& app = program.fx.app;
  AppDb& app_db = *app.states.find<AppDb>();
  SecretStore& secrets = *app.states.find<SecretStore>();
  const auto id_of = [](const testing::Answer& answer) {
    EXPECT_EQ(answer.status, 200) << answer.body;
    return json::from_text<WorkspaceEntry>(answer.body).value_or(WorkspaceEntry{}).id;
  };

  const std::string made = id_of(program.fx.call("create_local_workspace", R"({"name":"Atelier"})"));
  EXPECT_EQ(own_snapshot_status(made), 200) << "created";

  const std::string added = "0b7e3c52-6a1d-4f0e-9d3b-5c2a8e4f1a60";
  id_of(program.fx.call("app_add_workspace", R"({"id":")" + added + R"(","name":"Ajouté"})"));
  EXPECT_EQ(own_snapshot_status(added), 200) << "added";

  const auto source = data.path() / "source.db";
  { auto conn = open_workspace_db(source).value(); ASSERT_TRUE(migrate_workspace_db(conn)); }
  std::string bytes;
  {
    std::ifstream in(source, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto staged = program.fx.call("stage_import_file", bytes, "application/octet-stream");
  ASSERT_EQ(staged.status, 200) << staged.body;
  const std::string imported = id_of(
      program.fx.call("import_workspace_db", R"({"name":"Importé","srcPath":)" + staged.body + "}"));
  EXPECT_EQ(own_snapshot_status(imported), 200) << "imported";

  auto remote = create_remote_workspace(app, app_db, secrets,
                                        RemoteCreation{"Partagé", url, *host_config.create_secret, "anne", "Anne", ""});
  ASSERT_TRUE(remote) << remote.error();
  EXPECT_EQ(own_snapshot_status(remote->id), 200) << "created on a server";
  auto invited = create_workspace_invitation(app, app_db, secrets,
                                             InvitationInput{remote->id, "Retour", "editor", std::nullopt, 1});
  ASSERT_TRUE(invited) << invited.error();
  ASSERT_EQ(program.fx.call("forget_workspace", R"({"id":")" + remote->id + "\"}").status, 200);
  EXPECT_EQ(own_snapshot_status(remote->id), 404) << "forgotten";
  auto joined = join_remote_workspace(app, app_db, secrets, RemoteJoin{"Rejoint", url, remote->id, invited->secret});
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(own_snapshot_status(remote->id), 200) << "joined";

  for (const auto& ws : {made, added, imported}) {
    ASSERT_EQ(program.fx.call("app_remove_workspace", R"({"id":)" + quoted(ws) + "}").body, "null");
    EXPECT_EQ(own_snapshot_status(ws), 404) << "removed " << ws;
  }
  // Its file stayed in the folder; opening it lists it again.
  ASSERT_EQ(program.fx.call("open_workspace", R"({"workspaceId":)" + quoted(made) + R"(,"name":"Atelier"})").body,
            "null");
  EXPECT_EQ(own_snapshot_status(made), 200) << "opened again";
}

}  // namespace
}  // namespace ombrel::app
