/*
 * Runs server_refuses_origin over loopback against a running workspace server, then against
 * scripted fakes, and last against a port without a listener. The probe asks first with the origin
 * and, only on a 403, again without it, so the fakes answer by whether the request carries that
 * header. Results come back as an expected: true or false is a verdict, an error means that one of
 * the two requests got no reply.
 */
#include "app/remote/origin_probe.hpp"

#include <gtest/gtest.h>

#include "app/remote/requests.hpp"
#include "app/testing/fake_workspace_server.hpp"
#include "core/testing/temp_dir.hpp"
#include "server/test_client.hpp"

namespace ombrel::app::remote {
namespace {

TEST(OriginProbe, TellsARefusedOriginFromAnAdmittedOne) {
  ombrel::testing::TempDir dir;
  server::ServerConfig config;
  config.data_dir = dir.path();
  // Admits port 5391 only; the second probe below differs from it in the port alone, which is
  // enough to be refused.
  config.extra_origins = {"http://127.0.0.1:5391"};
  server::testing::RunningServer running(config, server::FixedAddress{"127.0.0.1:0"});
  ASSERT_NE(running.port(), 0);
  auto client = build_http_client();
  ASSERT_TRUE(client) << client.error();
  const std::string base = "http://127.0.0.1:" + std::to_string(running.port());
  // An expected equals a plain bool only when it holds that value, so an unreachable server would
  // fail this line rather than pass as false.
  EXPECT_EQ(server_refuses_origin(*client, base, "http://127.0.0.1:5391"), false);
  EXPECT_EQ(server_refuses_origin(*client, base, "http://127.0.0.1:5392"), true);
}

// Behind the README's router, which answers 404 itself for any path but a
// workspace's: the probe asks on a workspace path, which reaches a node.
TEST(OriginProbe, AsksThroughARouterThatOnlyPassesWorkspacePaths) {
  ombrel::testing::FakeWorkspaceServer router;
  router.set_handler([](const ombrel::testing::RecordedRequest& r) {
    // A probe on another path would get this 404 with or without an origin, and a real refusal
    // would read as false.
    if (!r.target.starts_with("/workspace/")) return ombrel::testing::ScriptedReply::of(404, "<h1>nginx</h1>");
    const bool refused = r.header("origin") == "https://other.example";
    return ombrel::testing::ScriptedReply::from_server(refused ? 403 : 404);
  });
  auto client = build_http_client();
  ASSERT_TRUE(client) << client.error();
  // Two requests are made here, 403 with the origin and 404 without it; the admitted origin on the
  // next line stops after its first 404.
  EXPECT_EQ(server_refuses_origin(*client, router.base_url(), "https://other.example"), true);
  EXPECT_EQ(server_refuses_origin(*client, router.base_url(), "https://ombrel.example"), false);
  for (const auto& seen : router.requests()) EXPECT_EQ(seen.target, "/workspace/origin-probe/snapshot");
}

// Only a 403 that the request without an origin does not also get is the
// origin's refusal; the second request failing is told, never guessed.
TEST(OriginProbe, ARefusalOfEveryRequestIsNotTheOriginsAndAFailedSecondAskIsAnError) {
  ombrel::testing::FakeWorkspaceServer everyone_refused;
  everyone_refused.set_handler([](const ombrel::testing::RecordedRequest&) {
    return ombrel::testing::ScriptedReply::from_server(403);
  });
  auto client = build_http_client();
  ASSERT_TRUE(client) << client.error();
  // Both requests get 403, so the final comparison of the second status with 403 gives false.
  EXPECT_EQ(server_refuses_origin(*client, everyone_refused.base_url(), "https://other.example"), false);

  ombrel::testing::FakeWorkspaceServer gone_after_first;
  gone_after_first.set_handler([](const ombrel::testing::RecordedRequest& r) {
    // Hangs up only on the request without an origin; the first one must get its 403, or the probe
    // would return before asking again.
    if (!r.has_header("origin")) return ombrel::testing::ScriptedReply::in_mode(ombrel::testing::ScriptedReply::Mode::Hangup);
    return ombrel::testing::ScriptedReply::from_server(403);
  });
  auto probed = server_refuses_origin(*client, gone_after_first.base_url(), "https://other.example");
  ASSERT_FALSE(probed);
  // A search that may start only at position 0 tests for the prefix; what follows depends on the
  // transport error and is only printed.
  EXPECT_EQ(probed.error().rfind("serveur injoignable : ", 0), 0u) << probed.error();
}

TEST(OriginProbe, AServerThatCannotBeReachedIsAnError) {
  auto client = build_http_client();
  ASSERT_TRUE(client) << client.error();
  // A port of this range that nothing listens on.
  auto probed = server_refuses_origin(*client, "http://127.0.0.1:5399", "http://127.0.0.1:5391");
  ASSERT_FALSE(probed);
  EXPECT_EQ(probed.error().rfind("serveur injoignable : ", 0), 0u) << probed.error();
}

}  // namespace
}  // namespace ombrel::app::remote
