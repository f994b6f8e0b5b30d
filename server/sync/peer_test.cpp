// The real peer: yjs documents over the y-websocket client against this
// server, through the script in server/e2e (its packages installed by
// scripts/npm-install).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/access/auth.hpp"
#include "core/db/rows.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"
#include "server/sync/upgrade.hpp"
#include "server/test_client.hpp"

namespace ombrel::testing {
// server/e2e, given by ombrel_test_path SERVER_E2E (server/CMakeLists.txt).
std::filesystem::path server_e2e_dir();
}  // namespace ombrel::testing

namespace ombrel::server::sync {
namespace {

using namespace ombrel::server::testing;

const std::filesystem::path kE2e = ombrel::testing::server_e2e_dir();
// The program refuses a host token under 32 visible characters.
const std::string kProgramToken = "host-token-of-the-real-peer-tests";

int run_peer(const std::string& mode, std::uint16_t port, const std::string& token, const std::filesystem::path& state) {
  const std::string command = "node " + (kE2e / "sync_peer.mjs").string() + " " + mode + " " + std::to_string(port) +
                              " w1 page-1 " + token + " " + state.string();
  return std::system(command.c_str());
}

std::unique_ptr<RunningServer> serve(const std::filesystem::path& dir) {
  ServerConfig c;
  c.data_dir = dir;
  c.host_token = "host-token";
  ServerHooks hooks;
  hooks.handlers["serve_sync_upgrade"] = [](const ServerState& s) { return sync_upgrade_handler(s); };
  return std::make_unique<RunningServer>(c, FixedAddress{"127.0.0.1:0"}, std::move(hooks));
}

TEST(RealPeer, YjsProvidersConvergeAndAFreshOneLoadsTheSameStateAfterARestart) {
  if (!std::filesystem::exists(kE2e / "node_modules" / "y-websocket")) GTEST_SKIP() << "scripts/npm-install first";
  ombrel::testing::TempDir dir;
  std::string editor;
  {
    auto conn = open_workspace_db(dir.path() / "w1.db");
    ASSERT_TRUE(conn);
    ASSERT_TRUE(migrate_workspace_db(*conn));
    editor = *insert_access_token(*conn, "p-ed", "Ed", MemberRole::Editor, std::nullopt, std::nullopt, 1);
  }
  const auto state = dir.path() / "state.json";
  {
    auto server = serve(dir.path());
    ASSERT_NE(server->port(), 0);
    ASSERT_EQ(run_peer("edit", server->port(), editor, state), 0);
  }
  auto server = serve(dir.path());
  ASSERT_NE(server->port(), 0);
  EXPECT_EQ(run_peer("load", server->port(), "host-token", state), 0);
}

std::string hex_of(const db::Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// The program itself: a reader held back under twelve writers is brought
// back to the room's state (the lag logged once), and updates relayed just
// before a kill -9 are stored, in the order they were relayed.
TEST(RealPeer, AHeldBackReaderCatchesUpAndWhatWasRelayedBeforeAKillIsStoredInThatOrder) {
  if (!std::filesystem::exists(kE2e / "node_modules" / "y-websocket")) GTEST_SKIP() << "scripts/npm-install first";
  ombrel::testing::TempDir dir;
  {
    auto conn = open_workspace_db(dir.path() / "w1.db");
    ASSERT_TRUE(conn);
    ASSERT_TRUE(migrate_workspace_db(*conn));
  }
  const auto token_file = dir.path() / "host-token";
  {
    std::ofstream out(token_file);
    out << kProgramToken << "\n";
  }
  const auto order_file = dir.path() / "relayed.txt";
  const std::string command = "node " + (kE2e / "lagged_room.mjs").string() + " " + ombrel::testing::server_binary() + " " +
                              dir.path().string() + " " + token_file.string() + " " + kProgramToken + " " +
                              order_file.string();
  ASSERT_EQ(std::system(command.c_str()), 0);

  std::vector<std::string> relayed;
  {
    std::ifstream in(order_file);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) relayed.push_back(line);
  }
  auto conn = db::Connection::open(dir.path() / "w1.db");
  ASSERT_TRUE(conn);
  auto rows = db::read_all_rows(*conn, "SELECT update_bytes FROM object_content_updates WHERE object_id = ?1 ORDER BY id",
                                {"kill"}, [](const db::Row& row) { return row.bytes(0); });
  ASSERT_TRUE(rows);
  std::vector<std::string> stored;
  // Empty updates are the step 2 answers of clients that had nothing.
  for (const auto& bytes : *rows)
    if (hex_of(bytes) != "0000") stored.push_back(hex_of(bytes));
  ASSERT_EQ(relayed.size(), 80u);
  EXPECT_EQ(stored, relayed);
}

// A few minutes of load: run on demand with OMBREL_LOAD_RUN=1.
TEST(RealPeer, ThirtyTwoClientsConvergeThroughCutsMalformedFramesAndAServerKill) {
  if (!std::filesystem::exists(kE2e / "node_modules" / "y-websocket")) GTEST_SKIP() << "scripts/npm-install first";
  if (!std::getenv("OMBREL_LOAD_RUN")) GTEST_SKIP() << "OMBREL_LOAD_RUN=1 to run the load";
  ombrel::testing::TempDir dir;
  {
    auto conn = open_workspace_db(dir.path() / "w1.db");
    ASSERT_TRUE(conn);
    ASSERT_TRUE(migrate_workspace_db(*conn));
  }
  const auto token_file = dir.path() / "host-token";
  {
    std::ofstream out(token_file);
    out << kProgramToken << "\n";
  }
  const std::string command = "node " + (kE2e / "load.mjs").string() + " " + ombrel::testing::server_binary() + " " +
                              dir.path().string() + " " + token_file.string() + " " + kProgramToken;
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace ombrel::server::sync
