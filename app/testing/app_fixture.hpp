// Test fixture pieces shared by the application's tests: an App over fakes
// and a fresh data directory (in the temporary folder of core/testing), and
// a direct way to call a command.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "app/commands/table.hpp"
#include "app/dispatch/bridge.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "app/platform/fakes.hpp"
#include "app/platform/page_access.hpp"
#include "core/testing/temp_dir.hpp"

namespace ombrel::app::testing {

struct Answer {
  int status = 0;
  std::string body;
  std::string content_type;
  platform::HeaderList headers{};
};

// The application with its command table over fakes.
class AppFixture {
 public:
  ombrel::testing::TempDir dir;
  platform::FakeMainLoop loop;
  TaskRuntime runtime{2};
  platform::FakeWindow window;
  platform::FakeEvents events;
  platform::FakeDialogs dialogs;
  platform::FakeMessageDialogs message_dialogs;
  platform::FakeClipboard clipboard;
  platform::FakeNotifier notifier;
  platform::FakeAutostart autostart;
  platform::FakeOpener opener;
  platform::FakeTray tray;
  App app;
  std::unique_ptr<Dispatcher> dispatcher;

  explicit AppFixture(std::vector<CommandEntry> table = command_table()) {
    app.attach(loop, runtime);
    app.main_window = &window;
    app.events = &events;
    app.dialogs = &dialogs;
    app.message_dialogs = &message_dialogs;
    app.clipboard = &clipboard;
    app.notifier = &notifier;
    app.autostart = &autostart;
    app.opener = &opener;
    app.tray = &tray;
    auto data = dir.path() / "data";
    app.data_dir = [data]() -> std::expected<std::filesystem::path, std::string> { return data; };
    manage_start_states(app);
    dispatcher = std::make_unique<Dispatcher>(app, std::move(table));
  }

  std::filesystem::path data_dir() const { return dir.path() / "data"; }

  // Calls a command the way the bridge does and waits for its one answer.
  // `call` lets every application command through and no shell service;
  // `call_as_page` checks the manifest's permissions, as the window does.
  Answer call(std::string command, std::string body, std::string content_type = "application/json",
              platform::HeaderList headers = {}) {
    return call_with(page_may_call_for_tests, std::move(command), std::move(body), std::move(content_type),
                     std::move(headers));
  }
  Answer call_as_page(std::string command, std::string body) {
    return call_with(platform::page_may_call, std::move(command), std::move(body), "application/json", {});
  }

  static bool page_may_call_for_tests(std::string_view command) { return !command.starts_with("plugin:"); }

 private:
  Answer call_with(bool (*may_call)(std::string_view), std::string command, std::string body,
                   std::string content_type, platform::HeaderList headers) {
    auto answered = std::make_shared<std::promise<Answer>>();
    auto future = answered->get_future();
    auto count = std::make_shared<std::atomic<int>>(0);
    platform::IpcRequest request{std::move(command), std::move(content_type), std::move(body), std::move(headers)};
    dispatch_ipc_request(*dispatcher, may_call, &window, std::move(request),
                         [answered, count](platform::IpcResponse response) {
                           if (count->fetch_add(1) == 0)
                             answered->set_value({response.status, response.body, response.content_type, response.headers});
                           else
                             ADD_FAILURE() << "answered twice";
                         });
    return future.get();
  }
};

}  // namespace ombrel::app::testing
