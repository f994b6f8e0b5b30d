#include "core/content/quick_access.hpp"

#include <chrono>

#include "core/base/text.hpp"
#include "core/content/search_text.hpp"
#include "core/db/id_list.hpp"
#include "core/query/search.hpp"
#include "json/record.hpp"

namespace ombrel {
namespace {

constexpr std::int64_t kTextHits = 100;
constexpr std::size_t kFieldHits = 100;
constexpr std::size_t kNameHits = 100;
constexpr std::size_t kResults = 150;

std::string sql_text_literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

std::vector<std::string> split_on_space(std::string_view text) {
  std::vector<std::string> words;
  while (!text.empty()) {
    auto [at, len] = find_unicode_space(text);
    if (at == std::string_view::npos) {
      words.emplace_back(text);
      break;
    }
    if (at > 0) words.emplace_back(text.substr(0, at));
    text.remove_prefix(at + len);
  }
  return words;
}

// `%`, `_` and the escape itself taken literally by LIKE ... ESCAPE '\'.
std::string like_pattern(std::string_view query) {
  std::string out = "%";
  for (char c : query) {
    if (c == '\\') out += "\\\\";
    else if (c == '%') out += "\\%";
    else if (c == '_') out += "\\_";
    else out += c;
  }
  out += '%';
  return out;
}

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

}  // namespace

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
                            std::optional<std::string> excerpt, std::optional<QuickAccessPropertyMatch> property) {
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
  const std::string_view trimmed = trim_unicode_space(query);
  const std::vector<std::string> terms = split_on_space(fold_for_search(trimmed));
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
    for (const auto& term : quote_search_terms(split_on_space(trimmed))) {
      if (!match.empty()) match += ' ';
      match += term;
    }
    const std::string sql =
        "SELECT si.object_id, snippet(search_fts, 0, '\xEE\x80\x80', '\xEE\x80\x81', '\xE2\x80\xA6', 12), "
        "si.indexed_text FROM search_fts JOIN search_index si ON si.rowid = search_fts.rowid "
        "JOIN objects o ON o.id = si.object_id WHERE search_fts MATCH ? " +
        clauses + " ORDER BY bm25(search_fts) LIMIT ?";
    const auto own_excerpt = [&](std::string_view indexed) { return find_term_ranges(indexed, terms); };
    auto r = each_row(conn, sql, around({match}, filter_params, {kTextHits}), [&](const db::Row& row) -> Result<bool> {
      auto hit = read_full_text_hit(row, own_excerpt);
      if (!hit) return fail(hit.error());
      merge_quick_access_hit(index, results, hit->first, std::move(hit->second), std::nullopt);
      return true;
    });
    if (!r) return fail(r.error());
  } else {
    const std::string pattern = like_pattern(trimmed);
    const std::string lowered = lower_case_unicode(trimmed);
    const std::string sql =
        "SELECT si.object_id, si.indexed_text FROM search_index si JOIN objects o ON o.id = si.object_id "
        "WHERE si.indexed_text LIKE ? ESCAPE '\\'" +
        clauses + " LIMIT ?";
    auto r = each_row(conn, sql, around({pattern}, filter_params, {kTextHits}), [&](const db::Row& row) -> Result<bool> {
      auto hit = collect_like_fallback_hits(row, terms, lowered);
      if (!hit) return fail(hit.error());
      merge_quick_access_hit(index, results, hit->first, std::move(hit->second), std::nullopt);
      return true;
    });
    if (!r) return fail(r.error());
  }

  lap(&QuickAccessProfile::text_hits);

  // Field hits: property values, then task statuses.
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
        kinds + ") " + clauses + " ORDER BY o.updated_at DESC, pd.position";
    auto r = each_row(conn, sql, filter_params.params(), [&](const db::Row& row) -> Result<bool> {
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
    const std::string sql =
        "SELECT td.object_id, ts.label FROM task_details td JOIN task_statuses ts ON ts.id = td.status_id "
        "JOIN objects o ON o.id = td.object_id WHERE 1 = 1 " +
        clauses + " ORDER BY o.updated_at DESC";
    auto r = each_row(conn, sql, filter_params.params(), [&](const db::Row& row) -> Result<bool> {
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
    auto r = each_row(conn, "SELECT name, object_type_id, owner_object_id FROM property_definitions ORDER BY position",
                      {}, [&](const db::Row& row) -> Result<bool> {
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
      auto found = each_row(conn, sql, around({key}, filter_params, {room}), [&](const db::Row& row) -> Result<bool> {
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
    merge_quick_access_hit(index, results, id, std::nullopt, QuickAccessPropertyMatch{std::move(name), std::nullopt});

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
