// Access tokens, invitations, owner claims and the owner's provisioning.
#include "core/access/auth.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <limits>

#include "core/access/members.hpp"
#include "core/base/uuid.hpp"
#include "core/db/rows.hpp"
#include "core/query/members.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

// Shared ground of the tests: short ways to make invitations and tokens on a migrated workspace
// and to count rows directly. `count`, `invite` and `issue` record a failure and return a stand-by
// value, so a test reports the error instead of dereferencing a failed result.
class Access : public testing::MigratedWorkspace {
 protected:
  // A failed query gives -1, which no COUNT can return, so the caller's comparison fails too.
  std::int64_t count(std::string_view sql) {
    auto n = db::read_one_row(conn(), sql, {}, db::column_integer);
    EXPECT_TRUE(n) << n.error().display();
    return n ? *n : -1;
  }
  // Expects an invitation that exists: the result is dereferenced without a test.
  std::int64_t use_count(const std::string& id) {
    return *db::read_one_row(conn(), "SELECT use_count FROM invitations WHERE id = ?1", {id},
                             db::column_integer);
  }
  // Takes max_uses before expires_at, while the NewInvitation initialiser below follows the
  // struct's order, expiry first. Both are optional integers, so swapping them would still
  // compile.
  InvitationCreated invite(MemberRole role, std::optional<std::int64_t> max_uses = std::nullopt,
                           std::optional<std::int64_t> expires_at = std::nullopt, std::int64_t now = 100) {
    auto created = create_invitation(conn(), {expires_at, max_uses, "Équipe", "p-owner", role}, now);
    EXPECT_TRUE(created) << created.error().display();
    return created ? *created : InvitationCreated{};
  }
  // Inserts the token directly, so a test can have an owner's token without provisioning or a
  // members row.
  std::string issue(MemberRole role, std::string_view profile = "p-guest") {
    auto token = insert_access_token(conn(), profile, "Invité", role, std::nullopt, std::nullopt, 10);
    EXPECT_TRUE(token) << token.error().display();
    return token ? *token : std::string();
  }
  // For live tokens only: an unknown or revoked one makes value() throw.
  std::string access_id(const std::string& token) {
    return find_access_token_by_hash(conn(), token)->value().id;
  }
  // From this call on, each insert into access_tokens aborts, while reads and writes to other
  // tables still work. Operations that write something before their token insert thus fail
  // halfway, which is how the rollback tests provoke them.
  void fail_token_inserts() {
    ASSERT_TRUE(conn().execute_batch(
        "CREATE TRIGGER refuse BEFORE INSERT ON access_tokens BEGIN SELECT RAISE(ABORT, 'refusé'); END;"));
  }
};

// Another kind of error comes back as readable text, so the comparison fails with a message rather
// than on a null pointer.
std::string rule_text(const CoreError& e) {
  const auto* rule = e.get<CoreError::Rule>();
  return rule ? rule->sentence : "not a rule: " + e.display();
}

