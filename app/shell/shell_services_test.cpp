// The notification service commands as the page calls them, through the
// bridge with the manifest's permissions, over the fake notifier.
#include "app/shell/shell_services.hpp"

#include <gtest/gtest.h>

#include <future>

#include "app/dispatch/bridge.hpp"
#include "app/platform/page_access.hpp"
#include "app/testing/app_fixture.hpp"

namespace ombrel::app {
namespace {

using testing::AppFixture;
using testing::Answer;

Answer call_as_page(AppFixture& fixture, std::string command, std::string body) {
  std::promise<Answer> answered;
  auto future = answered.get_future();
  platform::IpcRequest request{std::move(command), "application/json", std::move(body), {}};
  dispatch_ipc_request(*fixture.dispatcher, platform::page_may_call, &fixture.window, std::move(request),
                       [&answered](platform::IpcResponse response) {
                         answered.set_value({response.status, response.body, response.content_type});
                       });
  return future.get();
}

TEST(ShellServices, NotificationCommandsAnswerFromTheNotifier) {
  AppFixture fixture(shell_service_commands());
  struct Case {
    bool server;
    std::string command;
    std::string body;
    int status;
    std::string answer;
  };
  const Case cases[] = {
      {true, "plugin:notification|is_permission_granted", "{}", 200, "true"},
      {true, "plugin:notification|request_permission", "", 200, "\"granted\""},
      {true, "plugin:notification|notify", R"({"title":"Ombrel","body":"2 nouvelles notifications"})", 200, "null"},
      {true, "plugin:notification|notify", R"({"title":"Ombrel"})", 200, "null"},
      {false, "plugin:notification|is_permission_granted", "{}", 200, "false"},
      {false, "plugin:notification|request_permission", "{}", 200, "\"denied\""},
      {false, "plugin:notification|notify", R"({"title":"Ombrel","body":"x"})", 400,
       "\"aucun service de notification ne répond\""},
  };
  for (const auto& c : cases) {
    fixture.notifier.available = c.server;
    auto answer = call_as_page(fixture, c.command, c.body);
    EXPECT_EQ(answer.status, c.status) << c.command << " " << c.body;
    EXPECT_EQ(answer.body, c.answer) << c.command << " " << c.body;
  }
  EXPECT_EQ(fixture.notifier.shown,
            (std::vector<std::pair<std::string, std::string>>{{"Ombrel", "2 nouvelles notifications"}, {"Ombrel", ""}}));
}

TEST(ShellServices, NotifyNeedsATitle) {
  AppFixture fixture(shell_service_commands());
  auto answer = call_as_page(fixture, "plugin:notification|notify", R"({"body":"x"})");
  EXPECT_EQ(answer.status, 400);
  EXPECT_TRUE(fixture.notifier.shown.empty());
}

TEST(ShellServices, NoNotifierMeansNoPermission) {
  AppFixture fixture(shell_service_commands());
  fixture.app.notifier = nullptr;
  EXPECT_EQ(call_as_page(fixture, "plugin:notification|is_permission_granted", "{}").body, "false");
  EXPECT_EQ(call_as_page(fixture, "plugin:notification|notify", R"({"title":"Ombrel"})").status, 400);
}

}  // namespace
}  // namespace ombrel::app
