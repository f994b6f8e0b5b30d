/*
 * Reads and writes the text settings of a workspace, and reads two of them as numbers of days. The
 * typed readers share one path: fetch the text by key, then parse it or fall back to the default.
 */
#include "core/model/settings.hpp"

#include "core/base/text.hpp"
#include "core/db/rows.hpp"

namespace ombrel {

std::int64_t days_or_default(const std::optional<std::string>& stored, std::int64_t fallback) {
  if (!stored) return fallback;
  // " 30 " gives 30 and "30 jours" the fallback; zero and negative numbers are returned as they
  // are.
  return parse_decimal_i64(trim_unicode_space(*stored)).value_or(fallback);
}

Result<std::vector<std::pair<std::string, std::string>>> all_settings(db::Connection& conn) {
  return db::read_all_rows(conn, "SELECT key, value FROM workspace_settings ORDER BY key", {},
                           db::columns_text_pair);
}


namespace {

Result<std::int64_t> read_days(db::Connection& conn, std::string_view key, std::int64_t fallback) {
  auto stored = read_workspace_setting(conn, key);
  // Only a failed read is an error; an absent row arrives as an empty optional and takes the
  // fallback below.
  if (!stored) return fail(stored.error());
  return days_or_default(*stored, fallback);
}

}  // namespace

Result<std::optional<std::string>> read_workspace_setting(db::Connection& conn, std::string_view key) {
  return db::absent_when_no_row(
      db::read_one_row(conn, "SELECT value FROM workspace_settings WHERE key = ?1", {key}, db::column_text));
}

// Needs `key` to be unique in the table, since the conflict on it turns a second insert into an
// update.
Status upsert_workspace_setting(db::Connection& conn, std::string_view key, std::string_view value) {
  return db::run(conn,
                 "INSERT INTO workspace_settings (key, value) VALUES (?1, ?2) "
                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                 {key, value});
}

Result<std::int64_t> read_history_depth_days(db::Connection& conn) {
  return read_days(conn, "history_depth_days", kDefaultHistoryDepthDays);
}

Result<std::int64_t> read_asset_gc_grace_days(db::Connection& conn) {
  return read_days(conn, "asset_gc_grace_days", kDefaultAssetGcGraceDays);
}

}  // namespace ombrel
