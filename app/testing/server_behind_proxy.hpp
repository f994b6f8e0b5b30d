// A test fixture holding the real server program behind the tests' fault
// proxy, for the tests that run against it (the CTest entry labelled
// "real_server" sets OMBREL_REAL_SERVER).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/testing/fault_proxy.hpp"
#include "app/testing/real_server.hpp"
#include "core/testing/temp_dir.hpp"

namespace ombrel::app::testing {

class ServerBehindProxyTest : public ::testing::Test {
 protected:
  explicit ServerBehindProxyTest(std::string create_secret) : create_secret_(std::move(create_secret)) {}

  // A derived SetUp calls this first and returns when the test was skipped
  // or failed here: `if (IsSkipped() || HasFatalFailure()) return;`.
  void SetUp() override {
    if (!std::getenv("OMBREL_REAL_SERVER")) GTEST_SKIP() << "run by the CTest entry labelled real_server";
    // The desktops' secret store would otherwise reach for a session bus.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    server_.emplace(dir_ / "server", create_secret_);
    ASSERT_NE(server_->port(), 0) << server_->logs();
    // Everything goes through the proxy; it passes all until a test says.
    proxy_.emplace(server_->port());
    ASSERT_NE(proxy_->port(), 0);
  }
  void TearDown() override {
    if (proxy_) proxy_->forward_all();
  }

  std::filesystem::path server_db(const std::string& workspace_id) const {
    return dir_ / "server" / (workspace_id + ".db");
  }

  const std::string create_secret_;
  ombrel::testing::TempDir dir_;
  std::optional<ServerProgram> server_;
  std::optional<ombrel::testing::FaultProxy> proxy_;
};

}  // namespace ombrel::app::testing