// An empty string passes, so the tests that use this check the length of 64 as well.
bool is_lowercase_hex(std::string_view s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

TEST_F(Access, OwnerTokensShortOrNotVisibleAsciiAreRefusedBeforeAnythingIsWritten) {
  const std::string refusal = "Le jeton du propriétaire doit compter au moins 32 caractères ASCII visibles.";
  // Each entry breaks one rule: 31 bytes is one short, the spaced one is 33 bytes long and fails
  // only for its space, and the 40-letter ones are long enough but end in a non-ASCII letter, a
  // tab, DEL or NUL. The NUL is added as a string of its own, since a literal would end at it.
  const std::vector<std::string> refused = {"",
                                            "secret",
                                            std::string(31, 'a'),
                                            std::string(16, 'a') + " " + std::string(16, 'a'),
                                            std::string(40, 'a') + "é",
                                            std::string(40, 'a') + "\t",
                                            std::string(40, 'a') + "\x7f",
                                            std::string(40, 'a') + std::string(1, '\0')};
  const WorkspaceOwner owner{"p-owner", "anne", "Anne", "a@x", "#e91e63"};
  for (const auto& token : refused) {
    auto r = provision_workspace_owner(conn(), owner, token, 50);
    // Prints the length rather than the token, which may hold control bytes.
    ASSERT_FALSE(r) << "token of " << token.size() << " bytes";
    EXPECT_EQ(rule_text(r.error()), refusal);
    EXPECT_EQ(rule_text(check_owner_token(token).error()), refusal);
  }
  // Neither table has a row after all the refusals: the token is tested before the first write.
  EXPECT_EQ(count("SELECT COUNT(*) FROM members"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM access_tokens"), 0);

  // The accepted forms: 64 hex digits, a 36-character UUID, and the lower bound on both counts,
  // exactly 32 of '!', the lowest visible character.
  for (const std::string& token : {generate_secret_token(), new_uuid_v4(), std::string(32, '!')})
    EXPECT_TRUE(check_owner_token(token)) << token;
}

TEST_F(Access, ProvisioningWritesTheOwnerLinkedToItsProfileAndItsToken) {
  const std::string token = generate_secret_token();
  ASSERT_TRUE(provision_workspace_owner(conn(), {"p-owner", "anne", "Anne", "a@x", "#e91e63"}, token, 50));
  // Compares the whole list, so a second member or a missing profile link fails as well.
  EXPECT_EQ(*list_members_and_owner(conn()),
            (MemberList{"anne", {{"anne", "Anne", "a@x", "owner", "p-owner"}}}));
  // Read with SQL because the member list compared above has no colour.
  EXPECT_EQ(*db::read_one_row(conn(), "SELECT color FROM members", {}, db::column_text), "#e91e63");
  auto grants = list_access_tokens(conn());
  ASSERT_TRUE(grants);
  ASSERT_EQ(grants->size(), 1u);
  EXPECT_EQ(grants->front().profile_id, "p-owner");
  EXPECT_EQ(grants->front().display_name, "Anne");
  EXPECT_EQ(grants->front().role, MemberRole::Owner);
  EXPECT_EQ(grants->front().created_at, 50);
  // The stored column must be the digest, never the clear token.
  EXPECT_EQ(*db::read_one_row(conn(), "SELECT token_hash FROM access_tokens", {}, db::column_text),
            access_token_hash(token));
  EXPECT_EQ(verify_access_token(conn(), token)->kind, TokenVerdict::Kind::Live);
}

// The owner's row and its profile link are written before the token, so an empty members table
// shows they were undone rather than never attempted.
TEST_F(Access, AProvisioningThatFailsLeavesNoOwnerRowBehind) {
  fail_token_inserts();
  EXPECT_FALSE(
      provision_workspace_owner(conn(), {"p-owner", "anne", "Anne", "", "#fff"}, generate_secret_token(), 1));
  EXPECT_EQ(count("SELECT COUNT(*) FROM members"), 0);
}

TEST_F(Access, TokensAreStoredAsDigestsAndVerifiedByThem) {
  const std::string token = issue(MemberRole::Editor);
  EXPECT_EQ(token.size(), 64u);
  EXPECT_TRUE(is_lowercase_hex(token));
  EXPECT_EQ(count("SELECT COUNT(*) FROM access_tokens WHERE token_hash = '" + access_token_hash(token) + "'"),
            1);
  // The well-known SHA-256 test vector. It pins the digest itself: with another algorithm, or a
  // salt, tokens already stored would stop matching.
  EXPECT_EQ(access_token_hash("abc"), "ba7636373b41d9e2f21ad155e806639ad2ece9a3b7841b1c721466f4d865d212");

  auto verdict = verify_access_token(conn(), token);
  ASSERT_TRUE(verdict);
  EXPECT_EQ(verdict->kind, TokenVerdict::Kind::Live);
  EXPECT_EQ(verdict->access->role, MemberRole::Editor);
  EXPECT_EQ(verdict->access->profile_id, "p-guest");
  // A default verdict is NotFound without an access, which is what an unknown token must give.
  EXPECT_EQ(*verify_access_token(conn(), generate_secret_token()), TokenVerdict{});
  std::string upper = token;
  // toupper needs a value in the range of unsigned char, hence the cast.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(verify_access_token(conn(), upper)->kind,
            TokenVerdict::Kind::NotFound);  // the bytes as presented

  // After revocation the verdict changes to Revoked and loses its access, and the role lookup by
  // id finds nothing.
  ASSERT_TRUE(*revoke_access_token(conn(), verdict->access->id, 70));
  EXPECT_EQ(*verify_access_token(conn(), token), (TokenVerdict{TokenVerdict::Kind::Revoked, std::nullopt}));
  EXPECT_FALSE(*access_token_role(conn(), verdict->access->id));
}

TEST_F(Access, TouchingRecordsTheLastUseOfALiveTokenOnly) {
  const std::string token = issue(MemberRole::Viewer);
  auto touched = touch_access_token(conn(), token, 1234);
  ASSERT_TRUE(touched && *touched);
  EXPECT_EQ((*touched)->role, MemberRole::Viewer);
  EXPECT_EQ(list_access_tokens(conn())->front().last_used_at, 1234);
  // An unknown token is an empty result, not a failure, and the stamp of the other token stays at
  // 1234.
  EXPECT_FALSE(*touch_access_token(conn(), "never issued", 2000));
  EXPECT_EQ(list_access_tokens(conn())->front().last_used_at, 1234);
}

TEST_F(Access, InvitationRefusalsTestTheRoleFirst) {
  struct Case {
    MemberRole role;
    std::optional<std::int64_t> max_uses;
    std::string refusal;  // empty: created
  };
  const std::string owner_refusal = "Une invitation ne peut pas donner le rôle propriétaire.";
  const std::string uses_refusal = "Une invitation sert au moins une fois.";
  // The first case breaks both rules and must get the role's refusal, which fixes the order of the
  // tests. Admin with one use is the smallest accepted count, and no count at all is accepted too.
  const std::vector<Case> cases = {{MemberRole::Owner, 0, owner_refusal},
                                   {MemberRole::Owner, std::nullopt, owner_refusal},
                                   {MemberRole::Editor, 0, uses_refusal},
                                   {MemberRole::Viewer, -5, uses_refusal},
                                   {MemberRole::Admin, 1, ""},
                                   {MemberRole::Viewer, std::nullopt, ""}};
  for (const auto& c : cases) {
    auto created = create_invitation(conn(), {std::nullopt, c.max_uses, "L", "p", c.role}, 5);
    if (c.refusal.empty()) {
      ASSERT_TRUE(created) << created.error().display();
      EXPECT_EQ(created->secret.size(), 64u);
      EXPECT_TRUE(is_lowercase_hex(created->secret));
      EXPECT_EQ(created->invitation.max_uses, c.max_uses);
      EXPECT_EQ(created->invitation.use_count, 0);
    } else {
      ASSERT_FALSE(created);
      EXPECT_EQ(rule_text(created.error()), c.refusal);
    }
  }
  // Only the last two cases were accepted, so two rows mean that the four refusals wrote nothing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM invitations"), 2);
  auto listed = list_invitations(conn());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 2u);
}

TEST(InvitationExpiry, ALifetimeAboveZeroSaturatesNoneNeverExpiresAndAbsentIsSevenDays) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t now;
    std::optional<std::int64_t> lifetime;
    std::optional<std::int64_t> expires_at;
  };
  // 604800 is 7 * 24 * 3600. The last two cases would pass the largest 64-bit value and must stop
  // at it: kMax - 1 plus 60 gives kMax. kMin shows that a negative lifetime is never added,
  // however large.
  for (const auto& c : std::vector<Case>{{100, 60, 160},
                                         {100, std::nullopt, 100 + 604800},
                                         {100, 0, std::nullopt},
                                         {100, -5, std::nullopt},
                                         {100, kMin, std::nullopt},
                                         {kMax - 1, 60, kMax},
                                         {kMax, std::nullopt, kMax}})
    EXPECT_EQ(invitation_expires_at(c.now, c.lifetime), c.expires_at)
        << c.now << " + " << c.lifetime.value_or(-1);
}

