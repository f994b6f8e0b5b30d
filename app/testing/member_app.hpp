// One member's program for the tests that share a workspace through the
// server's routes: the application over fakes, set up as at start, with its
// sync round and its commands.
//
// Thread safety: one test thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/commands/sync.hpp"
#include "app/shell/setup.hpp"
#include "app/testing/app_fixture.hpp"

namespace ombrel::app::testing {

struct MemberApp {
  MemberApp() {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto set = setup_app(fx.app, SetupPlatform{});
    EXPECT_TRUE(set) << (set ? "" : set.error());
  }
  AppDb& db() { return *fx.app.states.find<AppDb>(); }
  SecretStore& keys() { return *fx.app.states.find<SecretStore>(); }
  std::string profile_id() { return load_local_profile(db()).value().id; }
  WorkspaceEntry row(const std::string& ws) { return find_workspace_entry(db(), keys(), ws).value(); }
  // The connection of the workspace open in the session.
  db::Connection& conn() { return fx.app.states.find<WorkspaceSession>()->open->conn; }
  remote::MetadataSyncResult round(const std::string& ws) {
    auto result = run_metadata_sync_round(nullptr, db(), keys(), fx.app.states.find<WorkspaceSession>(),
                                          SyncRoundRequest{ws, std::nullopt, std::nullopt, std::nullopt, true},
                                          [](remote::LogStream, const std::string&) {});
    EXPECT_TRUE(result) << result.error();
    return result.value_or(remote::MetadataSyncResult{});
  }
  AppFixture fx;
};

}  // namespace ombrel::app::testing
