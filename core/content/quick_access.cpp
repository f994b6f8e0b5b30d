#include "core/content/quick_access.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/base/text.hpp"
#include "core/content/search_text.hpp"
#include "core/content/search_tokenizer.hpp"
#include "core/db/id_list.hpp"
#include "core/db/sql_names.hpp"
#include "core/query/search.hpp"
#include "json/record.hpp"

namespace ombrel {
namespace {

constexpr std::int64_t kTextHits = 100;
constexpr std::size_t kFieldHits = 100;
constexpr std::size_t kNameHits = 100;
constexpr std::size_t kResults = 150;
// A pasted text is searched by its beginning: past a few hundred words no
// more objects drop out, while SQLite refuses a LIKE pattern of more than
// 50,000 bytes and every term costs the full-text match a lookup.
constexpr std::size_t kQueryCharacters = 1000;

// The first `limit` characters of `text`, cut on a character boundary.
std::string_view first_characters(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // a continuation byte
    if (count++ == limit) return text.substr(0, i);
  }
  return text;
}

std::string sql_text_literal(std::string_view text) { return db::sql_quoted(text, '\''); }

// Steps a statement with `params`, handing each row to `f` until it returns
// false or the rows end.
template <class F>
Status each_row(db::Connection& conn, std::string_view sql, const std::vector<db::Param>& params, F&& f) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (auto r = db::bind_all(*stmt, params); !r) return r;
  for (;;) {
    auto has = db::step(conn, *stmt);
    if (!has) return fail(has.error());
    if (!*has) return {};
    Result<bool> go = f(db::Row(stmt->handle()));
    if (!go) return fail(go.error());
    if (!*go) return {};
  }
}

std::vector<db::Param> around(std::initializer_list<db::Param> before, const SqlParams& filters,
                              std::initializer_list<db::Param> after) {
  std::vector<db::Param> out(before);
  out.insert(out.end(), filters.params().begin(), filters.params().end());
  out.insert(out.end(), after);
  return out;
}

// The string elements of a stored value: an array's strings in order, a
// string itself, nothing for anything else.
std::vector<std::string> candidate_values(std::string_view stored) {
  std::vector<std::string> out;
  auto parsed = json::parse(stored);
  if (!parsed) return out;
  if (parsed->is_string()) {
    out.push_back(parsed->as_string());
  } else if (parsed->is_array()) {
    for (const auto& v : parsed->as_array())
      if (v.is_string()) out.push_back(v.as_string());
  }
  return out;
}

// SQL functions that let SQLite drop the property values and status labels
// that miss a term before it joins, sorts and hands over their rows: most
// values of a workspace do not match, and reading each of them here cost
// more than the rest of the search. The row steps below still test what they
// get (and pick the value that matched), so the functions only narrow.
constexpr std::string_view kValueMatchesProbe = "SELECT quick_access_value_matches('', '')";

// The folded terms, one per line (they never hold white space), parsed once
// per statement run.
const std::vector<std::string>* terms_argument(sqlite3_context* ctx, sqlite3_value* arg) {
  if (auto* cached = static_cast<std::vector<std::string>*>(sqlite3_get_auxdata(ctx, 1))) return cached;
  auto* terms = new std::vector<std::string>();
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arg));
  std::string_view rest(text != nullptr ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(arg)));
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    terms->emplace_back(rest.substr(0, nl));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  sqlite3_set_auxdata(ctx, 1, terms, [](void* p) { delete static_cast<std::vector<std::string>*>(p); });
  return static_cast<std::vector<std::string>*>(sqlite3_get_auxdata(ctx, 1));
}

std::string joined_terms(const std::vector<std::string>& terms) {
  std::string out;
  for (const auto& t : terms) {
    if (!out.empty()) out += '\n';
    out += t;
  }
  return out;
}

// A stored value holds the terms when one of its candidate values does.
bool value_holds_terms(std::string_view stored, const std::vector<std::string>& terms) {
  // Without escapes, every string of the JSON text stands in it as written,
  // so a term missing from the whole folded text is missing from each of
  // them: most values go without being parsed.
  if (stored.find('\\') == std::string_view::npos && !contains_all_terms(stored, terms)) return false;
  for (const auto& value : candidate_values(stored)) {
    if (contains_all_terms(value, terms)) return true;
  }
  return false;
}

