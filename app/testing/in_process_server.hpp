// A workspace server run in the test's own process on a free port, for the
// members a test makes with MemberApp to share a workspace through; its
// files live in `dir`.
//
// Thread safety: one test thread.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/commands/sync.hpp"
#include "core/testing/temp_dir.hpp"
#include "server/routes/routes.hpp"
#include "server/test_client.hpp"

namespace ombrel::app::testing {

struct InProcessServer {
  explicit InProcessServer(server::RouteHandlers handlers = server::route_handlers()) {
    config.data_dir = dir.path();
    config.host_token = "host-token-of-the-test-server";
    config.create_secret = "creation-secret-of-the-test-server";
    host.emplace(config, server::FixedAddress{"127.0.0.1:0"},
                 server::ServerHooks{std::move(handlers), {}, {}, {}, {}, {}});
    EXPECT_NE(host->port(), 0);
    url = "ws://127.0.0.1:" + std::to_string(host->port());
  }
  std::uint16_t port() const { return host->port(); }
  // Anne's creation of a workspace named `name` on this server.
  RemoteCreation creation(std::string name) const {
    return RemoteCreation{std::move(name), url, *config.create_secret, "anne", "Anne", "a@x"};
  }

  ombrel::testing::TempDir dir;
  server::ServerConfig config;
  std::optional<server::testing::RunningServer> host;
  std::string url;
};

}  // namespace ombrel::app::testing
