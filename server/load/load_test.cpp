// Load and faults at full size against the server on 127.0.0.1: many guests
// pushing mixed batches of which some fail, concurrent creations of one id,
// an editor pushing the owner's member row, a flood of presence ids, the
// largest pushes at once against the program under an address-space limit,
// uploads killed mid-body. Every case is bounded and ends by itself; the
// whole takes minutes, so it runs only with OMBREL_LOAD_RUN=1.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "core/testing/temp_dir.hpp"
// after temp_dir.hpp
#include "core/access/auth.hpp"
#include "core/access/presence.hpp"
#include "server/wire/body.hpp"
#include "server/routes/routes_test_support.hpp"

namespace ombrel::server {
namespace {

using namespace ombrel::server::testing;

bool load_run() {
  const char* v = std::getenv("OMBREL_LOAD_RUN");
  return v && std::string_view(v) == "1";
}

class FullLoad : public ServedRoutes {
 protected:
  void SetUp() override {
    if (!load_run()) GTEST_SKIP() << "set OMBREL_LOAD_RUN=1 to run the load test";
    ServedRoutes::SetUp();
  }
};

std::string tag_op(const std::string& id, const std::string& name) {
  return R"({"kind":"upsert_tag","tag":{"id":")" + id + R"(","name":")" + name + R"(","color":"c"}})";
}
std::string delete_tag_op(const std::string& id) { return R"({"kind":"delete_tag","id":")" + id + R"("})"; }
std::size_t online_count(const std::string& body) {
  std::smatch m;
  if (!std::regex_search(body, m, std::regex("\"online\":([0-9]+)"))) return 0;
  return std::stoull(m[1]);
}
std::string id_of(int g, int b, int i) {
  return "g" + std::to_string(g) + "b" + std::to_string(b) + "i" + std::to_string(i);
}

TEST_F(FullLoad, SixteenGuestsTwoHundredMixedBatchesFivePercentFailing) {
  constexpr int kGuests = 16;
  constexpr int kBatches = 200;
  // One batch in twenty, at a different point for each guest.
  auto fails = [](int g, int b) { return (g + b) % 20 == 7; };
  ASSERT_NO_FATAL_FAILURE(refuse_tags_named_boom());
  const auto tokens = editor_tokens(kGuests);
  const auto before = std::stoll(text_of("SELECT revision FROM metadata_revision"));
  std::atomic<int> applied{0}, failed{0}, wrong{0};
  std::vector<std::thread> guests;
  for (int g = 0; g < kGuests; ++g)
    guests.emplace_back([&, g] {
      Client client(port());
      for (int b = 0; b < kBatches; ++b) {
        // Two upserts and the deletion of the previous batch's second tag;
        // the failing ones hold a tag the database refuses, last.
        const std::string body = "[" + tag_op(id_of(g, b, 0), id_of(g, b, 0)) + "," +
                                 (b > 0 ? delete_tag_op(id_of(g, b - 1, 1)) + "," : std::string()) +
                                 tag_op(id_of(g, b, 1), fails(g, b) ? "boom" : id_of(g, b, 1)) + "]";
        const auto r = client.send(verb::post, "/workspace/w1/push?pv=12", bearer(tokens[g]), body);
        (r.status == 204 ? applied : r.status == 500 ? failed : wrong)++;
        if ((r.status == 204) == fails(g, b)) wrong++;
        const auto pulled = client.send(verb::get, "/workspace/w1/snapshot?pv=12", bearer(tokens[g]));
        if (pulled.status != 200) wrong++;
        if ((pulled.body.find("\"" + id_of(g, b, 0) + "\"") != std::string::npos) == fails(g, b)) wrong++;
      }
    });
  for (auto& t : guests) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(applied.load() + failed.load(), kGuests * kBatches);
  EXPECT_EQ(failed.load(), kGuests * kBatches / 20);
  EXPECT_EQ(std::stoll(text_of("SELECT revision FROM metadata_revision")), before + applied.load());

  // What every guest's next pull holds: exactly the applied batches' tags.
  std::set<std::string> expected;
  for (int g = 0; g < kGuests; ++g)
    for (int b = 0; b < kBatches; ++b) {
      if (fails(g, b)) continue;
      expected.insert(id_of(g, b, 0));
      if (b + 1 == kBatches || fails(g, b + 1)) expected.insert(id_of(g, b, 1));
    }
  EXPECT_EQ(text_of("SELECT COUNT(*) FROM tags"), std::to_string(expected.size()));
  const std::regex tag_id("\"(g[0-9]+b[0-9]+i[01])\"");
  for (int g = 0; g < kGuests; ++g) {
    const auto pulled = call(verb::get, "/workspace/w1/snapshot?pv=12", bearer(tokens[g]));
    ASSERT_EQ(pulled.status, 200);
    std::set<std::string> seen;
    for (auto it = std::sregex_iterator(pulled.body.begin(), pulled.body.end(), tag_id); it != std::sregex_iterator();
         ++it)
      seen.insert((*it)[1]);
    EXPECT_EQ(seen, expected) << "guest " << g;
  }
}

TEST_F(FullLoad, ThirtyTwoConcurrentCreationsOfOneIdMakeOneWorkspace) {
  constexpr int kCreators = 32;
  std::vector<int> statuses(kCreators);
  std::vector<std::thread> creators;
  for (int c = 0; c < kCreators; ++c)
    creators.emplace_back([&, c] {
      statuses[c] = call(verb::post, "/workspace/w-race/create", json_bearer(kHostToken),
                         owner_body(std::string(63, 'a') + static_cast<char>('a' + c % 26)))
                        .status;
    });
  for (auto& t : creators) t.join();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 201), 1);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409), kCreators - 1);
  EXPECT_EQ(text_of("SELECT COUNT(*) FROM access_tokens WHERE role = 'owner'", "w-race"), "1");
  EXPECT_EQ(text_of("SELECT COUNT(*) FROM members WHERE role = 'owner'", "w-race"), "1");
}