// (text, terms): 1 when `holds` says the text holds every term. A value that
// is not text is kept, so that the row step reports it as it always did.
template <bool (*holds)(std::string_view, const std::vector<std::string>&)>
void match_function(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) return sqlite3_result_int(ctx, 1);
  const auto* terms = terms_argument(ctx, argv[1]);
  if (terms == nullptr) return sqlite3_result_error_nomem(ctx);
  const std::string_view text(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
                              static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
  sqlite3_result_int(ctx, holds(text, *terms) ? 1 : 0);
}

// Registers the functions on a connection that lacks them (registering
// again would expire every statement the connection has prepared).
Status ensure_match_functions(db::Connection& conn) {
  if (conn.prepare(kValueMatchesProbe)) return {};
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  if (sqlite3_create_function_v2(conn.handle(), "quick_access_value_matches", 2, kFlags, nullptr,
                                 match_function<value_holds_terms>, nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_create_function_v2(conn.handle(), "quick_access_label_matches", 2, kFlags, nullptr,
                                 match_function<contains_all_terms>, nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail(conn.last_error());
  return {};
}

// A full-text match ranked by the engine: lower scores are better.
struct RankedMatch {
  double score;
  std::int64_t rowid;
};

// The order of "ORDER BY bm25(search_fts) LIMIT 100" over the join: SQLite
// keeps the first of equal scores in the order the join visits them, which
// is the full-text index's row order.
bool ranks_before(const RankedMatch& a, const RankedMatch& b) {
  return a.score < b.score || (a.score == b.score && a.rowid < b.rowid);
}

// Every match ranked in one pass over the phrases' doclists, by the formula
// of FTS5's bm25() with its constants and its order of operations, so that
// the scores are the same doubles. bm25() run per row through the virtual
// machine cost ten times the walk of the doclist for a short prefix that
// matches most of a workspace.
constexpr std::string_view kRankFunction = "quick_access_rank";
constexpr const char* kRankedPointer = "ombrel_ranked_matches";
constexpr std::string_view kRankMatches =
    "SELECT quick_access_rank(search_fts, ?2) FROM search_fts WHERE search_fts MATCH ?1 LIMIT 1";
constexpr std::string_view kRankProbe = "SELECT quick_access_rank(search_fts, NULL) FROM search_fts WHERE 0";

// One phrase's matches in rowid order, with the phrase's instances in each.
struct PhraseMatches {
  std::vector<std::int64_t> rowids;
  std::vector<int> counts;
};

int walk_phrase_row(const Fts5ExtensionApi* api, Fts5Context* fts, void* out_ptr) {
  auto* out = static_cast<PhraseMatches*>(out_ptr);
  out->rowids.push_back(api->xRowid(fts));
  int instances = 0;
  if (int rc = api->xInstCount(fts, &instances); rc != SQLITE_OK) return rc;
  out->counts.push_back(instances);
  return SQLITE_OK;
}

// The varint of the size record (SQLite's format: big-endian groups of seven
// bits, the ninth byte whole).
std::uint64_t read_varint(const unsigned char*& at, const unsigned char* end) {
  std::uint64_t value = 0;
  for (int i = 0; i < 9 && at < end; ++i) {
    const unsigned char byte = *at++;
    if (i == 8) return (value << 8) | byte;
    value = (value << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) break;
  }
  return value;
}

// The token count of a row's size record: the sum over its columns, as
// xColumnSize(-1) gives it.
int record_tokens(const void* blob, int bytes) {
  const auto* at = static_cast<const unsigned char*>(blob);
  const auto* end = at + (bytes > 0 ? bytes : 0);
  std::uint64_t total = 0;
  while (at < end) total += read_varint(at, end);
  return static_cast<int>(total);
}

// Every row's token count as last read from the size records, kept with the
// connection (the ranking function's own data, freed with it) while nothing
// was written: no change made on the connection (trigger rows included, a
// rolled-back one too), no commit of another connection and no schema change
// since. A walk over the size records cost as much as the rest of the search.
struct LengthCache {
  sqlite3_int64 changes = -1;
  sqlite3_int64 data_version = -1;
  sqlite3_int64 schema_version = -1;
  std::vector<std::int64_t> rowids;  // ascending
  std::vector<int> lengths;
};

int pragma_value(sqlite3* db, const char* sql, sqlite3_int64& out) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) out = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  return rc == SQLITE_ROW ? SQLITE_OK : (rc == SQLITE_DONE ? SQLITE_ERROR : rc);
}

int fill_length_cache(sqlite3* db, LengthCache& cache) {
  sqlite3_int64 data_version = 0, schema_version = 0;
  int rc = pragma_value(db, "PRAGMA data_version", data_version);
  if (rc == SQLITE_OK) rc = pragma_value(db, "PRAGMA schema_version", schema_version);
  if (rc != SQLITE_OK) return rc;
  const sqlite3_int64 changes = sqlite3_total_changes64(db);
  if (cache.changes == changes && cache.data_version == data_version &&
      cache.schema_version == schema_version)
    return SQLITE_OK;
  cache.changes = -1;
  cache.rowids.clear();
  cache.lengths.clear();
  sqlite3_stmt* stmt = nullptr;
  rc = sqlite3_prepare_v2(db, "SELECT id, sz FROM search_fts_docsize ORDER BY id", -1, &stmt, nullptr);
  if (rc != SQLITE_OK) return rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    cache.rowids.push_back(sqlite3_column_int64(stmt, 0));
    cache.lengths.push_back(record_tokens(sqlite3_column_blob(stmt, 1), sqlite3_column_bytes(stmt, 1)));
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) return rc;
  cache.changes = changes;
  cache.data_version = data_version;
  cache.schema_version = schema_version;
  return SQLITE_OK;
}

