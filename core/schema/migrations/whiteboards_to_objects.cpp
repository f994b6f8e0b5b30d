#include "core/schema/migrations/whiteboards_to_objects.hpp"

#include "core/db/rows.hpp"

namespace ombrel::migrations {

namespace {

constexpr std::string_view kLegacyCounts =
    "SELECT (SELECT COUNT(*) FROM whiteboards), (SELECT COUNT(*) FROM whiteboard_content_updates)";

constexpr std::string_view kDropLegacy =
    "DROP TRIGGER IF EXISTS whiteboard_search_index_ai;"
    "DROP TRIGGER IF EXISTS whiteboard_search_index_ad;"
    "DROP TRIGGER IF EXISTS whiteboard_search_index_au;"
    "DROP TABLE IF EXISTS whiteboard_search_fts;"
    "DROP TABLE IF EXISTS whiteboard_search_index;"
    "DROP TABLE whiteboard_content_updates;"
    "DROP TABLE whiteboards;";

}  // namespace

Status migrate_whiteboards_to_objects(db::Connection& conn) {
  auto counts = db::read_one_row(conn, kLegacyCounts, {}, db::columns_integer_pair);
  if (!counts) return fail(counts.error());
  if (counts->first > 0 || counts->second > 0) {
    return fail(CoreError::migration(
        50,
        "ce workspace contient " + std::to_string(counts->first) + " whiteboard(s) et " +
            std::to_string(counts->second) +
            " mise(s) à jour de contenu à convertir en objets, ce que cette version ne sait pas encore faire "
            "sans risque : rien n'a été modifié"));
  }
  if (auto r = db::execute(conn, "UPDATE tree_entries SET entry_kind = ?1 WHERE entry_kind = ?2",
                           {"object", "whiteboard"});
      !r) {
    return fail(r.error());
  }
  return conn.execute_batch(kDropLegacy);
}

}  // namespace ombrel::migrations
