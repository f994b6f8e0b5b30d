#include "server/access/admission.hpp"

#include <algorithm>

#include "core/access/auth.hpp"
#include "core/db/rows.hpp"
#include "server/http/log.hpp"
#include "server/http/tokens.hpp"

namespace ombrel::server {

AccessRole access_role_of(MemberRole role) {
  switch (role) {
    case MemberRole::Owner: return AccessRole::Owner;
    case MemberRole::Admin: return AccessRole::Admin;
    case MemberRole::Editor: return AccessRole::Editor;
    case MemberRole::Viewer: break;
  }
  return AccessRole::Viewer;
}

std::string_view role_log_name(AccessRole role) {
  switch (role) {
    case AccessRole::Owner: return "owner";
    case AccessRole::Admin: return "admin";
    case AccessRole::Editor: return "editor";
    case AccessRole::Viewer: return "viewer";
    case AccessRole::Host: break;
  }
  return "hôte";
}

namespace {
TokenAccess token_access_of(const LiveAccess& live) {
  TokenAccess access{live.id, std::nullopt, live.role};
  if (!live.profile_id.empty()) access.profile_id = live.profile_id;
  return access;
}

// The last-use stamp is the one write of an admission, a transaction of its
// own on every request; in the connection's full synchronous mode each would
// wait for the disk before the request goes on. It is committed without that
// wait. In write-ahead-log mode a power loss can then cost the stamp alone:
// the log stays consistent, every transaction before it was synced at its
// own commit, and the next fully synchronous commit (a push's batch) syncs
// the stamp with it. The full mode, which every connection opens in, is put
// back before returning; should that fail, the failure is the stamp's and the
// next admission puts it back again.
template <class Write>
auto write_without_waiting_for_the_disk(db::Connection& conn, const Write& write) -> decltype(write()) {
  if (!conn.autocommit()) return write();  // the stamp joins the caller's transaction and its sync
  if (auto relaxed = db::run(conn, "PRAGMA synchronous = NORMAL"); !relaxed)
    return std::unexpected(relaxed.error());
  auto written = write();
  if (auto restored = db::run(conn, "PRAGMA synchronous = FULL"); !restored)
    return std::unexpected(restored.error());
  return written;
}
}  // namespace

TokenStore workspace_token_store() {
  TokenStore store;
  store.touch = [](db::Connection& conn, std::string_view token,
                   std::int64_t now) -> Result<std::optional<TokenAccess>> {
    // The stamp is only a note: a database that takes no write now (a full
    // disk, another writer past the busy wait) still admits a live token,
    // which may read; refusing it would tell its member he was shut out.
    std::optional<CoreError> unstamped;
    auto live = touch_access_token(conn, token, now, [&](const std::function<Status()>& write) -> Status {
      auto written = write_without_waiting_for_the_disk(conn, write);
      if (!written) unstamped = std::move(written.error());
      return {};
    });
    if (!live) return std::unexpected(live.error());
    if (!*live) return std::nullopt;
    if (unstamped)
      server_log(LogStream::Err,
                 {"dernier usage du jeton ", outside((*live)->id), " non noté : ", outside(unstamped->display())});
    return token_access_of(**live);
  };
  store.verify = [](db::Connection& conn, std::string_view token) -> Result<TokenState> {
    auto verdict = verify_access_token(conn, token);
    if (!verdict) return std::unexpected(verdict.error());
    switch (verdict->kind) {
      case TokenVerdict::Kind::Live: return TokenState::Live;
      case TokenVerdict::Kind::Revoked: return TokenState::Revoked;
      case TokenVerdict::Kind::NotFound: break;
    }
    return TokenState::Unknown;
  };
  store.claim_legacy_owner = [](db::Connection& conn, std::string_view token, std::string_view profile_id,
                                std::int64_t now) -> Result<std::optional<TokenAccess>> {
    auto claimed = claim_legacy_owner(conn, token, profile_id, now);
    if (!claimed) return std::unexpected(claimed.error());
    if (!*claimed) return std::nullopt;
    return token_access_of(**claimed);
  };
  return store;
}

RefusalKind note_refused_attempt(const Admission& admission, const IpAddress& ip, std::string reason) {
  const auto verdict = admission.refused_attempts->note(ip, admission.clock());
  if (verdict == RefusedAttempts::Verdict::TooMany) return RefusalKind{RefusalKind::Kind::TooManyAttempts, {}, false};
  return RefusalKind{RefusalKind::Kind::Unauthorized, std::move(reason), false};
}

boost::asio::awaitable<std::variant<ResolvedAccess, RefusalKind>> check_bearer_token(
    const Admission& admission, const SharedConnection& connection, const Headers& headers, const QueryMap& query,
    const Endpoint& client) {
  const auto token = bearer_token_of(headers);
  if (!token) co_return note_refused_attempt(admission, client.address(), "identifiant manquant");
  if (admission.host_token && same_secret(*token, *admission.host_token))
    co_return ResolvedAccess{query_uid(query), std::nullopt, AccessRole::Host};

  const auto uid = query_uid(query);
  std::optional<TokenAccess> admitted;
  bool revoked = false;
  {
    auto guard = co_await lock_workspace_connection(connection);
    if (!guard) co_return RefusalKind{RefusalKind::Kind::Unauthorized, "jeton invalide ou révoqué", false};
    const auto now = static_cast<std::int64_t>(admission.clock());
    db::Connection& conn = **guard;
    // Failures of the lookups count as finding nothing: the token is refused.
    if (auto touched = admission.tokens->touch(conn, *token, now); touched && *touched) {
      admitted = std::move(*touched);
    } else if (auto state = admission.tokens->verify(conn, *token); state && *state == TokenState::Revoked) {
      revoked = true;
    } else if (!admission.host_token && uid) {
      auto claimed = admission.tokens->claim_legacy_owner(conn, *token, *uid, now);
      if (!claimed) {
        server_log(LogStream::Err, {"réclamation d'un ancien jeton échouée : ", outside(claimed.error().display())});
      } else if (*claimed) {
        server_log(LogStream::Err, {"accès propriétaire repris d'un ancien jeton (profil ", outside(*uid), ")"});
        admitted = std::move(*claimed);
      }
    }
  }  // the lock goes before the limiter runs
  if (admitted)
    co_return ResolvedAccess{std::move(admitted->profile_id), std::move(admitted->id), access_role_of(admitted->role)};
  if (revoked) {
    const auto noted = note_refused_attempt(admission, client.address(), "accès révoqué");
    co_return RefusalKind{RefusalKind::Kind::Revoked, {}, noted.kind == RefusalKind::Kind::TooManyAttempts};
  }
  co_return note_refused_attempt(admission, client.address(), "jeton invalide ou révoqué");
}

Response refusal_response(const RefusalKind& refusal) {
  switch (refusal.kind) {
    case RefusalKind::Kind::Unauthorized: return Response::empty(401);
    case RefusalKind::Kind::TooManyAttempts: return too_many_attempts_response();
    case RefusalKind::Kind::Revoked: break;
  }
  return Response::empty(401).set("x-ombrel-refusal", "access_revoked");
}

Response too_many_attempts_response() {
  return Response::empty(429).set("retry-after", std::to_string(RefusedAttempts::kWindowSeconds));
}

std::optional<std::string> check_create_secret(const std::shared_ptr<const std::string>& host_token,
                                               const std::shared_ptr<const std::string>& create_secret,
                                               const Headers& headers) {
  if (auto token = bearer_token_of(headers); token && host_token && same_secret(*token, *host_token))
    return std::nullopt;
  if (!create_secret) return "création de workspace désactivée (serveur lancé sans --create-secret-file)";
  const auto presented = headers.first("x-ombrel-create-secret");
  const bool readable = presented && std::all_of(presented->begin(), presented->end(), [](char c) {
                          const auto b = static_cast<unsigned char>(c);
                          return (b >= 0x20 && b <= 0x7E) || b == '\t';
                        });
  if (readable && same_secret(*presented, *create_secret)) return std::nullopt;
  return "secret de création invalide";
}

}  // namespace ombrel::server
