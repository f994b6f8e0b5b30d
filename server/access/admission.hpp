// Token admission: who a request speaks for. The host's own token is admitted
// with the host role by one constant-time comparison, without the database;
// any other token is looked up by its digest in the workspace's
// `access_tokens` (its last use stamped, without waiting for the disk), a
// revoked one refused as such, and on a server without a host token a legacy
// owner token is claimed once for the `uid` it comes with. Every refusal
// passes the per-address limiter.
//
// The token functions of the workspace come in through `TokenStore`, so that
// tests can make them fail.
//
// Thread safety: `check_bearer_token` may run in many tasks at once; it holds
// the connection's lock only for the token lookups, never while the limiter
// runs.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/records/access.hpp"
#include "server/access/shared_connection.hpp"
#include "server/http/limiter.hpp"
#include "server/http/router.hpp"

namespace ombrel::server {

enum class AccessRole { Owner, Admin, Editor, Viewer, Host };
AccessRole access_role_of(MemberRole role);
// "owner", "admin", "editor", "viewer", and "hôte" for the host's own token.
std::string_view role_log_name(AccessRole role);

struct ResolvedAccess {
  std::optional<std::string> profile_id;
  std::optional<std::string> access_id;
  AccessRole role = AccessRole::Viewer;
  friend bool operator==(const ResolvedAccess&, const ResolvedAccess&) = default;
};

struct RefusalKind {
  enum class Kind { Unauthorized, TooManyAttempts, Revoked };
  Kind kind = Kind::Unauthorized;
  std::string reason;             // Unauthorized: the log's short reason
  bool over_the_limit = false;    // Revoked: the limiter answered TooMany
  friend bool operator==(const RefusalKind&, const RefusalKind&) = default;
};

// A live access token as the workspace stores it.
struct TokenAccess {
  std::string id;
  std::optional<std::string> profile_id;
  MemberRole role = MemberRole::Viewer;
};
enum class TokenState { Live, Revoked, Unknown };

struct TokenStore {
  std::function<Result<std::optional<TokenAccess>>(db::Connection&, std::string_view token, std::int64_t now)> touch;
  std::function<Result<TokenState>(db::Connection&, std::string_view token)> verify;
  std::function<Result<std::optional<TokenAccess>>(db::Connection&, std::string_view token,
                                                   std::string_view profile_id, std::int64_t now)>
      claim_legacy_owner;
};

// The workspace's own token functions.
TokenStore workspace_token_store();

struct Admission {
  std::shared_ptr<const std::string> host_token;  // null: none
  std::shared_ptr<RefusedAttempts> refused_attempts;
  std::shared_ptr<const TokenStore> tokens;
  // Whole seconds since the Unix epoch; replaceable by tests.
  std::function<std::uint64_t()> clock;
};

RefusalKind note_refused_attempt(const Admission& admission, const IpAddress& ip, std::string reason);

boost::asio::awaitable<std::variant<ResolvedAccess, RefusalKind>> check_bearer_token(
    const Admission& admission, const SharedConnection& connection, const Headers& headers, const QueryMap& query,
    const Endpoint& client);

// 401; 429; 401 with `x-ombrel-refusal: access_revoked`. Always empty.
Response refusal_response(const RefusalKind& refusal);

// The 429 of an address over its refused attempts: empty, with `Retry-After`
// the length of the window, the longest the address may have to wait.
Response too_many_attempts_response();

// None when creation is allowed, else the refusal text (answered 403).
std::optional<std::string> check_create_secret(const std::shared_ptr<const std::string>& host_token,
                                               const std::shared_ptr<const std::string>& create_secret,
                                               const Headers& headers);

}  // namespace ombrel::server
