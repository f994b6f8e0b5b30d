// Bounded load and faults on 127.0.0.1: concurrent guests pushing batches of
// which some fail, uploads broken off mid-body.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/sync/body_limits.hpp"
#include "core/testing/temp_dir.hpp"
// after temp_dir.hpp
#include "server/routes/routes_test_support.hpp"

namespace ombrel::server {
namespace {

using namespace ombrel::server::testing;

// Guests only count mismatches in atomics, and the expectations on the totals run after the join.
TEST_F(ServedRoutes, ConcurrentGuestsBatchesApplyWholeOrNotAtAll) {
  constexpr int kGuests = 8;
  constexpr int kBatches = 25;
  ASSERT_NO_FATAL_FAILURE(refuse_tags_named_boom());
  const auto tokens = editor_tokens(kGuests);
  // Read after the tokens are made, so that nothing the invitations and joins write counts as a
  // push.
  const auto before = std::stoll(text_of("SELECT revision FROM metadata_revision"));
  std::atomic<int> applied{0}, failed{0}, other{0};
  std::vector<std::thread> guests;
  for (int g = 0; g < kGuests; ++g)
    guests.emplace_back([&, g] {
      for (int b = 0; b < kBatches; ++b) {
        // The number g * 25 + b is unique to each batch and runs from 0 to 199; guest 1 fails at
        // its batch 2, since 27 % 20 is 7.
        const bool fails = (g * kBatches + b) % 20 == 7;  // one batch in twenty
        std::string body = "[";
        for (int i = 0; i < 3; ++i) {
          const std::string id = "g" + std::to_string(g) + "b" + std::to_string(b) + "i" + std::to_string(i);
          // The refused tag comes last, behind two good ones, so a batch applied in part would
          // leave rows behind.
          body += (i ? "," : "") + std::string(R"({"kind":"upsert_tag","tag":{"id":")") + id +
                  R"(","name":")" + (fails && i == 2 ? "boom" : id) + R"(","color":"c"}})";
        }
        body += "]";
        const auto r = call(verb::post, "/workspace/w1/push?pv=12", bearer(tokens[g]), body);
        (r.status == 204 ? applied : r.status == 500 ? failed : other)++;
        // A wrong outcome lands in `other` too: a 500 for a good batch, or a 204 for one that had
        // to fail.
        if ((r.status == 204) == fails) other++;
        // What was applied is in the guest's next pull.
        const auto pulled = call(verb::get, "/workspace/w1/snapshot?pv=12", bearer(tokens[g]));
        const std::string first = "g" + std::to_string(g) + "b" + std::to_string(b) + "i0";
        if ((pulled.body.find("\"" + first + "\"") != std::string::npos) != !fails) other++;
      }
    });
  for (auto& t : guests) t.join();
  EXPECT_EQ(other.load(), 0);
  EXPECT_EQ(applied.load() + failed.load(), kGuests * kBatches);
  // The numbers 7, 27, … 187 make ten failures, which leaves 190 batches, 570 tags and 190 steps
  // of the revision.
  EXPECT_EQ(failed.load(), kGuests * kBatches / 20);
  EXPECT_EQ(text_of("SELECT COUNT(*) FROM tags"), std::to_string(applied.load() * 3));
  EXPECT_EQ(std::stoll(text_of("SELECT revision FROM metadata_revision")), before + applied.load());
}

TEST_F(ServedRoutes, ConcurrentLargestPushesAreAllAnsweredAndTheServerStaysUp) {
  constexpr int kPushes = 16;
  std::vector<std::string> bodies(kPushes);
  for (int p = 0; p < kPushes; ++p) {
    std::string& body = bodies[p];
    body = "[";
    // An entry is well under 200 bytes, so the one that ends the loop, and the closing bracket,
    // still fit below the limit.
    for (int i = 0; body.size() < kRequestBodyLimit - 200; ++i)
      body += (i ? "," : "") + std::string(R"({"kind":"upsert_tag","tag":{"id":"p)") + std::to_string(p) +
              "-" + std::to_string(i) + R"(","name":"n","color":"c"}})";
    body += "]";
  }
  // Each thread writes its own element, so no lock is needed before the join.
  std::vector<int> statuses(kPushes);
  std::vector<std::thread> pushers;
  for (int p = 0; p < kPushes; ++p)
    pushers.emplace_back([&, p] {
      statuses[p] = call(verb::post, "/workspace/w1/push?pv=12", bearer(kOwnerToken), bodies[p]).status;
    });
  for (auto& t : pushers) t.join();
  for (int p = 0; p < kPushes; ++p) EXPECT_EQ(statuses[p], 204) << p;
  // `x` does not read as an integer, so this pull cannot end in a 204 and has the whole snapshot
  // built.
  EXPECT_EQ(call(verb::get, "/workspace/w1/snapshot?pv=12&since=x", bearer(kOwnerToken)).status, 200);
}

TEST_F(ServedRoutes, UploadsBrokenOffMidBodyHoldNoSlot) {
  for (int i = 0; i < 8; ++i) {
    Client c(port());
    // The head promises 100000 bytes and only seven follow before the socket closes.
    const std::string head = "POST /workspace/w1/asset/cut" + std::to_string(i) +
                             " HTTP/1.1\r\nhost: 127.0.0.1\r\nauthorization: Bearer " + kOwnerToken +
                             "\r\ncontent-length: 100000\r\n\r\npartial";
    asio::write(c.socket(), asio::buffer(head));
    c.socket().close();
  }
  // The length is given because the bytes hold zeros: without it the string would end at the first
  // one.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89", 33);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(
        call(verb::post, "/workspace/w1/asset/whole" + std::to_string(i), bearer(kOwnerToken), png).status,
        204);
  // Checked after the whole uploads, so these must have given their slots back as well.
  EXPECT_EQ(state().upload_slots->available(), kUploadSlots);
}

}  // namespace
}  // namespace ombrel::server