TEST_F(FullLoad, AnEditorsPushedUpsertOfTheOwnerLeavesTheOwner) {
  const auto editor = token_of_role("editor", "p-editor");
  const std::string body =
      R"([{"kind":"upsert_member","member":{"username":"anne","display_name":"Prise","email":"","role":"member","profile_id":"p-editor"}}])";
  EXPECT_EQ(call(verb::post, "/workspace/w1/push?pv=12", bearer(editor), body).status, 204);
  EXPECT_EQ(text_of("SELECT role FROM members WHERE username = 'anne'"), "owner");
  EXPECT_EQ(text_of("SELECT role FROM access_tokens WHERE profile_id = 'p-owner'"), "owner");
}

// An access token posts under its own profile alone: the host's token is
// the one that may name a hundred thousand.
TEST_F(FullLoad, AHundredThousandPresenceIdsFromOneTokenStayWithinTheCap) {
  constexpr int kIds = 100'000;
  constexpr int kSenders = 8;
  std::atomic<int> answered{0};
  std::atomic<std::size_t> largest{0};
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s)
    senders.emplace_back([&, s] {
      Client client(port());
      for (int i = s; i < kIds; i += kSenders) {
        const auto r = client.send(verb::post, "/workspace/w1/presence?profile=p" + std::to_string(i) + "&name=n",
                                   bearer(kHostToken));
        if (r.status != 200) continue;
        ++answered;
        const std::size_t online = online_count(r.body);
        for (std::size_t seen = largest.load(); online > seen && !largest.compare_exchange_weak(seen, online);) {
        }
      }
    });
  for (auto& t : senders) t.join();
  EXPECT_EQ(answered.load(), kIds);
  EXPECT_LE(largest.load(), kPresentProfilesPerWorkspace);
  EXPECT_EQ(largest.load(), kPresentProfilesPerWorkspace);
}

