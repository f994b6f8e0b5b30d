// The soak's comparison of the copies: one generic reading of a list of
// tables (the columns read by name from the schema, each row as
// "column=value" texts, rows sorted by the table's key), the server's copy
// against each member's. Anything a copy keeps for itself is named below,
// and a table the schema holds that is in neither list is a failure of its
// own, so that a new table is never left out of the comparison unseen.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/testing/real_server.hpp"

namespace ombrel::app::testing::soak {

// How much of the server's rows a member's copy holds.
enum class Held {
  All,     // every row, equal
  Subset,  // some rows (fetched when needed, or kept by the server alone), each equal to the server's
};

struct TableSpec {
  const char* label;  // in the failures
  const char* table;
  Held held = Held::All;
  // Columns each copy writes for itself, left out of the rows; a column
  // given with a road is compared once that road is on.
  std::vector<std::pair<const char*, const char*>> own_columns = {};
  const char* where = "";  // rows each copy keeps for itself, left out ("" none)
  // The columns that name a row when the table's own key is a copy's own
  // (empty: the table's primary key).
  std::vector<const char*> key = {};
  // Columns read through an expression instead, where a copy may hold less
  // than the server and that much is compared.
  std::vector<std::pair<const char*, const char*>> read_as = {};
};

// What both a light trash row and a full one say of the entry. A full row
// of an object the tree did not hold when it went has no entry: the host
// names its kind from the object, and a copy's light row takes the object
// as its entry.
inline constexpr const char* kTrashEntryAsLight =
    "json_object('entry', COALESCE(json_extract(snapshot, '$.entry.id'), json_extract(snapshot, '$.object.id')), "
    "'kind', COALESCE(json_extract(snapshot, '$.entry.entry_kind'), CASE json_extract(snapshot, "
    "'$.object.object_type_id') WHEN 'whiteboard' THEN 'whiteboard' ELSE 'object' END), "
    "'name', COALESCE(json_extract(snapshot, '$.display_name'), json_extract(snapshot, '$.object.name')))";

inline const std::vector<TableSpec>& compared_table_specs() {
  static const std::vector<TableSpec> specs = {
      {"objets", "objects", Held::All, {{"updated_by", "updated-by"}}},
      {"types", "object_types"},
      {"définitions", "property_definitions"},
      {"valeurs", "property_values"},
      {"valeurs de relation", "relation_values"},
      {"étiquettes", "tags"},
      {"étiquettes posées", "object_tags"},
      {"arbre", "tree_entries"},
      // A guest may hold the light row of an entry whose full one the server
      // keeps; the full snapshot comes with the fetch of a restore. What a
      // light row holds is compared here, a full one whole by the soak.
      {"corbeille", "trash", Held::All, {{"snapshot", "trash-snapshots"}}, "", {}, {{"snapshot", kTrashEntryAsLight}}},
      // The server's guard against an edit that would bring a purged object
      // back: a copy keeps those it purged itself, each known to the server
      // too; each stamps the purge as it applies it.
      {"objets purgés", "purged_objects", Held::Subset, {{"purged_at", nullptr}}},
      // Where each copy's pull had reached when the event came.
      {"journal", "object_events", Held::All, {{"sync_revision", nullptr}}},
      // Each copy numbers its own rows of the members it lists, and gives
      // each the colour it writes once, at insertion: nothing reads, shows
      // or sends a member's colour.
      {"membres", "members", Held::All,
       {{"id", nullptr}, {"color", nullptr}, {"joined_at", "member-details"}}, "", {"username"}},
      {"vues", "object_type_views"},
      {"versions", "versions", Held::Subset},
      // Each copy stamps the file as it stores it, and as it reads it.
      {"fichiers", "assets", Held::Subset, {{"created_at", nullptr}, {"last_used_at", nullptr}}},
      // The highest number drawn is each copy's own memory of what it drew.
      {"réglages", "workspace_settings", Held::All, {}, "key <> 'pm_last_number'"},
      {"tâches", "task_details"},
      {"statuts", "task_statuses"},
      {"types de tâche", "pm_task_types"},
      {"disciplines", "pm_disciplines"},
      {"chantiers", "pm_workstreams"},
      {"liens de chantier", "pm_workstream_links"},
      {"jalons", "pm_milestones"},
      {"cas de test", "pm_test_cases"},
      {"bogues des cas", "pm_test_case_bugs"},
      {"notifications", "pm_notifications"},
  };
  return specs;
}

// Tables a copy keeps for itself (queue, cursors, caches, indexes, the
// program's own lists), or the content rows, compared through their text.
inline bool own_table(std::string_view table) {
  static const std::set<std::string_view> own = {
      "sync_queue", "sync_changed_fields", "sync_client", "applied_push_batches", "applied_push_ranges", "metadata_revision",
      "revision_lineages", "project_revision",
      "schema_migrations",
      "content_cache", "content_migrations", "migration_notes", "search_index", "search_index_rebuilt",
      "whiteboard_search_index", "backlinks", "backlinks_rebuilt", "object_references", "relation_values_rebuilt",
      "pm_workstream_links_rebuilt", "versions_rebuilt", "recent_objects", "favorites", "home_layout",
      "pending_asset_uploads", "pending_md_imports", "pending_object_md_imports", "pending_owner_claims",
      "asset_gc_meta", "history_thinnings", "user_profile", "workspace_tokens", "access_tokens", "invitations",
      "object_content_updates", "whiteboard_content_updates", "pm_task_yjs_updates", "db_object_yjs_updates",
      "type_undo_under_way", "kept_versions", "deleted_versions", "unread_versions", "server_runs_reached",
      "field_change_stamps", "sync_pulled_rows", "sync_pulled_fields", "deleted_rows",
  };
  return own.contains(table) || table.starts_with("legacy_") || table.starts_with("sqlite_");
}

// One table's rows as text, a line a row: "col=value|col=value" with each
// value as SQLite quotes it (NULL, 'text', 12, X'blob'), sorted by the key.
inline std::string table_rows(const std::filesystem::path& db, const TableSpec& spec,
                              const std::set<std::string>& roads) {
  struct Column {
    std::string name;
    int key = 0;
  };
  std::vector<Column> columns;
  {
    auto conn = open_migrated(db);
    auto read = db::read_all_rows(conn, std::string("SELECT name, CAST(pk AS TEXT) FROM pragma_table_info('") + spec.table + "')",
                                  {}, db::columns_text_pair);
    if (read)
      for (auto& [name, key] : *read) columns.push_back(Column{std::move(name), std::stoi(key)});
  }
  if (columns.empty()) return "(pas de table)\n";
  std::string select;
  std::vector<std::string> keys;
  for (const auto& column : columns) {
    const auto own = std::find_if(spec.own_columns.begin(), spec.own_columns.end(),
                                  [&](const auto& c) { return column.name == c.first; });
    if (own != spec.own_columns.end() && (!own->second || !roads.contains(own->second))) continue;
    const auto as = std::find_if(spec.read_as.begin(), spec.read_as.end(),
                                 [&](const auto& c) { return column.name == c.first; });
    const std::string read = as != spec.read_as.end() ? std::string(as->second) : "\"" + column.name + "\"";
    select += (select.empty() ? "" : " || '|' || ") + std::string("'") + column.name + "=' || quote(" + read + ")";
    if (column.key > 0) {
      keys.resize(std::max(keys.size(), static_cast<std::size_t>(column.key)));
      keys[static_cast<std::size_t>(column.key - 1)] = "\"" + column.name + "\"";
    }
  }
  if (!spec.key.empty()) {
    keys.clear();
    for (const char* key : spec.key) keys.push_back(std::string("\"") + key + "\"");
  }
  std::string order;
  for (const auto& key : keys) order += (order.empty() ? "" : ", ") + key;
  if (order.empty()) order = "1";
  return rows_text(db, "SELECT " + select + " FROM \"" + spec.table + "\"" +
                           (*spec.where ? std::string(" WHERE ") + spec.where : std::string()) + " ORDER BY " + order);
}

inline std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The row's first column ("id='…'"), which names it in the lists.
inline std::string row_name(const std::string& line) { return line.substr(0, line.find('|')); }

// The columns of two lines of one row that differ, "col : server → member".
inline std::string changed_columns(const std::string& server, const std::string& here) {
  const auto split = [](const std::string& line) {
    std::map<std::string, std::string> out;
    std::istringstream in(line);
    for (std::string pair; std::getline(in, pair, '|');) {
      const auto eq = pair.find('=');
      if (eq != std::string::npos) out[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
    return out;
  };
  const auto a = split(server);
  const auto b = split(here);
  std::string out;
  for (const auto& [column, value] : a)
    if (auto other = b.find(column); other == b.end() || other->second != value)
      out += (out.empty() ? "" : ", ") + column + " : " + value.substr(0, 80) + " → " +
             (other == b.end() ? std::string("?") : other->second.substr(0, 80));
  return out;
}

// The differences of one member's rows from the server's, as failure details
// (empty when they agree): the rows whose columns differ, what it lacks,
// what it has in excess, a few each.
inline std::vector<std::string> table_differences(const TableSpec& spec, const std::string& server,
                                                  const std::string& here, std::size_t limit = 4) {
  if (server == here) return {};
  const auto server_lines = text_lines(server);
  const auto here_lines = text_lines(here);
  const std::set<std::string> on_server(server_lines.begin(), server_lines.end());
  const std::set<std::string> at_member(here_lines.begin(), here_lines.end());
  std::map<std::string, std::string> server_by_name;
  for (const auto& line : server_lines)
    if (!at_member.contains(line)) server_by_name[row_name(line)] = line;
  std::vector<std::string> changed, lacks, excess;
  std::set<std::string> named;
  for (const auto& line : here_lines) {
    if (on_server.contains(line)) continue;
    if (auto same = server_by_name.find(row_name(line)); same != server_by_name.end()) {
      named.insert(same->first);
      if (changed.size() < limit) changed.push_back(same->first + " : " + changed_columns(same->second, line));
    } else if (excess.size() < limit) {
      excess.push_back(line);
    }
  }
  if (spec.held == Held::All)
    for (const auto& [name, line] : server_by_name)
      if (!named.contains(name) && lacks.size() < limit) lacks.push_back(line);
  if (changed.empty() && lacks.empty() && excess.empty()) return {};
  std::vector<std::string> out{std::to_string(here_lines.size()) + " lignes, le serveur " +
                               std::to_string(server_lines.size())};
  for (const auto& line : changed) out.push_back("diffère : " + line);
  for (const auto& line : lacks) out.push_back("manque chez lui : " + line);
  for (const auto& line : excess) out.push_back("en trop chez lui : " + line);
  return out;
}

// The server's tables that are neither compared nor a copy's own.
inline std::vector<std::string> uncompared_tables(const std::filesystem::path& server_db) {
  std::set<std::string> compared;
  for (const auto& spec : compared_table_specs()) compared.insert(spec.table);
  std::vector<std::string> out;
  for (const auto& table : text_lines(rows_text(server_db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")))
    if (!compared.contains(table) && !own_table(table)) out.push_back(table);
  return out;
}

}  // namespace ombrel::app::testing::soak
