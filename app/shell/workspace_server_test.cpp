// The embedded server across a restart of the program, with its data folder
// kept: what it shares and what it serves follow the list of workspaces,
// not the files left in the folder. Runs on the port that CTest gives this
// binary (OMBREL_SERVER_PORT).
#include "app/shell/workspace_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/commands/remote_sharing.hpp"
#include "app/remote/requests.hpp"
#include "app/shell/setup.hpp"
#include "app/state/server_control.hpp"
#include "app/testing/app_fixture.hpp"
#include "core/records/replies.hpp"
#include "core/sync/requests.hpp"
#include "json/record.hpp"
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

}  // namespace
}  // namespace ombrel::app
