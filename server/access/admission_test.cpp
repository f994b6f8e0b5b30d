/*
 * Checks bearer token admission, the refusal responses and the workspace creation secret, mostly
 * against a migrated database that holds one live and one revoked token. The fixture hands its
 * connection over to a shared one, and from then on the admission code and the helpers both reach
 * the database under that connection's lock. Each check runs the coroutine to its end on an
 * io_context of its own, so a test reads as a sequence of plain calls. The clock, the limiter and
 * the captured log lines last for the whole test, so earlier calls influence later ones. Where a
 * lookup must fail or be counted, the test replaces functions of the token store.
 */
#include "server/access/admission.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <mutex>

#include "core/base/digest.hpp"
#include "core/db/rows.hpp"
#include "core/testing/counted_syncs.hpp"
#include "core/testing/migrated_workspace.hpp"
#include "server/http/log.hpp"

namespace ombrel::server {
namespace {

namespace asio = boost::asio;

class Admit : public testing::MigratedWorkspace {
 protected:
  void SetUp() override {
    // Counting is in place before the base fixture prepares the database, so tests compare two
    // counts instead of expecting an absolute number.
    counted_.emplace();
    MigratedWorkspace::SetUp();
    set_server_log_sink([this](LogStream, const std::string& line) {
      std::lock_guard lock(m_);
      lines_.push_back(line);
    });
    // Only the digest of a token is stored. The profile id is derived from the row id, so `t-live`
    // belongs to `p-t-live`, and a non-null `revoked_at` (5 here) is what makes the second token a
    // revoked one.
    for (auto [id, token, role, revoked] : {std::tuple{"t-live", "live-token", "editor", false},
                                            std::tuple{"t-gone", "revoked-token", "admin", true}}) {
      ASSERT_TRUE(db::run(conn(),
                          "INSERT INTO access_tokens (id, token_hash, profile_id, display_name, role, created_at, "
                          "revoked_at) VALUES (?1, ?2, 'p-' || ?1, 'N', ?3, 1, ?4)",
                          {std::string_view(id), std::string_view(sha256_hex(token)), std::string_view(role),
                           revoked ? std::optional<std::int64_t>(5) : std::nullopt}));
    }
    // The connection moves into the shared one, so this must come after the inserts; later access
    // goes through `shared_` and its lock.
    shared_ = share_connection(std::move(*conn_));
    conn_.reset();
  }
  void TearDown() override {
    // The sink captures this fixture, so it is removed before the fixture is destroyed.
    set_server_log_sink(nullptr);
    counted_.reset();
  }

  // Without a host the token pointer is null, which is a server with no host token. Every
  // Admission made here shares the fixture's limiter, so refusals add up across them, and its
  // clock reads `now_` at each call, so moving the time also affects an Admission built earlier.
  Admission admission(std::optional<std::string> host, TokenStore store = workspace_token_store()) {
    return Admission{host ? std::make_shared<const std::string>(*host) : nullptr, limiter_,
                     std::make_shared<const TokenStore>(std::move(store)), [this] { return now_; }};
  }

  std::variant<ResolvedAccess, RefusalKind> check(const Admission& a, std::optional<std::string> bearer,
                                                  QueryMap query = {}, const char* from = "192.0.2.1") {
    Headers h;
    if (bearer) h.add("Authorization", "Bearer " + *bearer);
    asio::io_context io;
    auto f = asio::co_spawn(
        io, check_bearer_token(a, shared_, h, query, Endpoint(asio::ip::make_address(from), 5000)), asio::use_future);
    // Returns once the coroutine has finished, so the future is ready and `get` only hands over
    // the result or rethrows. A test that holds the connection's lock while checking a token that
    // needs a lookup would hang here.
    io.run();
    return f.get();
  }

  // One statement run on the shared connection, under its lock.
  void run_statement(const char* sql) {
    asio::io_context io;
    auto body = [&]() -> asio::awaitable<void> {
      auto g = co_await lock_workspace_connection(shared_);
      EXPECT_TRUE(db::run(**g, sql)) << sql;
    };
    asio::co_spawn(io, body(), asio::detached);
    io.run();
  }

  // One integer read on the shared connection, under its lock.
  std::int64_t read_integer(const char* sql) {
    asio::io_context io;
    std::int64_t out = -1;
    auto body = [&]() -> asio::awaitable<void> {
      auto g = co_await lock_workspace_connection(shared_);
      out = *db::read_one_row(**g, sql, {}, db::column_integer);
    };
    asio::co_spawn(io, body(), asio::detached);
    io.run();
    return out;
  }

