// The search index and quick access on 100,000 objects written by
// bench/search/search_bench.mjs (paragraphs of the editing traces, a tenth
// with a text property value, a hundredth whiteboards):
//
//   - rebuild_search_index against raw sqlite3 inserting the same final texts
//     into search_index, with the same triggers, in one transaction; then
//     the rebuild in steps that follows an opening, over the index already
//     made (each row replaced where it stands), against the same raw peer;
//   - quick access with one-, two- and three-word queries: median and 95th
//     percentile of the whole call against the same search run by its
//     statements as first written (core/testing/quick_access_as_written.hpp,
//     whose results it must equal), its text-hit part against that raw FTS5
//     statement (snippet and bm25) on the same connection, and the share of
//     the property-value query.
//
//   node bench/search/search_bench.mjs generate --out DIR
//   search_bench --data=DIR [--runs=3] [--repeat=5] [--save=FILE] [--search-after-steps]
//   search_bench --load=FILE [--repeat=5]   (the queries alone, on a copy of FILE)
//   search_bench --load=FILE --query=TEXT --times=N   (one query N times, for a profiler)
//
// Plain timings with a steady clock (percentiles need every sample), printed
// as a table; ratios at the end.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/base/text.hpp"
#include "core/content/content_store.hpp"
#include "core/content/quick_access.hpp"
#include "core/content/search.hpp"
#include "core/db/rows.hpp"
#include "core/testing/quick_access_as_written.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"
#include "json/record.hpp"

namespace {

using namespace ombrel;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t u32_at(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(k)]);
  return v;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

bool check(const Status& s, const char* what) {
  if (!s) std::fprintf(stderr, "%s : %s\n", what, s.error().display().c_str());
  return static_cast<bool>(s);
}

db::Connection open_migrated(const std::filesystem::path& path) {
  auto conn = open_workspace_db(path);
  if (!conn || !migrate_workspace_db(*conn)) {
    std::fprintf(stderr, "ouverture de %s impossible\n", path.c_str());
    std::exit(1);
  }
  return std::move(*conn);
}

// Objects, their content and values, in one transaction.
std::size_t load(db::Connection& conn, const std::string& data) {
  auto tx = db::Transaction::begin(conn);
  if (!tx) std::exit(1);
  if (!check(conn.execute_batch(R"sql(
        INSERT INTO object_types (id, name, plural_name, is_built_in, position, created_at, updated_at)
          VALUES ('fiche', 'Fiche', 'Fiches', 0, 5, 0, 0);
        INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position)
          VALUES ('resume', 'fiche', 'Résumé', 'text', 'single', 0);
      )sql"),
             "types"))
    std::exit(1);
  std::size_t count = 0;
  for (std::size_t at = 0; at + 4 <= data.size();) {
    const std::uint32_t hl = u32_at(data, at);
    auto header = json::parse(std::string_view(data).substr(at + 4, hl));
    at += 4 + hl;
    const std::uint32_t sl = u32_at(data, at);
    const ContentUpdate state(reinterpret_cast<const std::uint8_t*>(data.data() + at + 4), sl);
    at += 4 + sl;
    if (!header) std::exit(1);
    const auto& h = header->as_object();
    auto field = [&](std::string_view key) -> const json::Value* {
      for (const auto& [k, v] : h)
        if (k == key) return &v;
      return nullptr;
    };
    const std::string id = field("id")->as_string();
    const json::Value* value = field("value");
    const std::string type = value ? "fiche" : field("type")->as_string();
    const auto when = static_cast<std::int64_t>(count);
    if (!check(
            db::run(
                conn,
                "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES (?1, ?2, ?3, "
                "?4, ?4)",
                {id, type, field("name")->as_string(), when}),
            "objet"))
      std::exit(1);
    if (!check(append_content_update(conn, id, state, std::nullopt), "contenu")) std::exit(1);
    if (value) {
      auto quoted = json::to_text(json::Value(value->as_string()));
      if (!check(db::run(conn,
                         "INSERT INTO property_values (object_id, property_definition_id, value) VALUES (?1, "
                         "'resume', ?2)",
                         {id, quoted}),
                 "valeur"))
        std::exit(1);
    }
    ++count;
  }
  if (!check(tx->commit(), "commit")) std::exit(1);
  return count;
}

