// Quick access: the search behind the command `quick_access_search`. At most
// 150 objects, found by the words of their indexed text (through FTS5 when
// `search_fts` exists, else a LIKE scan of `search_index`), by their text-like
// property values, by their task status and by the names of the properties
// their Type (or they themselves) define. Outside FTS5, matching ignores case
// and the common accents (core/content/search_text.hpp).
//
// For the page: `excerpt` is escaped HTML whose only markup is <b>…</b>, on
// every path (own excerpt, engine snippet, LIKE excerpt), ready to insert as
// markup. `property.name` and `property.value` are plain text, never HTML:
// the page must insert them as text.
//
// Only the query's first 1,000 characters are searched, so that a pasted
// text of any length gets results instead of a refusal.
//
// Only fixed fragments enter the statement texts; every value is bound, and
// each list filter travels as one JSON array read with `json_each`, so no
// filter list meets SQLite's limit on bound parameters.
//
// The full-text way ranks with FTS5's bm25 formula, computed in one pass by
// a ranking function registered on the connection at its first search; that
// function keeps the rows' token counts with the connection until a write
// (its own or another connection's commit) makes them stale.
//
// Thread safety: reads on the caller's connection; writes nothing.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/db/rows.hpp"
#include "core/model/view_queries.hpp"
#include "json/record.hpp"

namespace ombrel {

struct QuickAccessFilters {
  std::vector<std::string> object_type_ids{};
  std::vector<std::string> created_by{};
  std::vector<std::string> updated_by{};
  std::optional<std::int64_t> updated_after{};   // seconds, inclusive
  std::optional<std::int64_t> updated_before{};  // seconds, inclusive
  std::optional<PropertyFilterClause> property{};
  friend bool operator==(const QuickAccessFilters&, const QuickAccessFilters&) = default;
};

struct QuickAccessPropertyMatch {
  std::string name{};                  // plain text
  std::optional<std::string> value{};  // plain text; none when only the name matched
  friend bool operator==(const QuickAccessPropertyMatch&, const QuickAccessPropertyMatch&) = default;
};
constexpr auto describe(std::type_identity<QuickAccessPropertyMatch>) {
  return json::record("QuickAccessPropertyMatch", json::field("name", &QuickAccessPropertyMatch::name),
                      json::field("value", &QuickAccessPropertyMatch::value));
}

struct QuickAccessResult {
  std::string object_id{};
  std::optional<std::string> excerpt{};  // escaped HTML, <b>…</b> only
  std::optional<QuickAccessPropertyMatch> property{};
  friend bool operator==(const QuickAccessResult&, const QuickAccessResult&) = default;
};
constexpr auto describe(std::type_identity<QuickAccessResult>) {
  return json::record("QuickAccessResult", json::field("object_id", &QuickAccessResult::object_id),
                      json::field("excerpt", &QuickAccessResult::excerpt),
                      json::field("property", &QuickAccessResult::property));
}

// Bound values that outlive the statement text they are appended with.
class SqlParams {
 public:
  void text(std::string value) {
    texts_.push_back(std::move(value));
    params_.emplace_back(texts_.back());
  }
  void integer(std::int64_t value) { params_.emplace_back(value); }
  const std::vector<db::Param>& params() const { return params_; }

 private:
  std::deque<std::string> texts_;
  std::vector<db::Param> params_;
};

// The filters with the property clause's fragment, computed once per search.
struct QuickAccessFilterContext {
  const QuickAccessFilters* filters = nullptr;
  std::optional<SqlFragment> property{};
};

// Where a search spent its time, for the benchmark; each in nanoseconds.
struct QuickAccessProfile {
  std::int64_t text_hits = 0;
  std::int64_t property_values = 0;
  std::int64_t statuses = 0;
  std::int64_t property_names = 0;
};

Result<std::vector<QuickAccessResult>> search_objects_quick(db::Connection& conn, std::string_view query,
                                                            const QuickAccessFilters& filters,
                                                            QuickAccessProfile* profile = nullptr);

// The non-template objects, archived tasks left out, that satisfy the clause
// (no host object); none when its definition does not exist.
Result<std::optional<std::vector<std::string>>> query_object_ids(db::Connection& conn,
                                                                 const PropertyFilterClause& clause);

// Appends the filter clauses (on `objects o`) and their values.
void quick_access_filter_sql(std::string& sql, const QuickAccessFilterContext& context, SqlParams& params);
// One list filter: " AND o.<column> IN (SELECT value FROM json_each(?))"
// with the list as one JSON array; nothing for an empty list.
void append_in_filter_sql(std::string& sql, std::string_view column, const std::vector<std::string>& values,
                          SqlParams& params);
// The LIKE way's pattern: the query between two "%", with the escape
// itself, "%" and "_" taken literally under ESCAPE '\'.
std::string like_pattern(std::string_view query);
// Each word as an FTS5 prefix phrase: inner quotes doubled, wrapped in quotes,
// followed by "*".
std::vector<std::string> quote_search_terms(const std::vector<std::string>& words);
// One result per object, first seen first; a later hit fills only what the
// result still lacks.
void merge_quick_access_hit(std::unordered_map<std::string, std::size_t>& index,
                            std::vector<QuickAccessResult>& results, std::string_view object_id,
                            std::optional<std::string> excerpt,
                            std::optional<QuickAccessPropertyMatch> property);
// A LIKE row (object id, indexed text) as (object id, excerpt).
Result<std::pair<std::string, std::string>> collect_like_fallback_hits(const db::Row& row,
                                                                       const std::vector<std::string>& terms,
                                                                       std::string_view lowered_query);

// The value kinds as SQL text literals, the optional last one last.
std::vector<std::string> quote_value_kinds(const std::vector<std::string>& kinds,
                                           const std::optional<std::string>& last);

}  // namespace ombrel
