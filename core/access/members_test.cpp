// The writes of the member list and its listing with the owner.
#include "core/access/members.hpp"

#include <gtest/gtest.h>

#include "core/db/rows.hpp"
#include "core/query/members.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

// Works on the fixture's database through the real write functions. The helpers dereference
// results without checking them first, so they suit only queries expected to succeed.
class MembersWrites : public testing::MigratedWorkspace {
 protected:
  // The columns no reading gives back, to see what a write kept.
  struct Stored {
    std::string id;
    std::string color;
    std::int64_t joined_at;
    std::optional<std::string> profile_id;
    friend bool operator==(const Stored&, const Stored&) = default;
  };
  // Reads the raw row by username, past the listing. A failed read is reported as a test failure
  // and yields an empty `Stored`, so the comparison that follows fails too instead of
  // dereferencing an error.
  Stored stored(std::string_view username) {
    auto row =
        db::read_one_row(conn(), "SELECT id, color, joined_at, profile_id FROM members WHERE username = ?1",
                         {username}, [](const db::Row& r) -> Result<Stored> {
                           return Stored{*r.text(0), *r.text(1), *r.integer(2), *r.optional_text(3)};
                         });
    EXPECT_TRUE(row) << row.error().display();
    return row ? *row : Stored{};
  }
  std::int64_t rows() { return *count_members(conn()); }
  void seed(std::string_view sql) { ASSERT_TRUE(conn().execute_batch(sql)); }
  std::vector<std::string> listed_usernames() {
    std::vector<std::string> out;
    const auto list = list_members_and_owner(conn());
    for (const auto& m : list->members) out.push_back(m.username);
    return out;
  }
};

// Sends each role text through all three ways of storing one: insertion, update and re-roling.
// `get_member_role` gives back the stored text, so the check sees what was written and not what
// the listing makes of it.
TEST_F(MembersWrites, OnlyTheExactOwnerTextStaysOwnerEverythingElseIsMember) {
  struct Case {
    std::string role;
    std::string stored;
  };
  const std::vector<Case> cases = {{"owner", "owner"},   {"Owner", "member"}, {"OWNER", "member"},
                                   {"owner ", "member"}, {"admin", "member"}, {"", "member"},
                                   {"member", "member"}};
  for (const auto& c : cases) {
    // The username is built from the role, so each case starts with an insertion into a row of its
    // own; "new-owner" and "new-Owner" differ by bytes.
    ASSERT_TRUE(upsert_member_row(conn(), "new-" + c.role, "N", "", c.role, std::nullopt));
    EXPECT_EQ(*get_member_role(conn(), "new-" + c.role), c.stored) << "inserted with '" << c.role << "'";
    // The row is made owner first, so that a "member" found afterwards must come from the second
    // write and cannot be left over from the insertion.
    ASSERT_TRUE(upsert_member_row(conn(), "new-" + c.role, "N", "", "owner", std::nullopt));
    ASSERT_TRUE(upsert_member_row(conn(), "new-" + c.role, "N", "", c.role, std::nullopt));
    EXPECT_EQ(*get_member_role(conn(), "new-" + c.role), c.stored) << "updated with '" << c.role << "'";
    ASSERT_TRUE(set_member_row_role(conn(), "new-" + c.role, "owner"));
    ASSERT_TRUE(set_member_row_role(conn(), "new-" + c.role, c.role));
    EXPECT_EQ(*get_member_role(conn(), "new-" + c.role), c.stored) << "re-roled with '" << c.role << "'";
  }
}