// The token counts of `rowids` (ascending) from the size records; a row
// without one counts none.
int read_lengths(sqlite3* db, LengthCache& cache, const std::vector<std::int64_t>& rowids,
                 std::vector<int>& lengths) {
  lengths.assign(rowids.size(), 0);
  if (rowids.empty()) return SQLITE_OK;
  if (int rc = fill_length_cache(db, cache); rc != SQLITE_OK) return rc;
  std::size_t at = 0;
  for (std::size_t k = 0; k < rowids.size(); ++k) {
    at = static_cast<std::size_t>(std::lower_bound(cache.rowids.begin() + static_cast<std::ptrdiff_t>(at),
                                                   cache.rowids.end(), rowids[k]) -
                                  cache.rowids.begin());
    if (at < cache.rowids.size() && cache.rowids[at] == rowids[k]) lengths[k] = cache.lengths[at];
  }
  return SQLITE_OK;
}

// Called on the first match only: fills the vector given as its argument
// with every match and its score.
void rank_function(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int argc,
                   sqlite3_value** argv) {
  auto* ranked = argc == 1
                     ? static_cast<std::vector<RankedMatch>*>(sqlite3_value_pointer(argv[0], kRankedPointer))
                     : nullptr;
  if (ranked == nullptr) return sqlite3_result_null(ctx);
  const double k1 = 1.2;
  const double b = 0.75;
  sqlite3_int64 rows = 0, tokens = 0;
  int rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  if (rc != SQLITE_OK) return sqlite3_result_error_code(ctx, rc);
  const double avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
  const int phrase_count = api->xPhraseCount(fts);
  std::vector<PhraseMatches> phrases(static_cast<std::size_t>(phrase_count));
  std::vector<double> idf(static_cast<std::size_t>(phrase_count));
  // The rows every phrase walked so far holds, in rowid order, and the
  // index of each in every phrase's list.
  std::vector<std::int64_t> kept;
  std::vector<std::vector<std::size_t>> at_in(static_cast<std::size_t>(phrase_count));
  std::vector<int> lengths;
  for (int i = 0; i < phrase_count; ++i) {
    const auto p = static_cast<std::size_t>(i);
    rc = api->xQueryPhrase(fts, i, &phrases[p], walk_phrase_row);
    if (rc != SQLITE_OK) return sqlite3_result_error_code(ctx, rc);
    const auto hits = static_cast<sqlite3_int64>(phrases[p].rowids.size());
    double value = log((rows - hits + 0.5) / (hits + 0.5));
    if (value <= 0.0) value = 1e-6;
    idf[p] = value;
    // Narrow the kept rows to this phrase's.
    const auto& mine = phrases[p].rowids;
    if (i == 0) {
      kept = mine;
      at_in[0].resize(mine.size());
      for (std::size_t k = 0; k < mine.size(); ++k) at_in[0][k] = k;
      continue;
    }
    std::vector<std::int64_t> narrowed;
    std::vector<std::vector<std::size_t>> narrowed_at(static_cast<std::size_t>(phrase_count));
    for (std::size_t k = 0, m = 0; k < kept.size(); ++k) {
      while (m < mine.size() && mine[m] < kept[k]) ++m;
      if (m == mine.size()) break;
      if (mine[m] != kept[k]) continue;
      narrowed.push_back(kept[k]);
      for (int j = 0; j < i; ++j)
        narrowed_at[static_cast<std::size_t>(j)].push_back(at_in[static_cast<std::size_t>(j)][k]);
      narrowed_at[p].push_back(m);
    }
    kept = std::move(narrowed);
    at_in = std::move(narrowed_at);
  }
  auto* cache = static_cast<LengthCache*>(api->xUserData(fts));
  rc = read_lengths(sqlite3_context_db_handle(ctx), *cache, kept, lengths);
  if (rc != SQLITE_OK) return sqlite3_result_error_code(ctx, rc);
  ranked->reserve(kept.size());
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const double D = static_cast<double>(lengths[k]);
    double score = 0.0;
    for (std::size_t p = 0; p < phrases.size(); ++p) {
      const double freq = static_cast<double>(phrases[p].counts[at_in[p][k]]);
      score += idf[p] * ((freq * (k1 + 1.0)) / (freq + k1 * (1 - b + b * D / avgdl)));
    }
    ranked->push_back({-1.0 * score, kept[k]});
  }
  sqlite3_result_null(ctx);
}

