/*
 * Checks run-time names against a fixed list before they enter statement text, and quotes text for
 * SQL.
 */
#include "core/db/sql_names.hpp"

#include <algorithm>

#include "core/db/rows.hpp"

namespace ombrel::db {

Result<std::string_view> allowed_name(std::string_view name, std::span<const std::string_view> allowed) {
  // The match is exact, case and spaces included.
  const auto it = std::find(allowed.begin(), allowed.end(), name);
  if (it == allowed.end()) {
    return fail(CoreError::rule("nom de table ou de colonne refusé : « " + std::string(name) + " »"));
  }
  return *it;  // the list's own text, never the caller's
}

Result<std::vector<std::string>> list_ids_of_table(Connection& conn, std::string_view table) {
  auto name = allowed_name(table, kSynchronizedIdTables);
  if (!name) return fail(name.error());
  std::string sql = "SELECT id FROM ";
  sql += *name;
  return read_all_rows(conn, sql, {}, column_text);
}

std::string sql_quoted(std::string_view text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    // Doubling keeps an inner quote from ending the literal: with a single quote, it's becomes
    // 'it''s'. Empty text gives just the two quotes.
    if (c == quote) out += quote;
    out += c;
  }
  out += quote;
  return out;
}

}  // namespace ombrel::db