TEST_F(Access, AnInvitationRedeemsAsOftenAsItAllowsAndNoLaterThanItsExpiry) {
  const auto once = invite(MemberRole::Editor, 1);
  auto first = redeem_invitation(conn(), once.secret, "p-guest", "Bob", 100);
  ASSERT_TRUE(first && *first) << (first ? "nothing" : first.error().display());
  EXPECT_EQ((*first)->role, MemberRole::Editor);
  EXPECT_EQ((*first)->token.size(), 64u);
  EXPECT_EQ(use_count(once.invitation.id), 1);
  // The count has reached the maximum of 1, so the second guest gets nothing, and the attempt
  // itself is not counted.
  EXPECT_EQ(*redeem_invitation(conn(), once.secret, "p-other", "Eve", 100), std::nullopt);
  EXPECT_EQ(use_count(once.invitation.id), 1);
  EXPECT_EQ(list_invitations(conn())->size(), 1u);  // used up, still listed

  auto access = find_access_token_by_hash(conn(), (*first)->token);
  ASSERT_TRUE(access && *access);
  EXPECT_EQ((*access)->profile_id, "p-guest");
  auto grants = *list_access_tokens(conn());
  // The issued token remembers the invitation it came from and the name given at redemption.
  EXPECT_EQ(grants.front().invitation_id, once.invitation.id);
  EXPECT_EQ(grants.front().display_name, "Bob");

  struct Case {
    std::int64_t now;
    bool redeems;
  };
  const auto expiring = invite(MemberRole::Viewer, std::nullopt, 500);
  // The expiry is exclusive: with 500, the secret works at 499 and no longer at 500. The
  // invitation has no use limit, so the success at 499 cannot be what stops the later ones.
  for (const auto& c : std::vector<Case>{{499, true}, {500, false}, {501, false}})
    EXPECT_EQ(redeem_invitation(conn(), expiring.secret, "p", "P", c.now)->has_value(), c.redeems) << c.now;
  EXPECT_EQ(*redeem_invitation(conn(), "wrong secret", "p", "P", 0), std::nullopt);
}