// The raw peer: the same texts into search_index with the same triggers, one
// transaction, one prepared statement.
double raw_insert(sqlite3* db, const std::vector<std::pair<std::string, std::string>>& rows) {
  sqlite3_exec(db, "DELETE FROM search_index", nullptr, nullptr, nullptr);
  const auto t = Clock::now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO search_index (object_id, indexed_text, updated_at) VALUES (?1, ?2, "
                     "strftime('%s','now'))",
                     -1, &stmt, nullptr);
  for (const auto& [id, text] : rows) {
    sqlite3_bind_text(stmt, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    if (sqlite3_step(stmt) != SQLITE_DONE) {
      std::fprintf(stderr, "insertion brute : %s\n", sqlite3_errmsg(db));
      std::exit(1);
    }
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  return ms_since(t);
}

// A raw FTS5 statement, every row's columns read: `where` is either the
// search's own filter clauses (the same statement as the search's) or empty
// (the bare full-text query).
double raw_fts(sqlite3* db, const std::string& match, const std::string& where) {
  const std::string sql =
      "SELECT si.object_id, snippet(search_fts, 0, '\xEE\x80\x80', '\xEE\x80\x81', '\xE2\x80\xA6', 12), "
      "si.indexed_text FROM search_fts JOIN search_index si ON si.rowid = search_fts.rowid " +
      std::string(where.empty() ? "" : "JOIN objects o ON o.id = si.object_id ") +
      "WHERE search_fts MATCH ?1 " + where + " ORDER BY bm25(search_fts) LIMIT 100";
  const auto t = Clock::now();
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  sqlite3_bind_text(stmt, 1, match.data(), static_cast<int>(match.size()), SQLITE_STATIC);
  std::size_t bytes = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int c = 0; c < 3; ++c) bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
  }
  sqlite3_finalize(stmt);
  if (bytes == static_cast<std::size_t>(-1)) std::puts("");
  return ms_since(t);
}

std::vector<std::string> content_words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text) {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      word += c;
    } else {
      if (word.size() >= 4) out.push_back(word);
      word.clear();
    }
  }
  if (word.size() >= 4) out.push_back(word);
  return out;
}

