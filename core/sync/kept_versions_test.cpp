#include "core/sync/kept_versions.hpp"

#include <gtest/gtest.h>

#include "core/db/rows.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

class KeptVersions : public testing::MigratedWorkspace {
 protected:
  static Version version(const std::string& id) {
    return Version{id, "o", "milestone", "Relu", "Notes", {"p1"}, 42, "p1", {}, std::nullopt};
  }
  // Each kept version and deletion with whether it is owed, and each
  // version to read back.
  std::vector<std::string> state() {
    return db::read_all_rows(conn(),
                             "SELECT 'v ' || id || ' ' || owed FROM kept_versions UNION ALL "
                             "SELECT 'd ' || version_id || ' ' || owed FROM deleted_versions UNION ALL "
                             "SELECT 'u ' || version_id FROM unread_versions ORDER BY 1",
                             {}, db::column_text)
        .value();
  }
};

// A version kept whole (an empty content stays an empty blob), owed once
// the server runs anew, settled or forgotten by the server's answer; a
// deletion by this copy's user drops the version it kept and is owed in
// its turn, as a deletion noted again is not.
TEST_F(KeptVersions, AKeptVersionIsOwedSettledForgottenOrDroppedByItsDeletion) {
  ASSERT_TRUE(keep_version(conn(), version("v1")));
  ASSERT_TRUE(keep_version(conn(), version("v2")));
  ASSERT_TRUE(keep_version(conn(), version("v3")));
  ASSERT_TRUE(note_version_deleted(conn(), "v3"));
  EXPECT_EQ(state(), (std::vector<std::string>{"d v3 0", "v v1 0", "v v2 0"}));
  ASSERT_TRUE(owe_kept_versions(conn()));
  EXPECT_EQ(owed_versions(conn()).value(), (std::vector<OwedVersion>{{"v1", "o"}, {"v2", "o"}}));
  EXPECT_EQ(kept_version(conn(), "v1").value(), version("v1"));
  EXPECT_EQ(kept_version(conn(), "v3").value(), std::nullopt);
  EXPECT_EQ(owed_version_deletions(conn()).value(), std::vector<std::string>{"v3"});
  ASSERT_TRUE(settle_kept_version(conn(), "v1"));
  ASSERT_TRUE(forget_kept_version(conn(), "v2"));
  ASSERT_TRUE(note_version_deleted(conn(), "v3"));
  EXPECT_EQ(state(), (std::vector<std::string>{"d v3 0", "v v1 0"}));
  ASSERT_TRUE(owe_kept_versions(conn()));
  ASSERT_TRUE(settle_version_deletion(conn(), "v3"));
  EXPECT_EQ(state(), (std::vector<std::string>{"d v3 0", "v v1 1"}));
}

// A version made whose reading back failed waits by its id alone, once,
// until it is kept whole, deleted by this copy's user or forgotten; it is
// never owed, having no content to send.
TEST_F(KeptVersions, AVersionToReadBackWaitsUntilKeptDeletedOrForgotten) {
  for (const char* id : {"u1", "u2", "u3"}) {
    ASSERT_TRUE(note_unread_version(conn(), id));
    ASSERT_TRUE(note_unread_version(conn(), id));
  }
  ASSERT_TRUE(owe_kept_versions(conn()));
  EXPECT_EQ(unread_versions(conn()).value(), (std::vector<std::string>{"u1", "u2", "u3"}));
  EXPECT_EQ(owed_versions(conn()).value(), std::vector<OwedVersion>{});
  ASSERT_TRUE(keep_version(conn(), version("u1")));
  ASSERT_TRUE(note_version_deleted(conn(), "u2"));
  EXPECT_EQ(state(), (std::vector<std::string>{"d u2 0", "u u3", "v u1 0"}));
  ASSERT_TRUE(forget_unread_version(conn(), "u3"));
  EXPECT_EQ(unread_versions(conn()).value(), std::vector<std::string>{});
}

}  // namespace
}  // namespace ombrel