  // Gives nullopt for a NULL column, which is a token whose use has never been stamped.
  std::optional<std::int64_t> last_used(const char* id) {
    asio::io_context io;
    std::optional<std::int64_t> out;
    auto body = [&]() -> asio::awaitable<void> {
      auto g = co_await lock_workspace_connection(shared_);
      auto v = db::read_one_row(**g, "SELECT last_used_at FROM access_tokens WHERE id = ?1", {std::string_view(id)},
                                db::column_optional_integer);
      out = *v;
    };
    asio::co_spawn(io, body(), asio::detached);
    io.run();
    return out;
  }

  std::optional<testing::CountedSyncs> counted_;
  // Time stands still unless a test moves it, which makes stamps and limiter windows exact.
  std::uint64_t now_ = 1'700'000'000;
  std::shared_ptr<RefusedAttempts> limiter_ = std::make_shared<RefusedAttempts>();
  SharedConnection shared_;
  std::mutex m_;
  std::vector<std::string> lines_;
};

using Kind = RefusalKind::Kind;
// Refusals are compared by all their fields, so an expected value must carry the right log reason
// and over-the-limit flag as well as the kind.
RefusalKind refused(Kind k, std::string reason = {}, bool over = false) { return RefusalKind{k, std::move(reason), over}; }

TEST_F(Admit, HostLiveRevokedAndUnknownTokens) {
  struct Case {
    std::optional<std::string> host;
    std::optional<std::string> bearer;
    QueryMap query;
    std::variant<ResolvedAccess, RefusalKind> expected;
  };
  // The host's profile comes from the `uid` of the query, an empty one counting as none, while a
  // live token's comes from its row. `host-secreT` differs in one letter's case and falls through
  // to the database, where it is unknown; so does the host's secret on a server without a host
  // token. The four refusals stay well below the limiter's 30, so none turns into TooManyAttempts.
  const Case cases[] = {
      {"host-secret", "host-secret", {{"uid", "me"}}, ResolvedAccess{"me", std::nullopt, AccessRole::Host}},
      {"host-secret", "host-secret", {{"uid", ""}}, ResolvedAccess{std::nullopt, std::nullopt, AccessRole::Host}},
      {"host-secret", "host-secreT", {}, refused(Kind::Unauthorized, "jeton invalide ou révoqué")},
      {std::nullopt, "host-secret", {}, refused(Kind::Unauthorized, "jeton invalide ou révoqué")},
      {"host-secret", "live-token", {}, ResolvedAccess{"p-t-live", "t-live", AccessRole::Editor}},
      {"host-secret", "revoked-token", {}, refused(Kind::Revoked)},
      {"host-secret", std::nullopt, {}, refused(Kind::Unauthorized, "identifiant manquant")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bearer.value_or("(none)"));
    EXPECT_EQ(check(admission(c.host), c.bearer, c.query), c.expected);
  }
  EXPECT_EQ(last_used("t-live"), static_cast<std::int64_t>(now_));
  // A revoked token is refused without its use being recorded.
  EXPECT_EQ(last_used("t-gone"), std::nullopt);
}

// The stamp of an admission waits for no sync, and leaves the connection in
// its full synchronous mode: the next commit syncs the log, stamp included.
TEST_F(Admit, TheLastUseStampWaitsForNoSyncAndTheNextCommitSyncsIt) {
  auto synchronous = [&] { return read_integer("PRAGMA synchronous"); };
  const int before = testing::CountedSyncs::count();
  EXPECT_EQ(
      check(admission(std::nullopt), "live-token"),
      (std::variant<ResolvedAccess, RefusalKind>(ResolvedAccess{"p-t-live", "t-live", AccessRole::Editor})));
  // The stamp is already visible to a read on this connection although nothing has been synced for
  // it.
  EXPECT_EQ(testing::CountedSyncs::count(), before);
  EXPECT_EQ(last_used("t-live"), static_cast<std::int64_t>(now_));
  EXPECT_EQ(synchronous(), 2);  // FULL

  // Any write would do: its commit runs in the full mode again and so syncs the log.
  run_statement("UPDATE metadata_revision SET revision = revision + 1 WHERE id = 1");
  EXPECT_GT(testing::CountedSyncs::count(), before);

  // A connection left in the relaxed mode is put back by the next admission.
  run_statement("PRAGMA synchronous = NORMAL");
  // 1 is NORMAL, the mode an admission would leave behind if it failed to restore the full one.
  EXPECT_EQ(synchronous(), 1);
  // Needed for the check to have an effect: within the same second no stamp is written, and the
  // mode is only touched around that write.
  ++now_;
  check(admission(std::nullopt), "live-token");
  EXPECT_EQ(synchronous(), 2);
}

// A token used again within the same second is admitted without a write: no
// transaction, no sync, the stamp as it was; a second later it is stamped.
TEST_F(Admit, UsesWithinTheSameSecondWriteTheStampOnce) {
  const auto live = std::variant<ResolvedAccess, RefusalKind>(ResolvedAccess{"p-t-live", "t-live", AccessRole::Editor});
  EXPECT_EQ(check(admission(std::nullopt), "live-token"), live);
  const int syncs = testing::CountedSyncs::count();
  // SQLite counts the rows changed since the connection was opened, the fixture's own inserts
  // included, so only differences between two readings mean something.
  auto changes = [&] { return read_integer("SELECT total_changes()"); };
  const auto written = changes();
  EXPECT_EQ(check(admission(std::nullopt), "live-token"), live);
  EXPECT_EQ(check(admission(std::nullopt), "live-token"), live);
  EXPECT_EQ(changes(), written);
  EXPECT_EQ(testing::CountedSyncs::count(), syncs);
  ++now_;
  EXPECT_EQ(check(admission(std::nullopt), "live-token"), live);
  // Exactly one more row changed: the stamp is the only write of an admission.
  EXPECT_EQ(changes(), written + 1);
  EXPECT_EQ(last_used("t-live"), static_cast<std::int64_t>(now_));
}

// The last-use stamp is the admission's only write: a database that takes
// no write now (a disk full, a writer of the host's program holding it past
// the busy wait) still lets a live member read, and tells nobody his token
// is invalid; revoked and unknown tokens are refused as before.
TEST_F(Admit, ALiveTokenWhoseLastUseCannotBeWrittenIsStillAdmitted) {
  run_statement("PRAGMA query_only = ON");  // every write fails, reads go on
  ++now_;
  EXPECT_EQ(
      check(admission(std::nullopt), "live-token"),
      (std::variant<ResolvedAccess, RefusalKind>(ResolvedAccess{"p-t-live", "t-live", AccessRole::Editor})));
  // The failed write left no stamp, yet the token was admitted with its usual role.
  EXPECT_EQ(last_used("t-live"), std::nullopt);
  EXPECT_EQ(check(admission(std::nullopt), "revoked-token"),
            (std::variant<ResolvedAccess, RefusalKind>(refused(Kind::Revoked))));
  EXPECT_EQ(check(admission(std::nullopt), "other-token"),
            (std::variant<ResolvedAccess, RefusalKind>(refused(Kind::Unauthorized, "jeton invalide ou révoqué"))));
  ASSERT_FALSE(lines_.empty());
  // Tests that the line starts with this text, as `rfind` from position 0 can match only there.
  // The rest is the database's own error message and is left open.
  EXPECT_EQ(lines_.front().rfind("[ombrel-server] dernier usage du jeton t-live non noté : ", 0), 0u) << lines_.front();
  // Once writes are possible again the next admission stamps as usual: the failure leaves no
  // lasting state.
  run_statement("PRAGMA query_only = OFF");
  ++now_;
  check(admission(std::nullopt), "live-token");
  EXPECT_EQ(last_used("t-live"), static_cast<std::int64_t>(now_));
}

TEST_F(Admit, TheHostTokenIsAdmittedWithoutTheDatabase) {
  TokenStore failing;
  // Being called at all fails the test, whatever the admission then answers.
  failing.touch = [](db::Connection&, std::string_view, std::int64_t) -> Result<std::optional<TokenAccess>> {
    ADD_FAILURE() << "looked up";
    return std::nullopt;
  };
  // Set although no call is expected, because calling an empty std::function would throw.
  failing.verify = [](db::Connection&, std::string_view) -> Result<TokenState> { return TokenState::Unknown; };
  failing.claim_legacy_owner = [](db::Connection&, std::string_view, std::string_view,
                                  std::int64_t) -> Result<std::optional<TokenAccess>> { return std::nullopt; };
  auto a = admission("h", failing);
  // Held by another task: the host's check never waits for it.
  auto held = shared_->try_lock();
  // No `uid` was given, so the host is admitted without a profile.
  EXPECT_EQ(check(a, "h"), (std::variant<ResolvedAccess, RefusalKind>(ResolvedAccess{{}, {}, AccessRole::Host})));
}

TEST_F(Admit, ALegacyTokenIsClaimedOnlyWithoutAHostTokenAndWithAUid) {
  int claims = 0;
  TokenStore store = workspace_token_store();
  store.claim_legacy_owner = [&](db::Connection&, std::string_view token, std::string_view profile,
                                 std::int64_t) -> Result<std::optional<TokenAccess>> {
    // Counts every attempt, so the test can tell a claim that was never tried from one that was
    // tried and refused; both give the same answer.
    ++claims;
    // A failing claim is refused like an unknown token; only the log tells them apart.
    if (token == "broken") return std::unexpected(CoreError::rule("disque plein"));
    if (token != "legacy") return std::nullopt;
    return TokenAccess{"t-new", std::string(profile), MemberRole::Owner};
  };
  // A host token rules out claims even when a `uid` is given, and the next check shows that a
  // missing `uid` does so without a host token.
  EXPECT_EQ(check(admission("h", store), "legacy", {{"uid", "p\n1"}}),
            (std::variant<ResolvedAccess, RefusalKind>(refused(Kind::Unauthorized, "jeton invalide ou révoqué"))));
  EXPECT_EQ(check(admission(std::nullopt, store), "legacy"),
            (std::variant<ResolvedAccess, RefusalKind>(refused(Kind::Unauthorized, "jeton invalide ou révoqué"))));
  EXPECT_EQ(claims, 0);
  // The line feed in the `uid` reaches the profile id unchanged, but the log line below shows it
  // as `\x0a`, so a caller cannot start a new line in the log.
  EXPECT_EQ(check(admission(std::nullopt, store), "legacy", {{"uid", "p\n1"}}),
            (std::variant<ResolvedAccess, RefusalKind>(ResolvedAccess{"p\n1", "t-new", AccessRole::Owner})));
  EXPECT_EQ(check(admission(std::nullopt, store), "broken", {{"uid", "p1"}}),
            (std::variant<ResolvedAccess, RefusalKind>(refused(Kind::Unauthorized, "jeton invalide ou révoqué"))));
  // The whole list is compared: the two refusals before any claim left no line, and the claims
  // appear in the order they were made.
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "[ombrel-server] accès propriétaire repris d'un ancien jeton (profil p\\x0a1)\n",
                        "[ombrel-server] réclamation d'un ancien jeton échouée : disque plein\n"}));
}

