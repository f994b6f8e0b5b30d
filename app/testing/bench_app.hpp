// The application as the command benchmarks drive it: a temporary folder
// for the workspace file, the application started with a one-worker runtime, its dispatcher over the command table, and its
// workspace session, into which the benchmark puts the workspace it filled.
// No test runner: header only, for the bench executables.
#pragma once

#include <future>
#include <memory>
#include <string>
#include <utility>

#include "app/commands/table.hpp"
#include "app/dispatch/bridge.hpp"
#include "core/db/db.hpp"
#include "core/testing/temp_dir.hpp"

namespace ombrel::app::testing {

struct BenchApp {
  ombrel::testing::TempDir dir;  // first, so that it goes last
  TaskRuntime runtime{1};
  App app;
  std::unique_ptr<Dispatcher> dispatcher;
  std::shared_ptr<WorkspaceSession> session;

  BenchApp() {
    app.runtime = &runtime;
    manage_start_states(app);
    dispatcher = std::make_unique<Dispatcher>(app, command_table());
    session = app.states.find<WorkspaceSession>();
  }

  // Opens the filled workspace in the session.
  void hold_workspace(std::string id, db::Connection conn, bool remote) {
    session->open.emplace(OpenWorkspace{std::move(id), std::move(conn), remote});
  }

  // One call from its JSON text, as the page sends it, once answered (an
  // asynchronous command's by its task); false when refused.
  bool call(std::string name, const std::string& body) {
    auto answered = std::make_shared<std::promise<bool>>();
    auto ok = answered->get_future();
    platform::IpcRequest request{std::move(name), "application/json", body, {}};
    dispatch_ipc_request(*dispatcher, nullptr, nullptr, std::move(request),
                         [answered](platform::IpcResponse response) { answered->set_value(response.status == 200); });
    return ok.get();
  }
};

}  // namespace ombrel::app::testing