// Quick access by query length on an indexed workspace, checked against its
// statements as first written.
int search_table(db::Connection& conn, const std::vector<std::pair<std::string, std::string>>& rows_in,
                 int repeat) {
  const auto* rows = &rows_in;
  Clock::time_point t;
  // Queries: consecutive words of stored content lines, by word count.
  std::vector<std::vector<std::string>> queries(3);
  for (std::size_t i = 0, n = 0; n < 60 && i < rows->size(); i += 997) {
    const auto& text = (*rows)[i].second;
    const auto nl = text.find('\n');
    if (nl == std::string::npos) continue;
    const auto words = content_words(std::string_view(text).substr(nl + 1));
    const std::size_t k = n % 3 + 1;
    if (words.size() < k + 2) continue;
    std::string q;
    for (std::size_t w = 0; w < k; ++w) q += (w ? " " : "") + words[2 + w];
    queries[k - 1].push_back(q);
    ++n;
  }

  // The search's filter clauses with no filter given: no templates, no
  // archived tasks.
  std::string where;
  {
    SqlParams none;
    const QuickAccessFilters no_filters;
    quick_access_filter_sql(where, QuickAccessFilterContext{&no_filters, std::nullopt}, none);
  }
  std::printf("\n%-5s %5s %15s %15s %8s %8s %9s %10s %10s %8s %8s %8s\n", "mots", "req.", "méd./p95 ms",
              "écrite méd./p95", "rapport", "r. p95", "texte ms", "texte brut", "brut nu", "valeurs",
              "reste ms", "résult.");
  // Each sample of a query length, for the slowest ones printed below its row.
  struct Sample {
    std::string query;
    int repeat;
    double total, text, values, rest;
    std::size_t results;
  };
  std::vector<std::vector<Sample>> samples(3);
  for (std::size_t k = 0; k < 3; ++k) {
    std::vector<double> whole, written, text_part, raw_part, bare_part, rest_part;
    double values_share = 0;
    std::size_t results = 0;
    for (const auto& q : queries[k]) {
      std::vector<std::string> words;
      for (std::size_t at = 0; at <= q.size();) {
        auto sp = q.find(' ', at);
        if (sp == std::string::npos) sp = q.size();
        words.push_back(q.substr(at, sp - at));
        at = sp + 1;
      }
      std::string match;
      for (const auto& term : quote_search_terms(words)) match += (match.empty() ? "" : " ") + term;
      for (int r = 0; r < repeat; ++r) {
        QuickAccessProfile profile;
        t = Clock::now();
        auto found = search_objects_quick(conn, q, {}, &profile);
        const double total = ms_since(t);
        t = Clock::now();
        auto expected = testing::search_objects_quick_as_written(conn, q, {});
        written.push_back(ms_since(t));
        if (!found || !expected) return 1;
        // A faster search that finds other results measures nothing.
        if (*found != *expected) {
          std::fprintf(stderr, "« %s » : la recherche diffère de ses instructions écrites\n", q.c_str());
          return 1;
        }
        results += found->size();
        whole.push_back(total);
        text_part.push_back(static_cast<double>(profile.text_hits) / 1e6);
        values_share += static_cast<double>(profile.property_values) / 1e6 / total;
        rest_part.push_back(static_cast<double>(profile.statuses + profile.property_names) / 1e6);
        samples[k].push_back({q, r, total, text_part.back(), static_cast<double>(profile.property_values) / 1e6,
                              rest_part.back(), found->size()});
        raw_part.push_back(raw_fts(conn.handle(), match, where));
        bare_part.push_back(raw_fts(conn.handle(), match, ""));
      }
    }
    const double median = percentile(whole, 0.5), p95 = percentile(whole, 0.95);
    const double w_median = percentile(written, 0.5), w_p95 = percentile(written, 0.95);
    std::printf(
        "%-5zu %5zu %7.1f / %5.1f %7.1f / %5.1f %7.2f× %7.2f× %9.2f %10.2f %10.2f %7.0f%% %8.2f %8zu\n",
        k + 1, queries[k].size(), median, p95, w_median, w_p95, median / w_median, p95 / w_p95,
        percentile(text_part, 0.5), percentile(raw_part, 0.5), percentile(bare_part, 0.5),
        100 * values_share / static_cast<double>(whole.size()), percentile(rest_part, 0.5),
        results / whole.size());
  }
  // The slowest samples of each length (the tail the 95th percentile
  // reads), and where their time went.
  for (std::size_t k = 0; k < 3; ++k) {
    auto& all = samples[k];
    std::sort(all.begin(), all.end(), [](const Sample& a, const Sample& b) { return a.total > b.total; });
    std::printf("les plus lentes à %zu mot%s :", k + 1, k ? "s" : "");
    for (std::size_t i = 0; i < std::min<std::size_t>(all.size(), 6); ++i) {
      const auto& x = all[i];
      std::printf("%s « %s » (passe %d) %.1f ms : texte %.1f, valeurs %.1f, reste %.1f, %zu résultats",
                  i ? " ;" : "", x.query.c_str(), x.repeat + 1, x.total, x.text, x.values, x.rest, x.results);
    }
    std::printf("\n");
  }
  std::printf(
      "(écrite : la même recherche par ses instructions d'origine, mêmes résultats vérifiés, cible p95 ≤ 50 "
      "ms ; rapport : recherche / écrite ; texte : partie texte de la recherche ; texte brut : l'instruction "
      "FTS5 d'origine en sqlite3 brut ; brut nu : sans la jointure ni les filtres ; valeurs : part de la "
      "requête des valeurs ; reste : statuts et noms de propriétés)\n");
  return 0;
}

// The search alone on a copy saved by --save.
int search_only(const std::string& saved, int repeat) {
  testing::TempDir temp;
  std::filesystem::copy_file(saved, temp / "saved.db");
  db::Connection conn = open_migrated(temp / "saved.db");
  auto rows = db::read_all_rows(conn, "SELECT object_id, indexed_text FROM search_index ORDER BY rowid", {},
                                db::columns_text_pair);
  if (!rows) return 1;
  return search_table(conn, *rows, repeat);
}