TEST_F(Access, RedeemingTwiceGivesTwoTokensThatOutliveTheInvitation) {
  const auto open = invite(MemberRole::Viewer);
  // The same profile redeems twice and gets two separate tokens: nothing merges them by profile or
  // name.
  auto a = redeem_invitation(conn(), open.secret, "p-guest", "Bob", 100);
  auto b = redeem_invitation(conn(), open.secret, "p-guest", "Bob", 101);
  ASSERT_TRUE(a && *a && b && *b);
  EXPECT_NE((*a)->token, (*b)->token);
  EXPECT_EQ(use_count(open.invitation.id), 2);
  EXPECT_TRUE(*revoke_invitation(conn(), open.invitation.id, 200));
  // The second revocation changes no row and says so with false.
  EXPECT_FALSE(*revoke_invitation(conn(), open.invitation.id, 201));
  EXPECT_EQ(*redeem_invitation(conn(), open.secret, "p-guest", "Bob", 202), std::nullopt);
  // A revoked invitation leaves the list, unlike a used-up one.
  EXPECT_EQ(list_invitations(conn())->size(), 0u);
  // Revoking an invitation closes it to new guests only; the tokens it already gave stay live.
  EXPECT_EQ(verify_access_token(conn(), (*a)->token)->kind, TokenVerdict::Kind::Live);
  EXPECT_EQ(verify_access_token(conn(), (*b)->token)->kind, TokenVerdict::Kind::Live);
}