TEST_F(Admit, ARealLegacyClaimMakesALiveOwnerToken) {
  {
    // Nothing else holds the lock yet, so trying is enough. The block ends before the first check
    // because that check needs the same lock.
    auto g = shared_->try_lock();
    ASSERT_TRUE((*g)->execute_batch(
        "INSERT INTO members (id, name, email, color, role, joined_at, username, profile_id) VALUES "
        "('m1', 'Anne', '', '#000', 'owner', 1, 'anne', 'p-owner');"));
    // The pending claim is stored by digest, like an access token; the member above is the owner
    // whose profile may take it up.
    ASSERT_TRUE(db::run(**g, "INSERT INTO pending_owner_claims (token_hash, created_at) VALUES (?1, 3)",
                        {std::string_view(sha256_hex("legacy-uuid"))}));
  }
  auto a = admission(std::nullopt);
  // The wrong profile is refused without using up the claim, as the next check still succeeds with
  // it.
  EXPECT_EQ(check(a, "legacy-uuid", {{"uid", "p-other"}}),
            (std::variant<ResolvedAccess, RefusalKind>(refused(Kind::Unauthorized, "jeton invalide ou révoqué"))));
  auto claimed = check(a, "legacy-uuid", {{"uid", "p-owner"}});
  ASSERT_TRUE(std::holds_alternative<ResolvedAccess>(claimed));
  EXPECT_EQ(std::get<ResolvedAccess>(claimed).role, AccessRole::Owner);
  EXPECT_EQ(std::get<ResolvedAccess>(claimed).profile_id, "p-owner");
  // From now on an ordinary live token, also without `uid`.
  auto again = check(a, "legacy-uuid");
  ASSERT_TRUE(std::holds_alternative<ResolvedAccess>(again));
  // The same access id shows that the second check found the token made by the claim instead of
  // making another; the single log line below confirms it.
  EXPECT_EQ(std::get<ResolvedAccess>(again).access_id, std::get<ResolvedAccess>(claimed).access_id);
  EXPECT_EQ(lines_, (std::vector<std::string>{"[ombrel-server] accès propriétaire repris d'un ancien jeton (profil p-owner)\n"}));
}