// One query again and again on a copy saved by --save: its parts' medians.
int query_loop(const std::string& saved, const std::string& query, int times) {
  testing::TempDir temp;
  std::filesystem::copy_file(saved, temp / "saved.db");
  db::Connection conn = open_migrated(temp / "saved.db");
  std::vector<double> whole, text, values, rest;
  for (int i = 0; i < times; ++i) {
    QuickAccessProfile profile;
    const auto t = Clock::now();
    if (!search_objects_quick(conn, query, {}, &profile)) return 1;
    whole.push_back(ms_since(t));
    text.push_back(static_cast<double>(profile.text_hits) / 1e6);
    values.push_back(static_cast<double>(profile.property_values) / 1e6);
    rest.push_back(static_cast<double>(profile.statuses + profile.property_names) / 1e6);
  }
  std::printf("« %s » × %d : médiane %.1f ms (p95 %.1f) : texte %.1f, valeurs %.1f, reste %.2f\n", query.c_str(),
              times, percentile(whole, 0.5), percentile(whole, 0.95), percentile(text, 0.5),
              percentile(values, 0.5), percentile(rest, 0.5));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  int runs = 3;
  int repeat = 5;
  std::string save;       // a copy of the indexed workspace, for looking at plans
  std::string load_copy;  // such a copy, searched without loading and indexing again
  bool search_after_steps = false;  // search the index as the steps leave it
  std::string query;                // with --load: this query alone, `times` times
  int times = 100;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a.starts_with("--data="))
      dir = std::string(a.substr(7));
    else if (a.starts_with("--runs="))
      runs = std::atoi(argv[i] + 7);
    else if (a.starts_with("--repeat="))
      repeat = std::atoi(argv[i] + 9);
    else if (a.starts_with("--save="))
      save = std::string(a.substr(7));
    else if (a.starts_with("--load="))
      load_copy = std::string(a.substr(7));
    else if (a == "--search-after-steps")
      search_after_steps = true;
    else if (a.starts_with("--query="))
      query = std::string(a.substr(8));
    else if (a.starts_with("--times="))
      times = std::max(1, std::atoi(argv[i] + 8));
  }
  if (!load_copy.empty() && !query.empty()) return query_loop(load_copy, query, times);
  if (!load_copy.empty()) return search_only(load_copy, repeat);
  if (dir.empty()) {
    std::fprintf(stderr, "search_bench --data=DIR (node bench/search/search_bench.mjs generate --out DIR)\n");
    return 2;
  }
  const std::string data = read_file(dir + "/objects.bin");
  if (data.empty()) return 77;
  testing::TempDir temp;
  db::Connection conn = open_migrated(temp / "ours.db");
  auto t = Clock::now();
  const std::size_t objects = load(conn, data);
  std::printf("%zu objets chargés en %.0f ms\n", objects, ms_since(t));

  std::vector<double> rebuilds;
  for (int r = 0; r < runs; ++r) {
    t = Clock::now();
    if (!check(rebuild_search_index(conn, false), "rebuild")) return 1;
    rebuilds.push_back(ms_since(t));
  }
  if (!save.empty() && !check(db::run(conn, "VACUUM INTO ?1", {save}), "copie")) return 1;
  auto rows = db::read_all_rows(conn, "SELECT object_id, indexed_text FROM search_index ORDER BY rowid", {},
                                db::columns_text_pair);
  if (!rows) return 1;

  db::Connection raw = open_migrated(temp / "raw.db");
  if (!check(raw.execute_batch("PRAGMA foreign_keys = OFF;"), "pragma")) return 1;
  if (auto made = ensure_fts(raw); !made || !*made) return 1;
  std::vector<double> raws;
  for (int r = 0; r < runs; ++r) raws.push_back(raw_insert(raw.handle(), *rows));

  const double ours_rebuild = percentile(rebuilds, 0.5);
  const double raw_rebuild = percentile(raws, 0.5);
  std::printf("\nrebuild_search_index, %zu lignes : médiane %.0f ms (runs :", rows->size(), ours_rebuild);
  for (double v : rebuilds) std::printf(" %.0f", v);
  std::printf(")\nsqlite3 brut, mêmes textes, mêmes triggers, une transaction : médiane %.0f ms\n",
              raw_rebuild);
  std::printf("rapport %.2f× (cible ≤ 1,5×)\n", ours_rebuild / raw_rebuild);

  // As after an opening: every row again, step by step, over the index made.
  t = Clock::now();
  for (SearchIndexRebuild progress;;) {
    auto last = rebuild_search_index_step(conn, progress, false);
    if (!last) {
      std::fprintf(stderr, "rebuild par étapes : %s\n", last.error().display().c_str());
      return 1;
    }
    if (*last) break;
  }
  const double stepped = ms_since(t);
  std::printf("rebuild par étapes sur l'index fait : %.0f ms, rapport %.2f× au brut\n", stepped,
              stepped / raw_rebuild);
  if (!search_after_steps) {
    // The searches run on the index of the single pass, as saved.
    if (!check(db::run(conn, "DELETE FROM search_index"), "vidage")) return 1;
    if (!check(rebuild_search_index(conn, false), "rebuild")) return 1;
  }

  return search_table(conn, *rows, repeat);
}