Status ensure_rank_function(db::Connection& conn) {
  if (conn.prepare(kRankProbe)) return {};
  fts5_api* api = fts5_of(conn.handle());
  if (api == nullptr) return fail(conn.last_error());
  const std::string name(kRankFunction);
  auto* cache = new LengthCache();
  if (api->xCreateFunction(api, name.c_str(), cache, rank_function,
                           [](void* p) { delete static_cast<LengthCache*>(p); }) != SQLITE_OK) {
    delete cache;
    return fail(conn.last_error());
  }
  return {};
}

// Every match of `match` with its score, in no order.
Result<std::vector<RankedMatch>> rank_matches(db::Connection& conn, const std::string& match) {
  if (auto r = ensure_rank_function(conn); !r) return fail(r.error());
  std::vector<RankedMatch> ranked;
  auto stmt = conn.prepare(kRankMatches);
  if (!stmt) return fail(stmt.error());
  // Bound by hand: db::bind_all wants a value for every parameter, and the
  // second one is a pointer.
  if (sqlite3_bind_text(stmt->handle(), 1, match.data(), static_cast<int>(match.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK)
    return fail(conn.last_error());
  sqlite3_bind_pointer(stmt->handle(), 2, &ranked, kRankedPointer, nullptr);
  for (;;) {
    auto has = db::step(conn, *stmt);
    if (!has) return fail(has.error());
    if (!*has) break;
  }
  return ranked;
}

constexpr std::string_view kMatchSnippet =
    "SELECT snippet(search_fts, 0, '\xEE\x80\x80', '\xEE\x80\x81', '\xE2\x80\xA6', 12) FROM search_fts "
    "WHERE search_fts MATCH ? AND rowid = ?";

// The text hits of the full-text way: at most 100 (object id, excerpt), best
// first. Every match is ranked from the full-text index alone, then only the
// best ones, in rank order, go through the join and the filters until 100
// pass. One statement that joined, filtered and then ranked paid the joins
// for every match, and a short prefix matches most of a workspace. The
// engine's snippet, the excerpt of last resort, is made for a kept row only.
template <class OnHit>
Status collect_full_text_hits(db::Connection& conn, const std::string& match,
                              const std::vector<std::string>& terms, const std::string& clauses,
                              const SqlParams& filter_params, OnHit&& on_hit) {
  auto matches = rank_matches(conn, match);
  if (!matches) return fail(matches.error());
  std::vector<RankedMatch>& ranked = *matches;

  const std::string kept_row =
      "SELECT si.object_id, si.indexed_text FROM search_index si JOIN objects o ON o.id = si.object_id "
      "WHERE si.rowid = ? " +
      clauses;
  std::int64_t taken = 0;
  std::size_t sorted = 0;
  for (std::size_t at = 0; at < ranked.size() && taken < kTextHits; ++at) {
    if (at == sorted) {  // the next block in rank order, twice as long as the last
      sorted = std::min(ranked.size(), sorted + std::max<std::size_t>(sorted, 2 * kTextHits));
      std::partial_sort(ranked.begin() + static_cast<std::ptrdiff_t>(at),
                        ranked.begin() + static_cast<std::ptrdiff_t>(sorted), ranked.end(), ranks_before);
    }
    const std::int64_t rowid = ranked[at].rowid;
    auto one =
        each_row(conn, kept_row, around({rowid}, filter_params, {}), [&](const db::Row& row) -> Result<bool> {
          auto id = row.text(0);
          if (!id) return fail(id.error());
          auto text = row.text(1);
          if (!text) return fail(text.error());
          std::optional<std::string> excerpt = find_term_ranges(*text, terms);
          if (!excerpt) {
            auto snippet =
                db::read_one_row(conn, kMatchSnippet, {db::Param(match), db::Param(rowid)}, db::column_text);
            if (!snippet) return fail(snippet.error());
            excerpt = escape_snippet_html(*snippet);
          }
          on_hit(*id, std::move(*excerpt));
          ++taken;
          return false;
        });
    if (!one) return one;
  }
  return {};
}
}  // namespace

std::string like_pattern(std::string_view query) {
  std::string out = "%";
  for (char c : query) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '%')
      out += "\\%";
    else if (c == '_')
      out += "\\_";
    else
      out += c;
  }
  out += '%';
  return out;
}

