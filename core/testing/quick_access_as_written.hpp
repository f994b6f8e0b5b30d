// Quick access as its statements were first written, for the tests and the
// benchmark that hold the search to it: one full-text statement that joins,
// filters and ranks every match (or the LIKE scan), the property values and
// task statuses read whole and tested row by row, then the property names.
// Same hits, excerpts, order and limits are what the search must give.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/text.hpp"
#include "core/content/quick_access.hpp"
#include "core/content/search_text.hpp"
#include "core/db/rows.hpp"
#include "json/record.hpp"

namespace ombrel::testing {

namespace as_written {

// Steps every row through `f` until it returns false; a read failure inside
// `f` is thrown as the error and caught by the search.
template <class F>
void each(db::Connection& conn, const std::string& sql, const std::vector<db::Param>& params, F&& f) {
  // Errors leave by throw, so this may only run under the catch in
  // `search_objects_quick_as_written`. Parameters are bound by position before the first step;
  // with no rows `f` is never called.
  auto stmt = conn.prepare(sql);
  if (!stmt) throw stmt.error();
  if (auto bound = db::bind_all(*stmt, params); !bound) throw bound.error();
  for (;;) {
    auto has = db::step(conn, *stmt);
    if (!has) throw has.error();
    if (!*has || !f(db::Row(stmt->handle()))) return;
  }
}

// Turns a failed result into the same throw, which lets row callbacks read columns inline.
template <class T>
T must_read(Result<T> r) {
  if (!r) throw r.error();
  return std::move(*r);
}

// The statements use bare `?` marks, so this order must follow the SQL text: the match or key
// first, then the filter parameters, then the limit.
inline std::vector<db::Param> joined(std::vector<db::Param> before, const SqlParams& filters,
                                     std::vector<db::Param> after) {
  before.insert(before.end(), filters.params().begin(), filters.params().end());
  before.insert(before.end(), after.begin(), after.end());
  return before;
}

// Gathers hits in three stages, all merged into `results` by object: indexed text, then property
// values and task statuses, then property names. The order of merging matters, as the final cut
// keeps the front of the list. A query without terms returns before any SQL runs.
inline std::vector<QuickAccessResult> search_body(db::Connection& conn, std::string_view query,
                                                  const QuickAccessFilters& filters) {
  const std::string_view trimmed = trim_unicode_space(query);
  const std::vector<std::string> terms = split_on_unicode_space(fold_for_search(trimmed));
  std::vector<QuickAccessResult> results;
  if (terms.empty()) return results;
  QuickAccessFilterContext context{&filters, std::nullopt};
  if (filters.property)
    context.property = must_read(property_filter_sql(conn, *filters.property, std::nullopt));
  // `clauses` and `fp` are filled together and belong together: each statement that appends the
  // clauses must bind these parameters at the same place.
  SqlParams fp;
  std::string clauses;
  quick_access_filter_sql(clauses, context, fp);
  std::unordered_map<std::string, std::size_t> index;

  // Without the full-text table the search falls back to LIKE over the same indexed text.
  const bool fts = must_read(
      db::read_one_row(conn, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1)",
                       {"search_fts"}, db::column_boolean));
  if (fts) {
    // Built from the words as typed, not the folded `terms`, which serve for comparisons in C++.
    // Words separated by a space must all match in FTS5.
    std::string match;
    for (const auto& t : quote_search_terms(split_on_unicode_space(trimmed)))
      match += (match.empty() ? "" : " ") + t;
    // bm25 gives better matches lower numbers, so ascending order puts the best first and the
    // limit cuts the weakest.
    const std::string sql =
        "SELECT si.object_id, snippet(search_fts, 0, '\xEE\x80\x80', '\xEE\x80\x81', '\xE2\x80\xA6', 12), "
        "si.indexed_text FROM search_fts JOIN search_index si ON si.rowid = search_fts.rowid "
        "JOIN objects o ON o.id = si.object_id WHERE search_fts MATCH ? " +
        clauses + " ORDER BY bm25(search_fts) LIMIT ?";
    each(conn, sql, joined({match}, fp, {std::int64_t{100}}), [&](const db::Row& row) {
      // An excerpt located in the full indexed text is preferred; SQLite's snippet is used only
      // when the terms are not found there.
      auto excerpt = find_term_ranges(must_read(row.text(2)), terms);
      if (!excerpt) excerpt = escape_snippet_html(must_read(row.text(1)));
      merge_quick_access_hit(index, results, must_read(row.text(0)), excerpt, std::nullopt);
      return true;
    });
  } else {
    // The whole trimmed query makes one pattern, and ESCAPE names the backslash as its escape
    // character. This branch has no ranking: hits keep the order in which SQLite returns them.
    const std::string pattern = like_pattern(trimmed);
    const std::string lowered = lower_case_unicode(trimmed);
    const std::string sql =
        "SELECT si.object_id, si.indexed_text FROM search_index si JOIN objects o ON o.id = si.object_id "
        "WHERE si.indexed_text LIKE ? ESCAPE '\\'" +
        clauses + " LIMIT ?";
    each(conn, sql, joined({pattern}, fp, {std::int64_t{100}}), [&](const db::Row& row) {
      auto hit = must_read(collect_like_fallback_hits(row, terms, lowered));
      merge_quick_access_hit(index, results, hit.first, hit.second, std::nullopt);
      return true;
    });
  }