TEST_F(Admit, TheLimiterCountsRefusalsOnlyAndARevokedTokenKeepsItsHeader) {
  auto a = admission("h");
  // The first 30 refusals from an address in one window keep their real reason; the 31st, just
  // after the loop, is the first to be limited.
  for (int i = 1; i <= 30; ++i)
    EXPECT_EQ(check(a, "wrong"), (std::variant<ResolvedAccess, RefusalKind>(
                                     refused(Kind::Unauthorized, "jeton invalide ou révoqué"))))
        << i;
  EXPECT_EQ(check(a, "wrong"), (std::variant<ResolvedAccess, RefusalKind>(refused(Kind::TooManyAttempts))));
  // A request without a token counts against the same limit as one with a wrong token.
  EXPECT_EQ(check(a, std::nullopt), (std::variant<ResolvedAccess, RefusalKind>(refused(Kind::TooManyAttempts))));
  // A valid token from that address is still admitted, and changes no count.
  EXPECT_TRUE(std::holds_alternative<ResolvedAccess>(check(a, "live-token")));
  // A revoked token stays Revoked even over the limit and only carries the flag, so its holder
  // still learns from the header below why access ended.
  EXPECT_EQ(check(a, "revoked-token"), (std::variant<ResolvedAccess, RefusalKind>(refused(Kind::Revoked, {}, true))));
  EXPECT_EQ(refusal_response(refused(Kind::Revoked, {}, true)).header("x-ombrel-refusal"), "access_revoked");
  EXPECT_EQ(refusal_response(refused(Kind::TooManyAttempts)).status, 429);
  // It says when to try again: at worst when the minute's window is over.
  EXPECT_EQ(refusal_response(refused(Kind::TooManyAttempts)).header("retry-after"), "60");
  // Another address has its own window; a new window a minute on.
  EXPECT_EQ(check(a, "wrong", {}, "2001:db8::1"),
            (std::variant<ResolvedAccess, RefusalKind>(refused(Kind::Unauthorized, "jeton invalide ou révoqué"))));
  // The clock has not moved since this address's first refusal, so adding the 60 seconds announced
  // in `retry-after` is enough to open a new window.
  now_ += 60;
  EXPECT_EQ(check(a, "wrong"), (std::variant<ResolvedAccess, RefusalKind>(
                                   refused(Kind::Unauthorized, "jeton invalide ou révoqué"))));
}