std::vector<std::string> quote_value_kinds(const std::vector<std::string>& kinds,
                                           const std::optional<std::string>& last) {
  std::vector<std::string> quoted;
  quoted.reserve(kinds.size() + 1);
  for (const auto& kind : kinds) quoted.push_back(sql_text_literal(kind));
  if (last) quoted.push_back(sql_text_literal(*last));
  return quoted;
}

void append_in_filter_sql(std::string& sql, std::string_view column, const std::vector<std::string>& values,
                          SqlParams& params) {
  if (values.empty()) return;
  sql += " AND o.";
  sql += column;
  sql += " IN (SELECT value FROM json_each(?))";
  params.text(db::id_list_param(values));
}

void quick_access_filter_sql(std::string& sql, const QuickAccessFilterContext& context, SqlParams& params) {
  sql +=
      " AND o.is_template = 0 AND NOT EXISTS (SELECT 1 FROM task_details td "
      "WHERE td.object_id = o.id AND td.archived_at IS NOT NULL)";
  if (context.filters != nullptr) {
    const QuickAccessFilters& f = *context.filters;
    append_in_filter_sql(sql, "object_type_id", f.object_type_ids, params);
    append_in_filter_sql(sql, "created_by", f.created_by, params);
    append_in_filter_sql(sql, "updated_by", f.updated_by, params);
    if (f.updated_after) {
      sql += " AND o.updated_at >= ?";
      params.integer(*f.updated_after);
    }
    if (f.updated_before) {
      sql += " AND o.updated_at <= ?";
      params.integer(*f.updated_before);
    }
  }
  if (context.property) {
    sql += context.property->sql;
    for (const auto& p : context.property->params) params.text(p);
  }
}

std::vector<std::string> quote_search_terms(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (const auto& word : words) {
    std::string term = "\"";
    for (char c : word) {
      if (c == '"') term += '"';
      term += c;
    }
    term += "\"*";
    out.push_back(std::move(term));
  }
  return out;
}

void merge_quick_access_hit(std::unordered_map<std::string, std::size_t>& index,
                            std::vector<QuickAccessResult>& results, std::string_view object_id,
                            std::optional<std::string> excerpt,
                            std::optional<QuickAccessPropertyMatch> property) {
  auto [it, added] = index.try_emplace(std::string(object_id), results.size());
  if (added) {
    results.push_back({std::string(object_id), std::move(excerpt), std::move(property)});
    return;
  }
  QuickAccessResult& known = results[it->second];
  if (!known.excerpt) known.excerpt = std::move(excerpt);
  if (!known.property) known.property = std::move(property);
}

Result<std::pair<std::string, std::string>> collect_like_fallback_hits(const db::Row& row,
                                                                       const std::vector<std::string>& terms,
                                                                       std::string_view lowered_query) {
  auto id = row.text(0);
  if (!id) return fail(id.error());
  auto text = row.text(1);
  if (!text) return fail(text.error());
  auto excerpt = find_term_ranges(*text, terms);
  if (!excerpt) excerpt = highlight_text_ranges(*text, lowered_query);
  return std::pair{std::move(*id), std::move(*excerpt)};
}

