// Workspace settings through the dispatcher: any key, any value, one row per
// key, one reported operation per write.
#include "app/commands/settings.hpp"

#include <gtest/gtest.h>

#include "app/testing/model_session.hpp"

namespace ombrel::app {
namespace {

using testing::ModelSession;

// The checks share one session and build on each other: the queue comparison at the end expects
// the four writes made before it, in order, and nothing from the reads.
TEST(SettingCommands, ReadBackWhatWasWritten) {
  ModelSession s;
  // A key never written answers JSON `null`, which stays distinct from a stored empty string,
  // answered as `""`.
  EXPECT_EQ(s.ok("get_workspace_setting", R"({"key":"jamais"})"), "null");
  EXPECT_EQ(s.ok("set_workspace_setting", R"({"key":"vide","value":""})"), "null");
  EXPECT_EQ(s.ok("get_workspace_setting", R"({"key":"vide"})"), R"("")");
  EXPECT_EQ(s.ok("set_workspace_setting", R"({"key":"k","value":"1"})"), "null");
  EXPECT_EQ(s.ok("set_workspace_setting", R"({"key":"k","value":"2"})"), "null");
  EXPECT_EQ(s.ok("get_workspace_setting", R"({"key":"k"})"), R"("2")");
  // The second write of `k` replaces its value instead of adding a row.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM workspace_settings WHERE key = 'k'"), 1);
  // Not a number: stored all the same; the reader falls back on its default.
  EXPECT_EQ(s.ok("set_workspace_setting", R"({"key":"history_depth_days","value":"beaucoup"})"), "null");
  EXPECT_EQ(s.ok("get_workspace_setting", R"({"key":"history_depth_days"})"), R"("beaucoup")");

  // Read by id, the queue shows both writes of `k` ("1", then "2"): successive writes are not
  // merged, although the table keeps one row.
  auto payloads =
      db::read_all_rows(s.conn(), "SELECT payload FROM sync_queue ORDER BY id", {}, db::column_text);
  ASSERT_TRUE(payloads);
  EXPECT_EQ(*payloads, (std::vector<std::string>{
                           R"({"kind":"set_setting","key":"vide","value":""})",
                           R"({"kind":"set_setting","key":"k","value":"1"})",
                           R"({"kind":"set_setting","key":"k","value":"2"})",
                           R"({"kind":"set_setting","key":"history_depth_days","value":"beaucoup"})",
                       }));
}

TEST(SettingCommands, RefusalsReportNothing) {
  testing::expect_refusals({
      {"set_workspace_setting", R"({"key":"k"})",
       "invalid args `value` for command `set_workspace_setting`: command set_workspace_setting missing "
       "required key "
       "value"},
      {"get_workspace_setting", R"({"key":3})", ""},
  });
  ModelSession s;
  // With no workspace open, even well-formed arguments must be refused, so the 400 cannot come
  // from parsing them.
  s.session()->open.reset();
  for (auto [command, args] : {std::pair{"get_workspace_setting", R"({"key":"k"})"},
                               std::pair{"set_workspace_setting", R"({"key":"k","value":"v"})"}}) {
    auto answer = s.call(command, args);
    EXPECT_EQ(answer.status, 400);
    // The body is a JSON string, so the plain constant is encoded before the comparison.
    EXPECT_EQ(answer.body, json::to_text(std::string(kNoWorkspaceOpen)));
  }
}

}  // namespace
}  // namespace ombrel::app