TEST_F(MembersWrites, TheOwnerIsEnsuredOnceAndOnlyOnAnEmptyTable) {
  ASSERT_TRUE(ensure_owner_member(conn(), "anne", "Anne", "a@x", "#4a90d9"));
  // The table already holds anne, so this succeeds without adding bea; the listing below would
  // show a second row otherwise.
  ASSERT_TRUE(ensure_owner_member(conn(), "bea", "Bea", "b@x", "#000000"));
  EXPECT_EQ(*list_members_and_owner(conn()),
            (MemberList{"anne", {{"anne", "Anne", "a@x", "owner", std::nullopt}}}));
  EXPECT_EQ(stored("anne").color, "#4a90d9");
  EXPECT_EQ(stored("anne").profile_id, std::nullopt);
  // A UUID in text form is 32 hex digits and 4 hyphens.
  EXPECT_EQ(stored("anne").id.size(), 36u);

  // Leaves a table with one plain member and no owner. The next `ensure_owner_member` must still
  // do nothing, since it counts rows and does not look for an owner.
  ASSERT_TRUE(delete_member(conn(), "anne"));
  ASSERT_TRUE(insert_member(conn(), "carl", "Carl", ""));
  ASSERT_TRUE(ensure_owner_member(conn(), "anne", "Anne", "a@x", "#4a90d9"));
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(list_members_and_owner(conn())->owner, "");
  EXPECT_EQ(stored("carl").color, kMemberColor);
}

TEST_F(MembersWrites, UpsertReplacesNameEmailAndRoleButKeepsIdColourAndJoiningTime) {
  // The joining time 7 and the id 'm1' could come neither from the clock nor from `new_uuid_v4`,
  // so finding them again after the updates proves they were kept.
  seed(
      "INSERT INTO members (id, name, email, color, role, joined_at, username, profile_id) VALUES "
      "('m1', 'Anne', 'a@x', '#123456', 'owner', 7, 'anne', 'p-anne');");
  ASSERT_TRUE(upsert_member_row(conn(), "anne", "Anne B.", "b@x", "member", std::nullopt));
  EXPECT_EQ(*find_member(conn(), "anne"), (Member{"anne", "Anne B.", "b@x", "member", "p-anne"}));
  EXPECT_EQ(stored("anne"), (Stored{"m1", "#123456", 7, "p-anne"}));

  // A profile id that is present replaces the stored one, while id, colour and joining time still
  // hold.
  ASSERT_TRUE(upsert_member_row(conn(), "anne", "Anne B.", "b@x", "member", std::string("p-other")));
  EXPECT_EQ(stored("anne"), (Stored{"m1", "#123456", 7, "p-other"}));

  // The same rule for a row that the upsert itself created: the first call inserts with a profile
  // id, the second finds the row and keeps "p-dan" although it passes none.
  ASSERT_TRUE(upsert_member_row(conn(), "dan", "Dan", "d@x", "member", std::string("p-dan")));
  ASSERT_TRUE(upsert_member_row(conn(), "dan", "Daniel", "d@x", "member", std::nullopt));
  EXPECT_EQ(rows(), 2);
  EXPECT_EQ(stored("dan").color, kMemberColor);
  EXPECT_EQ(*find_member(conn(), "dan"), (Member{"dan", "Daniel", "d@x", "member", "p-dan"}));
}

TEST_F(MembersWrites, ListingOrdersByJoiningThenNameBytesAndNamesTheFirstOwner) {
  EXPECT_EQ(*list_members_and_owner(conn()), MemberList{});
  // The rows go in out of order. By joining time "old" (1) comes first and "yann" (9) last; the
  // two at 5 are split by name bytes, where 'Z' (0x5A) sorts before 'a' (0x61), putting zoe ahead
  // of alice. Both zoe and yann are owners, so the order also decides which one is named.
  seed(
      "INSERT INTO members (id, name, email, color, role, joined_at, username) VALUES "
      "('1', 'alice', NULL, '#000', 'member', 5, 'alice'),"
      "('2', 'Zoé', NULL, '#000', 'owner', 5, 'zoe'),"
      "('3', 'Yann', 'y@x', '#000', 'owner', 9, 'yann'),"
      "('4', 'Old', NULL, '#000', 'viewer', 1, 'old');");
  auto list = list_members_and_owner(conn());
  ASSERT_TRUE(list) << list.error().display();
  EXPECT_EQ(listed_usernames(), (std::vector<std::string>{"old", "zoe", "alice", "yann"}));
  EXPECT_EQ(list->owner, "zoe");
  EXPECT_EQ(list->members[0].role, "member");  // the early text "viewer" reads as a plain member
  // The NULL e-mail of the seeded row reads as empty text.
  EXPECT_EQ(list->members[0].email, "");
  EXPECT_EQ(*get_member_role(conn(), "old"), "viewer");  // while the stored text is kept
}

