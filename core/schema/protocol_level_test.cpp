/*
 * Builds a throwaway workspace database per case, applies a prefix of the scripts, records at most
 * one content pass, then checks the protocol level read back from it.
 */
#include "core/schema/protocol_level.hpp"

#include <gtest/gtest.h>

#include "core/db/rows.hpp"
#include "core/schema/migrations/runner.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"

namespace ombrel {
namespace {

TEST(Protocol, LevelFollowsTheHighestRecordedChange) {
  struct Case {
    std::int64_t scripts;  // workspace scripts 1..n applied
    const char* pass;      // a content pass recorded, or none
    std::int64_t level;
  };
  // Scripts and passes both count: with 28 scripts the pass alone moves the level from 2 to 3, and
  // with the same pass a 44th script moves it from 4 to 5.
  const Case cases[] = {
      {0, nullptr, 1},
      {27, nullptr, 1},
      {28, "model_refacto_v2", 2},
      {28, "wikilink_to_reference_v1", 3},
      {43, "toggle_to_heading_v1", 4},
      {44, "toggle_to_heading_v1", 5},
      {47, nullptr, 6},
      {49, nullptr, 7},
      {50, nullptr, 8},
      {51, nullptr, 9},
      {52, nullptr, 10},
      {53, nullptr, 11},
      {56, nullptr, 12},
  };
  for (const auto& c : cases) {
    // Declared before the connection, so destroyed after it; a new one per case keeps earlier
    // scripts and passes out.
    testing::TempDir dir;
    auto conn = open_workspace_db(dir / "w.db");
    ASSERT_TRUE(conn);
    if (c.scripts > 0) {
      ASSERT_TRUE(migrations::apply_migrations(
          *conn, migrations::workspace_scripts().first(static_cast<std::size_t>(c.scripts)), {}));
    }
    if (c.pass) {
      ASSERT_TRUE(
          db::execute(*conn, "INSERT INTO content_migrations (name, applied_at) VALUES (?1, 0)", {c.pass}));
    }
    auto level = required_protocol_level(*conn);
    ASSERT_TRUE(level) << level.error().display();
    // A mismatch lets the later cases run, unlike the ASSERTs above.
    EXPECT_EQ(*level, c.level) << c.scripts << " scripts, pass " << (c.pass ? c.pass : "none");
  }
}

}  // namespace
}  // namespace ombrel
