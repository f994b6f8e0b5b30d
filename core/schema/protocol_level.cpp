/*
 * Finds the required level by probing the database's records from the highest level down, schema
 * migrations before content passes, and stopping at the first hit or the first error. Parsing a
 * stated level and reading the clock need no connection, and nothing here keeps state between
 * calls.
 */
#include "core/schema/protocol_level.hpp"

#include <chrono>
#include <limits>

#include "core/base/text.hpp"
#include "core/db/rows.hpp"
#include "core/schema/migrations/runner.hpp"

namespace ombrel {

namespace {

struct Level {
  std::int64_t recorded;
  std::int64_t level;
};

// Keep the highest level first, because the first recorded entry wins: with 52 and 50 both
// recorded the answer is 10, but listing 50 earlier would give 8.
constexpr Level kByMigration[] = {{54, 12}, {53, 11}, {52, 10}, {51, 9}, {50, 8}, {48, 7}, {46, 6}, {44, 5}};

struct PassLevel {
  std::string_view pass;
  std::int64_t level;
};

constexpr PassLevel kByContentPass[] = {
    {"toggle_to_heading_v1", 4}, {"wikilink_to_reference_v1", 3}, {"model_refacto_v2", 2}};

}  // namespace

Result<bool> schema_migration_applied(db::Connection& conn, std::int64_t version) {
  return migrations::schema_migration_applied(conn, version);
}

Result<bool> content_pass_applied(db::Connection& conn, std::string_view name) {
  // SQLite rejects a query on a missing table, so its existence is checked first and absence reads
  // as not applied.
  auto table =
      db::read_one_row(conn, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1)",
                       {"content_migrations"}, db::column_boolean);
  if (!table) return fail(table.error());
  if (!*table) return false;
  auto row = db::absent_when_no_row(
      db::read_one_row(conn, "SELECT 1 FROM content_migrations WHERE name = ?1", {name}, db::column_integer));
  if (!row) return fail(row.error());
  return row->has_value();
}

Result<std::int64_t> required_protocol_level(db::Connection& conn) {
  for (const auto& l : kByMigration) {
    auto applied = schema_migration_applied(conn, l.recorded);
    // A failed read must not pass for "not applied", which would yield too low a level.
    if (!applied) return fail(applied.error());
    if (*applied) return l.level;
  }
  for (const auto& l : kByContentPass) {
    auto applied = content_pass_applied(conn, l.pass);
    if (!applied) return fail(applied.error());
    if (*applied) return l.level;
  }
  return 1;
}

std::uint32_t parse_protocol_header(std::optional<std::string_view> text, std::uint32_t fallback) {
  if (!text) return fallback;
  // Trimming comes before the sign, so " +12" is 12 while "+ 12" falls back.
  std::string_view digits = trim_unicode_space(*text);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return fallback;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps the 64-bit value from overflowing, however long the text.
    if (value > std::numeric_limits<std::uint32_t>::max()) return fallback;
  }
  return static_cast<std::uint32_t>(value);
}

std::int64_t unix_seconds_at(std::chrono::system_clock::time_point instant) {
  const auto since = instant.time_since_epoch();
  if (since.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count() / 1000;
}

std::int64_t now_unix_seconds() { return unix_seconds_at(std::chrono::system_clock::now()); }

}  // namespace ombrel