TEST_F(MembersWrites, FindMatchesUsernamesByteForByte) {
  ASSERT_TRUE(insert_member(conn(), "alice", "Alice", ""));
  // The dereference opens the Result, so what is tested is whether the optional inside holds a
  // member; a miss is an empty optional, not an error.
  EXPECT_FALSE(*find_member(conn(), "Alice"));
  EXPECT_TRUE(*find_member(conn(), "alice"));
}

TEST_F(MembersWrites, LinkingTellsWhetherTheProfileChanged) {
  ASSERT_TRUE(insert_member(conn(), "alice", "Alice", ""));
  // The new row's profile id is NULL, and going from NULL to "p1" must count as a change.
  EXPECT_TRUE(*link_member_profile(conn(), "alice", "p1"));
  EXPECT_FALSE(*link_member_profile(conn(), "alice", "p1"));
  EXPECT_TRUE(*link_member_profile(conn(), "alice", "p2"));
  EXPECT_EQ(stored("alice").profile_id, "p2");
  // The same false as for an unchanged profile: the result alone does not tell a missing row from
  // one already linked.
  EXPECT_FALSE(*link_member_profile(conn(), "nobody", "p1"));
}

TEST_F(MembersWrites, WritesOnAnUnknownUsernameSucceedAndChangeNothing) {
  ASSERT_TRUE(insert_member(conn(), "alice", "Alice", "a@x"));
  const auto before = *list_members_and_owner(conn());
  // These two check only that the Status is a success; the comparison with `before` shows that
  // alice's row was left alone.
  EXPECT_TRUE(delete_member(conn(), "nobody"));
  EXPECT_TRUE(set_member_row_role(conn(), "nobody", "owner"));
  EXPECT_FALSE(*link_member_profile(conn(), "nobody", "p"));
  EXPECT_EQ(*list_members_and_owner(conn()), before);
}

TEST_F(MembersWrites, RowsSharingAUsernameAreUpdatedAndDeletedTogether) {
  // Rows from before usernames existed all carry the empty one.
  seed(
      "INSERT INTO members (id, name, email, color, role, joined_at) VALUES "
      "('1', 'First', NULL, '#000', 'member', 1), ('2', 'Second', NULL, '#000', 'member', 2);");
  // Both rows match the empty username, and the one that joined at 1 is listed before the one from
  // 2.
  EXPECT_EQ(find_member(conn(), "")->value().display_name, "First");
  ASSERT_TRUE(set_member_row_role(conn(), "", "owner"));
  // Index 1 is the second row, the one `find_member` does not return, so this shows that the
  // update reached past the first match.
  EXPECT_EQ(list_members_and_owner(conn())->members[1].role, "owner");
  // The existence test finds the shared username, so this takes the update path: both rows are
  // renamed and the count stays at 2.
  ASSERT_TRUE(upsert_member_row(conn(), "", "Same", "", "member", std::nullopt));
  EXPECT_EQ(rows(), 2);
  const auto after = list_members_and_owner(conn());
  for (const auto& m : after->members) EXPECT_EQ(m.display_name, "Same");
  ASSERT_TRUE(delete_member(conn(), ""));
  EXPECT_EQ(rows(), 0);
}

}  // namespace
}  // namespace ombrel
