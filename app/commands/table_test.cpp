#include "app/commands/table.hpp"

#include <gtest/gtest.h>

#include <map>

#include "app/testing/app_fixture.hpp"

namespace ombrel::app {
namespace {

TEST(CommandTable, NamesAndKindsOfTheShellsCommands) {
  const std::map<std::string_view, Execution> expected = {
      {"get_preferences", Execution::Sync},        {"save_preferences", Execution::Sync},
      {"should_show_onboarding", Execution::Sync}, {"set_spellcheck_enabled", Execution::Sync},
      {"mark_release_note_seen", Execution::Sync}, {"release_note_to_show", Execution::Async},
      {"save_text_file", Execution::Async},        {"save_png_file", Execution::Async},
  };
  std::map<std::string_view, Execution> table;
  for (const auto& entry : command_table()) {
    EXPECT_TRUE(table.emplace(entry.name, entry.execution).second) << "named twice: " << entry.name;
  }
  EXPECT_EQ(table, expected);
}

TEST(CommandTable, CommandsWithoutJsonArgumentsAcceptAnyPayload) {
  testing::AppFixture fixture;
  for (auto [body, type] : {std::pair{"", "application/octet-stream"}, std::pair{"[1,2]", "application/json"},
                            std::pair{"", "application/json"}}) {
    EXPECT_EQ(fixture.call("get_preferences", body, type).status, 200) << body;
    EXPECT_EQ(fixture.call("should_show_onboarding", body, type).body, "true") << body;
  }
  // Any payload but one that claims to be JSON and is not: that one is refused.
  EXPECT_EQ(fixture.call("should_show_onboarding", "not json").body,
            R"("Corps JSON illisible pour la commande `should_show_onboarding` : expected ident at line 1 column 2")");
}

TEST(CommandTable, AsynchronousRefusalsCarryTheSameTexts) {
  testing::AppFixture fixture;
  EXPECT_EQ(fixture.call("save_text_file", R"({"fileName":1})").body,
            R"("invalid args `fileName` for command `save_text_file`: invalid type: integer `1`, expected a string")");
  EXPECT_EQ(fixture.call("release_note_to_show", "{}").body,
            R"("state not managed for field `state` on command `release_note_to_show`. You must call `.manage()` before using this command")");
}

}  // namespace
}  // namespace ombrel::app