TEST(CreateSecret, TheHostTokenOrTheConfiguredSecret) {
  const auto host = std::make_shared<const std::string>("h");
  const auto secret = std::make_shared<const std::string>("s3cret");
  struct Case {
    std::shared_ptr<const std::string> secret;
    std::vector<std::pair<const char*, std::string>> fields;
    std::optional<std::string> refusal;
  };
  const std::string disabled = "création de workspace désactivée (serveur lancé sans --create-secret-file)";
  const std::string invalid = "secret de création invalide";
  // The host token allows creation even when no secret is configured, whereas the right-looking
  // secret does not. `s3cre` shows that a prefix is not enough. In the next case the byte 0x01
  // lies outside the accepted 0x20 to 0x7E and tab, so the value is turned down before it is
  // compared. A wrong bearer token is no refusal by itself: the answer then depends on the secret
  // header, missing here.
  const Case cases[] = {
      {nullptr, {{"authorization", "Bearer h"}}, std::nullopt},
      {nullptr, {}, disabled},
      {nullptr, {{"x-ombrel-create-secret", "s3cret"}}, disabled},
      {secret, {{"x-ombrel-create-secret", "s3cret"}}, std::nullopt},
      {secret, {{"x-ombrel-create-secret", "s3cre"}}, invalid},
      {secret, {{"x-ombrel-create-secret", "s3cret\x01"}}, invalid},
      {secret, {}, invalid},
      {secret, {{"authorization", "Bearer nope"}}, invalid},
  };
  for (const auto& c : cases) {
    Headers h;
    for (const auto& [n, v] : c.fields) h.add(n, v);
    // An empty optional means creation is allowed; otherwise the exact refusal text is compared.
    EXPECT_EQ(check_create_secret(host, c.secret, h), c.refusal);
  }
}

}  // namespace
}  // namespace ombrel::server
