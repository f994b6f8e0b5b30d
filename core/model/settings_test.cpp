/*
 * Checks how a stored text becomes a number of days, first on the parsing alone, then through a
 * migrated database where settings are written and read back.
 */
#include "core/model/settings.hpp"

#include <gtest/gtest.h>

#include "core/db/rows.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

TEST(TypedSetting, ReadsATrimmedDecimalOrTheDefault) {
  struct Case {
    std::optional<std::string> stored;
    std::int64_t days;
  };
  // One leading sign is accepted, two are not. The largest 64-bit value is read exactly, while a
  // longer number overflows and gives the default. Outer Unicode spaces are trimmed, but a space
  // between digits is refused.
  const Case cases[] = {
      {std::nullopt, 90},
      {" 30 ", 30},
      {"+30", 30},
      {"-5", -5},
      {"0", 0},
      {"30 jours", 90},
      {"", 90},
      {"-", 90},
      {"+", 90},
      {"+-5", 90},
      {"12345678901234567890", 90},
      {"9223372036854775807", 9223372036854775807},
      {"\u00a030\u2003", 30},
      {"3 0", 90},
      {"0x10", 90},
      {"1.5", 90},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(days_or_default(c.stored, kDefaultHistoryDepthDays), c.days)
        << (c.stored ? *c.stored : "(absent)");
  }
}

using Settings = testing::MigratedWorkspace;

TEST_F(Settings, DefaultsApplyWhenAbsentOrMalformed) {
  EXPECT_EQ(*read_history_depth_days(*conn_), 90);
  EXPECT_EQ(*read_asset_gc_grace_days(*conn_), 7);
  ASSERT_TRUE(upsert_workspace_setting(*conn_, "asset_gc_grace_days", "jamais"));
  EXPECT_EQ(*read_asset_gc_grace_days(*conn_), 7);
  // A stored zero is a real value and must not be mistaken for an absent one.
  ASSERT_TRUE(upsert_workspace_setting(*conn_, "asset_gc_grace_days", "0"));
  EXPECT_EQ(*read_asset_gc_grace_days(*conn_), 0);
  ASSERT_TRUE(upsert_workspace_setting(*conn_, "history_depth_days", " 30\n"));
  EXPECT_EQ(*read_history_depth_days(*conn_), 30);
}

TEST_F(Settings, WritingTwiceKeepsOneRowWithTheSecondValue) {
  EXPECT_TRUE(all_settings(*conn_)->empty());
  // The star opens the Result; the optional inside is what is empty.
  EXPECT_FALSE(*read_workspace_setting(*conn_, "pm.enabled"));
  ASSERT_TRUE(upsert_workspace_setting(*conn_, "pm.validation", "x"));
  ASSERT_TRUE(upsert_workspace_setting(*conn_, "pm.enabled", "false"));
  ASSERT_TRUE(upsert_workspace_setting(*conn_, "pm.enabled", "true"));
  ASSERT_TRUE(upsert_workspace_setting(*conn_, "Zeta", ""));
  auto all = all_settings(*conn_);
  ASSERT_TRUE(all);
  // "Zeta" was written last yet comes first: keys sort by bytes, and capital letters precede small
  // ones.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Zeta", ""}, {"pm.enabled", "true"}, {"pm.validation", "x"}};
  EXPECT_EQ(*all, expected);
  EXPECT_EQ(*read_workspace_setting(*conn_, "pm.enabled"), "true");
}

}  // namespace
}  // namespace ombrel