  std::vector<std::pair<std::string, QuickAccessPropertyMatch>> fields;
  // No LIMIT in the SQL, because the terms are tested here row by row; the callback stops the
  // reading at 100 matches instead.
  each(conn,
       "SELECT pv.object_id, pd.name, pv.value FROM property_values pv JOIN property_definitions pd ON pd.id "
       "= "
       "pv.property_definition_id JOIN objects o ON o.id = pv.object_id WHERE pd.value_kind IN "
       "('text','url','single_select','multi_select') " +
           clauses + " ORDER BY o.updated_at DESC, pd.position",
       fp.params(), [&](const db::Row& row) {
         std::vector<std::string> candidates;
         // Values that do not parse, and elements that are not strings, give no candidates:
         // `["x",1]` leaves only x.
         if (auto parsed = json::parse(must_read(row.text(2)))) {
           if (parsed->is_string()) candidates.push_back(parsed->as_string());
           if (parsed->is_array())
             for (const auto& v : parsed->as_array())
               if (v.is_string()) candidates.push_back(v.as_string());
         }
         // One string has to contain all the terms; they may not be spread over several elements.
         // The first that does ends the loop, so a row adds one match at most: for the term "red",
         // `["red","dark red"]` gives "red".
         for (auto& v : candidates) {
           if (!contains_all_terms(v, terms)) continue;
           fields.emplace_back(must_read(row.text(0)), QuickAccessPropertyMatch{must_read(row.text(1)), v});
           break;
         }
         return fields.size() < 100;
       });
  // Statuses share the cap of 100 with property values: after 60 of those, 40 places remain. The
  // test is needed because the callback checks the size only after adding, so a full list could
  // grow to 101.
  if (fields.size() < 100) {
    each(conn,
         "SELECT td.object_id, ts.label FROM task_details td JOIN task_statuses ts ON ts.id = td.status_id "
         "JOIN objects o ON o.id = td.object_id WHERE 1 = 1 " +
             clauses + " ORDER BY o.updated_at DESC",
         fp.params(), [&](const db::Row& row) {
           const std::string label = must_read(row.text(1));
           if (contains_all_terms(label, terms))
             fields.emplace_back(must_read(row.text(0)), QuickAccessPropertyMatch{"Statut", label});
           return fields.size() < 100;
         });
  }
  for (auto& [id, m] : fields) merge_quick_access_hit(index, results, id, std::nullopt, m);

  struct Definition {
    std::string name;
    std::optional<std::string> type_id, owner_id;
  };
  std::vector<Definition> kept;
  // Only the definition's name is tested here, so objects can be found by a property whatever its
  // value.
  each(conn, "SELECT name, object_type_id, owner_object_id FROM property_definitions ORDER BY position", {},
       [&](const db::Row& row) {
         if (contains_all_terms(must_read(row.text(0)), terms))
           kept.push_back(
               {must_read(row.text(0)), must_read(row.optional_text(1)), must_read(row.optional_text(2))});
         return true;
       });
  std::vector<std::pair<std::string, std::string>> names;
  for (const auto& d : kept) {
    // With neither a type nor an owner there is no key to select objects by.
    if (!d.type_id && !d.owner_id) continue;
    // When both are set the type wins, here and in `key` below; the two choices must agree.
    const std::string sql = std::string("SELECT o.id FROM objects o WHERE ") +
                            (d.type_id ? "o.object_type_id" : "o.id") + " = ? " + clauses +
                            " ORDER BY o.updated_at DESC LIMIT ?";
    const std::string key = d.type_id ? *d.type_id : *d.owner_id;
    // Each definition gets what is left of 100: if the first finds 70 objects, the next has a
    // limit of 30. The break below keeps the subtraction from reaching zero.
    each(conn, sql, joined({key}, fp, {static_cast<std::int64_t>(100 - names.size())}),
         [&](const db::Row& row) {
           names.emplace_back(must_read(row.text(0)), d.name);
           return true;
         });
    if (names.size() > 99) break;
  }
  // An absent value marks a match on the property's name alone.
  for (auto& [id, name] : names)
    merge_quick_access_hit(index, results, id, std::nullopt, QuickAccessPropertyMatch{name, std::nullopt});
  // The stages can bring up to 300 different objects, 100 each; the cut drops those added last, so
  // property-name hits go first.
  if (results.size() > 150) results.resize(150);
  return results;
}

}  // namespace as_written

inline Result<std::vector<QuickAccessResult>> search_objects_quick_as_written(
    db::Connection& conn, std::string_view query, const QuickAccessFilters& filters) {
  // Only CoreError becomes a failed result; other exceptions pass through. Hits gathered before
  // the error are dropped.
  try {
    return as_written::search_body(conn, query, filters);
  } catch (const CoreError& e) {
    return fail(e);
  }
}

}  // namespace ombrel::testing