TEST_F(FullLoad, UploadsKilledMidBodyFreeTheirSlots) {
  // More killed uploads than slots, each cut at a different point.
  for (int i = 0; i < 4 * static_cast<int>(kUploadSlots); ++i) {
    Client c(port());
    const std::string head = "POST /workspace/w1/asset/cut" + std::to_string(i) +
                             " HTTP/1.1\r\nhost: 127.0.0.1\r\nauthorization: Bearer " + kOwnerToken +
                             "\r\ncontent-type: image/png\r\ncontent-length: 8000000\r\n\r\n";
    asio::write(c.socket(), asio::buffer(head));
    asio::write(c.socket(), asio::buffer(std::string(static_cast<std::size_t>(i) * 100'000, 'x')));
    c.socket().close();
  }
  // As many whole uploads at once as there are slots, twice over: none waits
  // on a slot a killed upload kept.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89", 33);
  std::vector<int> statuses(2 * kUploadSlots);
  std::vector<std::thread> uploads;
  for (std::size_t i = 0; i < statuses.size(); ++i)
    uploads.emplace_back([&, i] {
      statuses[i] = call(verb::post, "/workspace/w1/asset/whole" + std::to_string(i),
                         bearer(kOwnerToken, {{"content-type", "image/png"}}), png)
                        .status;
    });
  for (auto& t : uploads) t.join();
  for (int s : statuses) EXPECT_EQ(s, 204);
  EXPECT_EQ(state().upload_slots->available(), kUploadSlots);
  EXPECT_EQ(text_of("SELECT COUNT(*) FROM assets WHERE id LIKE 'cut%'"), "0");
}

// The server program itself, its address space limited, fed the largest
// pushes of the smallest operations all at once.
TEST(FullLoadProgram, SixtyFourWorstPushesUnderAnAddressSpaceLimitAreAllAnswered) {
  if (!load_run()) GTEST_SKIP() << "set OMBREL_LOAD_RUN=1 to run the load test";
  constexpr int kPushes = 64;
  constexpr long kAddressSpaceKib = 512 * 1024;  // 512 MiB
  ombrel::testing::TempDir dir;
  {
    auto conn = open_workspace_db(dir.path() / "w1.db");
    ASSERT_TRUE(conn);
    ASSERT_TRUE(migrate_workspace_db(*conn));
    ASSERT_TRUE(provision_workspace_owner(*conn, WorkspaceOwner{"p-owner", "anne", "Anne", "", "#000"}, kOwnerToken, 1));
  }
  const auto out = dir.path() / "server.out";
  const std::string command = "ulimit -v " + std::to_string(kAddressSpaceKib) + " && exec " + ombrel::testing::server_binary() +
                              " --listen 127.0.0.1:0 --data-dir " + dir.path().string() + " --threads 4 >" +
                              out.string() + " 2>" + (dir.path() / "server.err").string();
  ServerProgram program(command, out);
  ASSERT_TRUE(program.started());
  const std::uint16_t port = program.port();
  ASSERT_NE(port, 0);
  // The shortest operation that reads whole: the most operations a body holds.
  std::string body = "[";
  for (int i = 0; body.size() < kRequestBodyLimit - 64; ++i)
    body += (i ? "," : "") + delete_tag_op("t" + std::to_string(i % 1000));
  body += "]";
  std::vector<int> statuses(kPushes);
  std::vector<std::thread> pushers;
  for (int p = 0; p < kPushes; ++p)
    pushers.emplace_back([&, p] {
      // The pushes wait their turn for the workspace: a long receive bound.
      Client client(port);
      set_receive_deadline(client.socket(), 600);
      statuses[p] = client.send(verb::post, "/workspace/w1/push?pv=12", bearer(kOwnerToken), body).status;
    });
  for (auto& t : pushers) t.join();
  std::map<int, int> by_status;
  for (int s : statuses) by_status[s]++;
  for (const auto& [status, count] : by_status) std::printf("push status %d: %d\n", status, count);
  for (int s : statuses) EXPECT_GT(s, 0) << "a push got no answer";
  // Still up, and what it applied is whole.
  EXPECT_EQ(request(port, verb::get, "/workspace/w1/snapshot?pv=12", bearer(kOwnerToken)).status, 200);
  std::ifstream status_file("/proc/" + std::to_string(program.pid()) + "/status");
  for (std::string line; std::getline(status_file, line);)
    if (line.starts_with("VmPeak") || line.starts_with("VmHWM")) std::printf("%s\n", line.c_str());
  const int status = program.stop();
  EXPECT_TRUE(WIFEXITED(status) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM));
}

}  // namespace
}  // namespace ombrel::server
