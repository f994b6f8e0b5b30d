/*
 * Moves the tokens of `workspace_tokens` into hashed storage along one of two exclusive paths,
 * chosen by whether an owner-labelled token is found. With one, its digest goes into
 * `access_tokens`; without, each token's digest goes into `pending_owner_claims`. Both paths meet
 * at the drop of the source table, and an error on the way returns before reaching it.
 */
#include "core/schema/migrations/legacy_tokens.hpp"

#include "core/base/digest.hpp"
#include "core/base/uuid.hpp"
#include "core/db/rows.hpp"

namespace ombrel {

namespace {

struct LabelledToken {
  std::string token;
  std::string created_by;
  std::int64_t created_at;
};

struct LegacyToken {
  std::string token;
  std::int64_t created_at;
};

}  // namespace

Status migrate_legacy_tokens(db::Connection& conn) {
  // `absent_when_no_row` turns an empty result into an empty optional, so a missing label selects
  // the other path while a real read error still fails. `rowid` settles ties between tokens of
  // equal `created_at`.
  auto owner_token = db::absent_when_no_row(
      db::read_one_row(conn,
                       "SELECT token, created_by, created_at FROM workspace_tokens WHERE label LIKE ?1 ORDER "
                       "BY created_at, rowid "
                       "LIMIT 1",
                       {"Owner \u2014 %"}, [](const db::Row& row) -> Result<LabelledToken> {
                         auto token = row.text(0);
                         if (!token) return fail(token.error());
                         auto by = row.text(1);
                         if (!by) return fail(by.error());
                         auto at = row.integer(2);
                         if (!at) return fail(at.error());
                         return LabelledToken{std::move(*token), std::move(*by), *at};
                       }));
  if (!owner_token) return fail(owner_token.error());

  if (*owner_token) {
    auto name = db::absent_when_no_row(
        db::read_one_row(conn, "SELECT name FROM members WHERE role = 'owner' ORDER BY joined_at LIMIT 1", {},
                         db::column_text));
    if (!name) return fail(name.error());
    // Without an owner in `members` the token is still inserted, under an empty display name.
    const std::string display_name = name->value_or("");
    const std::string id = new_uuid_v4();
    const std::string digest = sha256_hex((*owner_token)->token);
    // The row keeps the legacy token's creator and creation time.
    auto inserted = db::execute(
        conn,
        "INSERT INTO access_tokens (id, token_hash, profile_id, display_name, role, "
        "invitation_id, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        {id, digest, (*owner_token)->created_by, display_name, "owner", nullptr, (*owner_token)->created_at});
    if (!inserted) return fail(inserted.error());
  } else {
    auto tokens = db::read_all_rows(conn, "SELECT token, created_at FROM workspace_tokens", {},
                                    [](const db::Row& row) -> Result<LegacyToken> {
                                      auto token = row.text(0);
                                      if (!token) return fail(token.error());
                                      auto at = row.integer(1);
                                      if (!at) return fail(at.error());
                                      return LegacyToken{std::move(*token), *at};
                                    });
    if (!tokens) return fail(tokens.error());
    for (const auto& t : *tokens) {
      const std::string digest = sha256_hex(t.token);
      // A row that would break a uniqueness constraint is skipped instead of failing the step.
      if (auto r = db::run(
              conn, "INSERT OR IGNORE INTO pending_owner_claims (token_hash, created_at) VALUES (?1, ?2)",
              {digest, t.created_at});
          !r)
        return r;
    }
  }
  // Comes last because both paths read this table. On the owner path the remaining tokens go with
  // it and leave no digest behind.
  return conn.execute_batch("DROP TABLE workspace_tokens");
}

}  // namespace ombrel