TEST_F(Access, ARedemptionFailingMidwayCountsNoUseAloneOrInsideACallersTransaction) {
  const auto open = invite(MemberRole::Editor, 3);
  // The trigger strikes after the use count was raised, so a count of 0 shows that the raise was
  // undone.
  fail_token_inserts();
  EXPECT_FALSE(redeem_invitation(conn(), open.secret, "p", "P", 100));
  EXPECT_EQ(use_count(open.invitation.id), 0);

  // Opens a transaction with a write in it, as a caller would; the update leaves the names as they
  // were. The redemption must then work as a savepoint inside it.
  ASSERT_TRUE(conn().execute_batch("BEGIN; UPDATE members SET name = name;"));
  EXPECT_FALSE(redeem_invitation(conn(), open.secret, "p", "P", 100));
  EXPECT_FALSE(conn().autocommit());  // the caller's transaction stays its own
  EXPECT_EQ(use_count(open.invitation.id), 0);
  // Succeeds only if that transaction is still open, and leaves the connection as the test found
  // it.
  ASSERT_TRUE(conn().execute_batch("ROLLBACK;"));
}

TEST_F(Access, RevokingAndReRolingKeepTheOwnersAccessAsItIs) {
  const std::string owner = issue(MemberRole::Owner, "p-owner");
  const std::string editor = issue(MemberRole::Editor);
  const std::string owner_id = access_id(owner), editor_id = access_id(editor);

  EXPECT_EQ(rule_text(revoke_access_token(conn(), owner_id, 5).error()),
            "L'accès du propriétaire ne se révoque pas.");
  EXPECT_FALSE(*revoke_access_token(conn(), "no such id", 5));

  struct Case {
    std::string id;
    MemberRole role;
    std::string refusal;  // empty: no refusal
    bool changed;
  };
  // The cases run in order on the same two tokens. The first pairs an unknown id with the owner
  // role and must be refused, not answered false: the role asked for is tested before the id is
  // looked up.
  const std::vector<Case> cases = {
      {"no such id", MemberRole::Owner, "Le rôle propriétaire ne se donne pas.", false},
      {editor_id, MemberRole::Owner, "Le rôle propriétaire ne se donne pas.", false},
      {owner_id, MemberRole::Viewer, "Le rôle du propriétaire ne se change pas.", false},
      {"no such id", MemberRole::Viewer, "", false},
      {editor_id, MemberRole::Admin, "", true},
      {editor_id, MemberRole::Admin, "", true},  // written again, also unchanged
  };
  for (const auto& c : cases) {
    const auto before = *read_metadata_revision(conn());
    auto r = set_access_token_role(conn(), c.id, c.role);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(rule_text(r.error()), c.refusal);
    } else {
      ASSERT_TRUE(r) << r.error().display();
      EXPECT_EQ(*r, c.changed);
    }
    // The revision moves by one exactly when the call returned true, the repeated Admin case
    // included; refusals and unknown ids leave it alone.
    EXPECT_EQ(*read_metadata_revision(conn()), before + (c.changed ? 1 : 0));
  }
  EXPECT_EQ(*access_token_role(conn(), editor_id), MemberRole::Admin);
  EXPECT_EQ(*access_token_role(conn(), owner_id), MemberRole::Owner);

  EXPECT_TRUE(*revoke_access_token(conn(), editor_id, 9));
  // A revoked token counts as missing for both operations, so they return false rather than an
  // error.
  EXPECT_FALSE(*revoke_access_token(conn(), editor_id, 10));
  EXPECT_FALSE(*set_access_token_role(conn(), editor_id, MemberRole::Viewer));
}

TEST_F(Access, OpenAccessNeedsAUsableInvitationOrAGuestsToken) {
  issue(MemberRole::Owner, "p-owner");
  invite(MemberRole::Viewer, std::nullopt, 50);
  // The invitation expired at 50, so at 60 only the owner's token is left, and that does not count
  // as open access. At 40 the invitation still does.
  EXPECT_FALSE(*workspace_has_open_access(conn(), 60));
  EXPECT_TRUE(*workspace_has_open_access(conn(), 40));
  issue(MemberRole::Editor);
  // The same moment as the first check, but a guest's token now exists, and that is enough without
  // an invitation.
  EXPECT_TRUE(*workspace_has_open_access(conn(), 60));
}