Result<std::vector<QuickAccessResult>> search_objects_quick(db::Connection& conn, std::string_view query,
                                                            const QuickAccessFilters& filters,
                                                            QuickAccessProfile* profile) {
  auto mark = std::chrono::steady_clock::now();
  const auto lap = [&](std::int64_t QuickAccessProfile::*slot) {
    if (profile == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    profile->*slot += std::chrono::duration_cast<std::chrono::nanoseconds>(now - mark).count();
    mark = now;
  };
  const std::string_view trimmed = trim_unicode_space(first_characters(query, kQueryCharacters));
  const std::vector<std::string> terms = split_on_unicode_space(fold_for_search(trimmed));
  std::vector<QuickAccessResult> results;
  if (terms.empty()) return results;

  QuickAccessFilterContext context{&filters, std::nullopt};
  if (filters.property) {
    auto fragment = property_filter_sql(conn, *filters.property, std::nullopt);
    if (!fragment) return fail(fragment.error());
    context.property = std::move(*fragment);
  }
  SqlParams filter_params;
  std::string clauses;
  quick_access_filter_sql(clauses, context, filter_params);

  std::unordered_map<std::string, std::size_t> index;

  // Text hits.
  auto fts = full_text_table_exists(conn);
  if (!fts) return fail(fts.error());
  if (*fts) {
    std::string match;
    for (const auto& term : quote_search_terms(split_on_unicode_space(trimmed))) {
      if (!match.empty()) match += ' ';
      match += term;
    }
    auto r = collect_full_text_hits(
        conn, match, terms, clauses, filter_params, [&](std::string_view id, std::string excerpt) {
          merge_quick_access_hit(index, results, id, std::move(excerpt), std::nullopt);
        });
    if (!r) return fail(r.error());
  } else {
    const std::string pattern = like_pattern(trimmed);
    const std::string lowered = lower_case_unicode(trimmed);
    const std::string sql =
        "SELECT si.object_id, si.indexed_text FROM search_index si JOIN objects o ON o.id = si.object_id "
        "WHERE si.indexed_text LIKE ? ESCAPE '\\'" +
        clauses + " LIMIT ?";
    auto r = each_row(
        conn, sql, around({pattern}, filter_params, {kTextHits}), [&](const db::Row& row) -> Result<bool> {
          auto hit = collect_like_fallback_hits(row, terms, lowered);
          if (!hit) return fail(hit.error());
          merge_quick_access_hit(index, results, hit->first, std::move(hit->second), std::nullopt);
          return true;
        });
    if (!r) return fail(r.error());
  }

  lap(&QuickAccessProfile::text_hits);

  // Field hits: property values, then task statuses.
  if (auto r = ensure_match_functions(conn); !r) return fail(r.error());
  const std::string folded_terms = joined_terms(terms);
  std::vector<std::pair<std::string, QuickAccessPropertyMatch>> fields;
  {
    std::string kinds;
    for (const auto& k : quote_value_kinds({"text", "url", "single_select", "multi_select"}, std::nullopt)) {
      if (!kinds.empty()) kinds += ',';
      kinds += k;
    }
    const std::string sql =
        "SELECT pv.object_id, pd.name, pv.value FROM property_values pv "
        "JOIN property_definitions pd ON pd.id = pv.property_definition_id "
        "JOIN objects o ON o.id = pv.object_id WHERE pd.value_kind IN (" +
        kinds + ") AND quick_access_value_matches(pv.value, ?) " + clauses +
        " ORDER BY o.updated_at DESC, pd.position";
    auto r = each_row(
        conn, sql, around({db::Param(folded_terms)}, filter_params, {}),
        [&](const db::Row& row) -> Result<bool> {
          auto stored = row.text(2);
          if (!stored) return fail(stored.error());
          for (auto& value : candidate_values(*stored)) {
            if (!contains_all_terms(value, terms)) continue;
            auto id = row.text(0);
            if (!id) return fail(id.error());
            auto name = row.text(1);
            if (!name) return fail(name.error());
            fields.emplace_back(std::move(*id), QuickAccessPropertyMatch{std::move(*name), std::move(value)});
            break;
          }
          return fields.size() < kFieldHits;
        });
    if (!r) return fail(r.error());
  }
  lap(&QuickAccessProfile::property_values);
  if (fields.size() < kFieldHits) {
    // From the tasks to their objects (CROSS JOIN keeps that order): left to
    // itself, SQLite walked every object of the workspace to find the few
    // tasks. Equal times keep the order of the objects' rows, the order that
    // walk gave them.
    const std::string sql =
        "SELECT td.object_id, ts.label FROM task_details td CROSS JOIN task_statuses ts ON ts.id = "
        "td.status_id "
        "CROSS JOIN objects o ON o.id = td.object_id WHERE quick_access_label_matches(ts.label, ?) " +
        clauses + " ORDER BY o.updated_at DESC, o.rowid";
    auto r = each_row(
        conn, sql, around({db::Param(folded_terms)}, filter_params, {}),
        [&](const db::Row& row) -> Result<bool> {
          auto label = row.text(1);
          if (!label) return fail(label.error());
          if (contains_all_terms(*label, terms)) {
            auto id = row.text(0);
            if (!id) return fail(id.error());
            fields.emplace_back(std::move(*id), QuickAccessPropertyMatch{"Statut", std::move(*label)});
          }
          return fields.size() < kFieldHits;
        });
    if (!r) return fail(r.error());
  }
  for (auto& [id, match] : fields) merge_quick_access_hit(index, results, id, std::nullopt, std::move(match));
  lap(&QuickAccessProfile::statuses);

  // Property-name hits.
  std::vector<std::pair<std::string, std::string>> names;
  {
    struct Definition {
      std::string name;
      std::optional<std::string> type_id, owner_id;
    };
    std::vector<Definition> kept;
    auto r = each_row(
        conn, "SELECT name, object_type_id, owner_object_id FROM property_definitions ORDER BY position", {},
        [&](const db::Row& row) -> Result<bool> {
          auto name = row.text(0);
          if (!name) return fail(name.error());
          if (!contains_all_terms(*name, terms)) return true;
          auto type_id = row.optional_text(1);
          if (!type_id) return fail(type_id.error());
          auto owner_id = row.optional_text(2);
          if (!owner_id) return fail(owner_id.error());
          kept.push_back({std::move(*name), std::move(*type_id), std::move(*owner_id)});
          return true;
        });
    if (!r) return fail(r.error());
    for (const auto& d : kept) {
      std::string_view column;
      std::string_view key;
      if (d.type_id) {
        column = "o.object_type_id";
        key = *d.type_id;
      } else if (d.owner_id) {
        column = "o.id";
        key = *d.owner_id;
      } else {
        continue;
      }
      const std::string sql = "SELECT o.id FROM objects o WHERE " + std::string(column) + " = ? " + clauses +
                              " ORDER BY o.updated_at DESC LIMIT ?";
      const auto room = static_cast<std::int64_t>(kNameHits - names.size());
      auto found =
          each_row(conn, sql, around({key}, filter_params, {room}), [&](const db::Row& row) -> Result<bool> {
            auto id = row.text(0);
            if (!id) return fail(id.error());
            names.emplace_back(std::move(*id), d.name);
            return true;
          });
      if (!found) return fail(found.error());
      if (names.size() > kNameHits - 1) break;
    }
  }
  for (auto& [id, name] : names)
    merge_quick_access_hit(index, results, id, std::nullopt,
                           QuickAccessPropertyMatch{std::move(name), std::nullopt});

  lap(&QuickAccessProfile::property_names);
  if (results.size() > kResults) results.resize(kResults);
  return results;
}

Result<std::optional<std::vector<std::string>>> query_object_ids(db::Connection& conn,
                                                                 const PropertyFilterClause& clause) {
  auto fragment = property_filter_sql(conn, clause, std::nullopt);
  if (!fragment) return fail(fragment.error());
  if (!*fragment) return std::optional<std::vector<std::string>>{};
  QuickAccessFilterContext context{nullptr, std::move(*fragment)};
  SqlParams params;
  std::string sql = "SELECT o.id FROM objects o WHERE 1 = 1 ";
  quick_access_filter_sql(sql, context, params);
  auto ids = db::read_all_rows(conn, sql, params.params(), db::column_text);
  if (!ids) return fail(ids.error());
  return std::optional<std::vector<std::string>>(std::move(*ids));
}

}  // namespace ombrel