// A workspace with an owner and an ordinary member, each linked to a profile, and two pending
// tokens, so that a claim can fail on either the token or the profile.
class LegacyClaims : public Access {
 protected:
  void SetUp() override {
    // Runs first, since the inserts below need the migrated tables.
    Access::SetUp();
    ASSERT_TRUE(conn().execute_batch(
        "INSERT INTO members (id, name, email, color, role, joined_at, username, profile_id) VALUES "
        "('m1', 'Anne', '', '#000', 'owner', 1, 'anne', 'p-owner'),"
        "('m2', 'Bob', '', '#000', 'member', 2, 'bob', 'p-bob');"));
    for (const auto* t : {kFirst, kSecond})
      ASSERT_TRUE(db::run(conn(), "INSERT INTO pending_owner_claims (token_hash, created_at) VALUES (?1, 3)",
                          {access_token_hash(t)}));
  }
  static constexpr const char* kFirst = "0b7c6c1e-3f7e-4c59-9d35-0c0f5b1f6a11";
  static constexpr const char* kSecond = "6f1d7c3a-95b2-4b9e-8a3d-2c8f2e7d4b22";
};

TEST_F(LegacyClaims, OnlyTheOwnersProfileClaimsAndThenEveryPendingTokenGoes) {
  struct Case {
    std::string token;
    std::string profile;
  };
  // Each case gets one half wrong: a pending token with an ordinary member's profile, the same
  // with an unknown profile, then the owner's profile with a token that is not pending.
  for (const auto& c :
       std::vector<Case>{{kFirst, "p-bob"}, {kFirst, "p-nobody"}, {"not pending", "p-owner"}}) {
    auto claimed = claim_legacy_owner(conn(), c.token, c.profile, 10);
    ASSERT_TRUE(claimed) << claimed.error().display();
    EXPECT_FALSE(*claimed) << c.token << " as " << c.profile;
  }
  // Failed claims use nothing up: both pending rows remain and no token was issued.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_owner_claims"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM access_tokens"), 0);

  auto claimed = claim_legacy_owner(conn(), kFirst, "p-owner", 10);
  ASSERT_TRUE(claimed && *claimed);
  EXPECT_EQ((*claimed)->role, MemberRole::Owner);
  EXPECT_EQ((*claimed)->profile_id, "p-owner");
  // The name comes from the owner's member row; the claim passes only a token and a profile.
  EXPECT_EQ(list_access_tokens(conn())->front().display_name, "Anne");
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_owner_claims"), 0);
  EXPECT_EQ(verify_access_token(conn(), kFirst)->kind, TokenVerdict::Kind::Live);
  // The second token was pending until the first claim removed every row. It now opens nothing,
  // even with the owner's profile, and was never an access token, hence NotFound rather than
  // Revoked.
  EXPECT_FALSE(*claim_legacy_owner(conn(), kSecond, "p-owner", 11));
  EXPECT_EQ(verify_access_token(conn(), kSecond)->kind, TokenVerdict::Kind::NotFound);
}

// The token insert fails before the pending rows are deleted, and both are still there, so the
// owner can try again.
TEST_F(LegacyClaims, AClaimThatFailsLeavesThePendingTokens) {
  fail_token_inserts();
  EXPECT_FALSE(claim_legacy_owner(conn(), kFirst, "p-owner", 10));
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_owner_claims"), 2);
}

TEST_F(Access, ClearingRemovesEveryAccess) {
  issue(MemberRole::Owner, "p-owner");
  invite(MemberRole::Editor);
  // Any text will do as the digest, because clearing does not look at it.
  ASSERT_TRUE(db::run(conn(), "INSERT INTO pending_owner_claims (token_hash, created_at) VALUES ('h', 1)"));
  ASSERT_TRUE(clear_access_state(conn()));
  // The three counts are added up, so the sum is 0 only when each table is empty.
  EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM invitations) + (SELECT COUNT(*) FROM access_tokens) + "
                  "(SELECT COUNT(*) FROM pending_owner_claims)"),
            0);
}

}  // namespace
}  // namespace ombrel
