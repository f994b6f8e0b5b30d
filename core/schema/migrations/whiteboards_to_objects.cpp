/*
 * Turns each whiteboard into an object with the same id inside one transaction, and drops the old
 * tables only once the result has been read back and compared. Control runs in a fixed order: read
 * the legacy facts, refuse conflicts, take a census, write objects, content, tree entries and
 * search text, verify, drop, verify again, then record notes and baselines. `WhiteboardFacts` is
 * the common form for both sides, filled once from the legacy tables and once from the object
 * tables, so the check compares like with like. When a needed hook is absent, control goes to a
 * separate path that accepts only empty legacy tables. An early return may leave writes behind in
 * the transaction, so the caller has to roll back on any error.
 */
#include "core/schema/migrations/whiteboards_to_objects.hpp"

#include <set>

#include "core/base/saturating.hpp"
#include "core/db/rows.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/schema/migrations/workspace.hpp"

namespace ombrel::migrations {

namespace {

// Stamped on the refusal error and on the migration notes, which are looked up by this number.
constexpr std::int64_t kVersion = 50;

// Both counts come back as one row: whiteboards first, content updates second.
constexpr std::string_view kLegacyCounts =
    "SELECT (SELECT COUNT(*) FROM whiteboards), (SELECT COUNT(*) FROM whiteboard_content_updates)";

// The search triggers and tables may be absent, hence IF EXISTS; the two main tables must be
// there, and a missing one fails the step. Content goes before the whiteboards it refers to. The
// converting path spells out the same drops in its own statement, so a change to the list belongs
// in both places.
constexpr std::string_view kDropLegacy =
    "DROP TRIGGER IF EXISTS whiteboard_search_index_ai;"
    "DROP TRIGGER IF EXISTS whiteboard_search_index_ad;"
    "DROP TRIGGER IF EXISTS whiteboard_search_index_au;"
    "DROP TABLE IF EXISTS whiteboard_search_fts;"
    "DROP TABLE IF EXISTS whiteboard_search_index;"
    "DROP TABLE whiteboard_content_updates;"
    "DROP TABLE whiteboards;";

// The legacy table yields no author, so NULL fills the fourth column and both queries have the
// shape that `read_content_rows` reads. The order by id matters, as logs are compared row by row.
constexpr std::string_view kLegacyContent =
    "SELECT update_bytes, created_at, is_synced, NULL FROM whiteboard_content_updates WHERE whiteboard_id = ?1 "
    "ORDER BY id";
constexpr std::string_view kObjectContent =
    "SELECT update_bytes, created_at, is_synced, created_by FROM object_content_updates WHERE object_id = ?1 "
    "ORDER BY id";

// A whiteboard's facts without its content.
struct Head {
  // Content, search text and placement come from other tables and are added when a `Head` is
  // turned into `WhiteboardFacts`.
  std::string id, name;
  std::optional<std::string> icon;
  std::int64_t created_at = 0, updated_at = 0;
  std::optional<std::string> created_by;
};

// Keeps two cases apart: no tree entry gives an empty optional, while an entry at the root gives a
// placement whose parent is empty. The same id is looked up before and after conversion, since
// tree entries keep their ids.
Result<std::optional<Placement>> tree_placement_of(db::Connection& conn, std::string_view id) {
  auto rows = db::read_all_rows(conn, "SELECT parent_entry_id, position FROM tree_entries WHERE id = ?1", {id},
                                [](const db::Row& row) -> Result<Placement> {
                                  auto parent = row.optional_text(0);
                                  if (!parent) return fail(parent.error());
                                  auto position = row.integer(1);
                                  if (!position) return fail(position.error());
                                  return Placement{std::move(*parent), *position};
                                });
  if (!rows) return fail(rows.error());
  if (rows->empty()) return std::optional<Placement>{};
  return std::optional<Placement>{rows->front()};
}

// Returns the first row, or an empty optional when there is none; a failed query stays an error
// and is not taken for a missing row.
Result<std::optional<std::string>> optional_text_row(db::Connection& conn, std::string_view sql,
                                                     std::string_view id) {
  auto rows = db::read_all_rows(conn, sql, {id}, db::column_text);
  if (!rows) return fail(rows.error());
  if (rows->empty()) return std::optional<std::string>{};
  return std::optional<std::string>{rows->front()};
}

// Must run before the first write: what it returns is the reference for the later check and the
// source of the values written to adopted pages, notes and search rows.
Result<std::vector<WhiteboardFacts>> read_legacy_whiteboards(db::Connection& conn, const FollowUps& f) {
  // A query on a missing table would fail, so the presence of the search index table is tested
  // once, ahead of the loop.
  auto has_index = db::read_one_row(
      conn, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'whiteboard_search_index')", {},
      db::column_boolean);
  if (!has_index) return fail(has_index.error());
  // This order fixes the order of the ids, of the notes and of the pairing in
  // `read_converted_whiteboards`.
  auto heads = db::read_all_rows(conn, "SELECT id, name, icon, created_at, updated_at, created_by FROM whiteboards ORDER BY id",
                                 {}, [](const db::Row& row) -> Result<Head> {
                                   // All six columns are read first, and no value is used until
                                   // all have succeeded; on failure the first bad column, in the
                                   // order tested, supplies the error.
                                   auto id = row.text(0), name = row.text(1);
                                   auto icon = row.optional_text(2), by = row.optional_text(5);
                                   auto c = row.integer(3), u = row.integer(4);
                                   if (!id || !name || !icon || !by || !c || !u)
                                     return fail(!id ? id.error() : !name ? name.error() : !icon ? icon.error()
                                                 : !by ? by.error() : !c ? c.error() : u.error());
                                   return Head{*id, *name, *icon, *c, *u, *by};
                                 });
  if (!heads) return fail(heads.error());
  std::vector<WhiteboardFacts> out;
  for (auto& h : *heads) {
    // The four empty braces stand for content rows, search text, placement and summary, filled in
    // below. This is positional, so a new field in `WhiteboardFacts` has to be matched here and in
    // the converted reader.
    WhiteboardFacts w{h.id, h.name, h.icon, h.created_at, h.updated_at, h.created_by, {}, {}, {}, {}};
    auto rows = read_content_rows(conn, kLegacyContent, h.id);
    if (!rows) return fail(rows.error());
    w.content_rows = std::move(*rows);
    if (*has_index) {
      auto text = optional_text_row(conn, "SELECT indexed_text FROM whiteboard_search_index WHERE whiteboard_id = ?1",
                                    h.id);
      if (!text) return fail(text.error());
      w.search_text = std::move(*text);
    }
    auto placement = tree_placement_of(conn, h.id);
    if (!placement) return fail(placement.error());
    w.placement = std::move(*placement);
    // Computed last, because the summary is taken from the rows stored just above.
    w.content_state = f.summarize_content(w.content_rows);
    out.push_back(std::move(w));
  }
  return out;
}

// `legacy` is in the order of `ids`: a converted log equal to its legacy log
// has the same summary (a function of the rows) and is not replayed again.
Result<std::map<std::string, WhiteboardFacts>> read_converted_whiteboards(db::Connection& conn,
                                                                          const std::vector<std::string>& ids,
                                                                          const std::vector<WhiteboardFacts>& legacy,
                                                                          const FollowUps& f) {
  std::size_t index = 0;
  std::map<std::string, WhiteboardFacts> out;
  for (const auto& id : ids) {
    // The index moves on before the object is looked up, so a missing object does not shift the
    // pairing: if the second id is absent, the third is still compared with `legacy[2]`.
    const WhiteboardFacts& before = legacy[index++];
    // The Type is part of the condition, so an object of another Type counts as absent. Its id is
    // then left out of the map, and the check reports it.
    auto heads = db::read_all_rows(
        conn, "SELECT name, icon, created_at, updated_at, created_by FROM objects WHERE id = ?1 AND object_type_id = ?2",
        {id, "whiteboard"}, [&id](const db::Row& row) -> Result<Head> {
          auto name = row.text(0);
          auto icon = row.optional_text(1), by = row.optional_text(4);
          auto c = row.integer(2), u = row.integer(3);
          if (!name || !icon || !by || !c || !u)
            return fail(!name ? name.error() : !icon ? icon.error() : !by ? by.error() : !c ? c.error() : u.error());
          return Head{id, *name, *icon, *c, *u, *by};
        });
    if (!heads) return fail(heads.error());
    if (heads->empty()) continue;
    auto& h = heads->front();
    WhiteboardFacts w{h.id, h.name, h.icon, h.created_at, h.updated_at, h.created_by, {}, {}, {}, {}};
    auto rows = read_content_rows(conn, kObjectContent, id);
    if (!rows) return fail(rows.error());
    w.content_rows = std::move(*rows);
    auto text = optional_text_row(conn, "SELECT indexed_text FROM search_index WHERE object_id = ?1", id);
    if (!text) return fail(text.error());
    w.search_text = std::move(*text);
    auto placement = tree_placement_of(conn, id);
    if (!placement) return fail(placement.error());
    w.placement = std::move(*placement);
    // An adopted page that had updates of its own has a longer log than its whiteboard, so the
    // rows differ and the summary is computed anew.
    w.content_state = w.content_rows == before.content_rows ? before.content_state : f.summarize_content(w.content_rows);
    out.emplace(id, std::move(w));
  }
  return out;
}

// Used for writing the search row and for checking it, so both agree on the fallback: with no
// indexed text the name is flattened, and "Deux\nlignes" gives "Deux lignes".
std::string expected_search_text(const WhiteboardFacts& w) {
  return w.search_text ? *w.search_text : flatten_whiteboard_text(w.name);
}

// Compares the rendered texts, so optional values have to be passed through the debug renderings:
// a missing icon is None and an icon spelled None is Some("None"), which stay different.
void push_field_discrepancy(std::vector<CoreError>& out, const std::string& id, std::string_view label,
                            const std::string& legacy, const std::string& converted) {
  if (legacy == converted) return;
  out.push_back(integrity_error("whiteboard", id, std::string(label) + " : " + legacy + " devenu " + converted));
}

// Gathers the discrepancies of all whiteboards, in legacy order and, within one, in the order of
// the tests below. The caller returns the first, so this order decides which one is shown.
std::vector<CoreError> check_whiteboard_conversion(const std::vector<WhiteboardFacts>& legacy,
                                                   const std::map<std::string, WhiteboardFacts>& converted,
                                                   const std::map<std::string, std::vector<ContentRow>>& placeholders) {
  std::vector<CoreError> out;
  for (const auto& l : legacy) {
    auto found = converted.find(l.id);
    if (found == converted.end()) {
      out.push_back(integrity_error("whiteboard", l.id, "absent des objets, ou pas de Type whiteboard"));
      // With no object there is nothing to compare, and one error for the whiteboard is enough.
      continue;
    }
    const auto& c = found->second;
    push_field_discrepancy(out, l.id, "nom", debug_text(l.name), debug_text(c.name));
    push_field_discrepancy(out, l.id, "icône", debug_optional_text(l.icon), debug_optional_text(c.icon));
    push_field_discrepancy(out, l.id, "créé le", std::to_string(l.created_at), std::to_string(c.created_at));
    push_field_discrepancy(out, l.id, "créé par", debug_optional_text(l.created_by), debug_optional_text(c.created_by));
    push_field_discrepancy(out, l.id, "place", debug_placement(l.placement), debug_placement(c.placement));
    // The expected text is rendered as Some(...) even when the whiteboard had no index row, so a
    // search row that was not written shows up as None and is reported.
    push_field_discrepancy(out, l.id, "texte indexé", debug_optional_text(expected_search_text(l)),
                           debug_optional_text(c.search_text));
    auto placeholder = placeholders.find(l.id);
    if (placeholder != placeholders.end()) {
      // An adopted page may have been edited after the whiteboard, so a later time is accepted and
      // only a step back is an error: 5 becoming 30 passes, 50 becoming 30 does not.
      if (c.updated_at < l.updated_at)
        out.push_back(integrity_error("whiteboard", l.id,
                                      "modifié le : " + std::to_string(l.updated_at) + " recule à " +
                                          std::to_string(c.updated_at)));
    } else {
      // A newly inserted object has no second source for its time, so it must match exactly.
      push_field_discrepancy(out, l.id, "modifié le", std::to_string(l.updated_at), std::to_string(c.updated_at));
    }
    // The page's own rows, collected before conversion, are handed over for an adopted id so that
    // they can be told from the whiteboard's; for a new object the argument is empty.
    auto content = verify_converted_content(
        l.id, l.content_rows, l.content_state, c.content_rows, c.content_state,
        placeholder != placeholders.end() ? std::optional<std::vector<ContentRow>>(placeholder->second) : std::nullopt);
    out.insert(out.end(), content.begin(), content.end());
  }
  return out;
}

// What this build did when it could not verify content: a workspace without
// whiteboards loses its empty legacy tables, one with whiteboards is refused
// unchanged.
Status refuse_or_drop_empty(db::Connection& conn) {
  auto counts = db::read_one_row(conn, kLegacyCounts, {}, db::columns_integer_pair);
  if (!counts) return fail(counts.error());
  // Either count is enough to refuse: updates left without a whiteboard are content too, and
  // dropping their table would lose them.
  if (counts->first > 0 || counts->second > 0) {
    return fail(CoreError::migration(
        kVersion,
        "ce workspace contient " + std::to_string(counts->first) + " whiteboard(s) et " +
            std::to_string(counts->second) +
            " mise(s) à jour de contenu à convertir en objets, ce que cette version ne sait pas encore faire "
            "sans risque : rien n'a été modifié"));
  }
  // Tree entries can still carry the old kind with no whiteboard behind them, so the kind is
  // renamed here as well.
  if (auto r = db::run(conn, "UPDATE tree_entries SET entry_kind = ?1 WHERE entry_kind = ?2", {"object", "whiteboard"});
      !r)
    return r;
  return conn.execute_batch(kDropLegacy);
}

}  // namespace

// Works on bytes and copies what it does not recognise, so other multi-byte characters pass
// through intact. A CR LF pair gives two spaces, one for each byte: "a\r\nb" becomes "a  b".
std::string flatten_whiteboard_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '\r' || ch == '\n') {
      out += ' ';
      continue;
    }
    // U+E000 and U+E001: EE 80 80 and EE 80 81.
    if (static_cast<unsigned char>(ch) == 0xEE && i + 2 < text.size() &&
        static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0x80 || static_cast<unsigned char>(text[i + 2]) == 0x81)) {
      // Skips the two trailing bytes, and the loop's own increment skips the first. The length
      // test in the condition keeps the reads inside the text, so a sequence cut off at the end is
      // copied as it stands.
      i += 2;
      continue;
    }
    out += ch;
  }
  return out;
}

// Escapes the quote, the backslash, tab, CR and LF, which keeps these from breaking up a message;
// other bytes, accented letters included, are copied unchanged.
std::string debug_text(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += ch;
    }
  }
  out += '"';
  return out;
}

std::string debug_optional_text(const std::optional<std::string>& text) {
  return text ? "Some(" + debug_text(*text) + ")" : std::string("None");
}

// An entry at the root in position 3 reads Some((None, 3)), and no entry at all reads None.
std::string debug_placement(const std::optional<Placement>& placement) {
  if (!placement) return "None";
  return "Some((" + debug_optional_text(placement->first) + ", " + std::to_string(placement->second) + "))";
}

Status migrate_whiteboards_to_objects(db::Connection& conn, const FollowUps& f) {
  // All three hooks are tested before anything is read, since a gap found halfway would come after
  // writes. The content could not be verified without the first, moved without the second or given
  // a baseline without the third.
  if (!f.summarize_content || !f.copy_whiteboard_content_updates || !f.ensure_object_baseline)
    return refuse_or_drop_empty(conn);

  auto legacy = read_legacy_whiteboards(conn, f);
  if (!legacy) return fail(legacy.error());
  // The same ids in two forms: a set for the row counts, and a vector in legacy order for reading
  // back and for the content totals.
  IdSet id_set;
  std::vector<std::string> ids;
  for (const auto& w : *legacy) {
    id_set.insert(w.id);
    ids.push_back(w.id);
  }
  if (auto taken = refuse_ids_taken_by_objects(conn, "whiteboards", "whiteboard"); !taken) return taken;
  // Has to be collected before the writes below: once every whiteboard has an object of its Type,
  // an adopted page can no longer be told from a new object.
  auto placeholders = collect_adoptable_placeholders(conn, "whiteboards");
  if (!placeholders) return fail(placeholders.error());
  // Such rows have no whiteboard to become an object, so they would vanish with the table; the
  // step stops while nothing has been written.
  auto orphans = db::read_one_row(
      conn, "SELECT COUNT(*) FROM whiteboard_content_updates WHERE whiteboard_id NOT IN (SELECT id FROM whiteboards)",
      {}, db::column_integer);
  if (!orphans) return fail(orphans.error());
  if (*orphans >= 1)
    return fail(integrity_error("contenu", "*",
                                std::to_string(*orphans) +
                                    " mise(s) à jour de whiteboard sans whiteboard : rien ne serait plus là pour les "
                                    "porter"));
  // Taken ahead of the first write and compared twice, after the conversion and again after the
  // drops.
  auto census = count_migration_rows(conn, id_set);
  if (!census) return fail(census.error());

  // Ids that already have an object are left out: after the refusal above these are the adoptable
  // pages, which the next loop updates in place.
  if (auto r = db::run(conn,
                       "INSERT INTO objects (id, object_type_id, name, icon, is_template, template_target_type_id, "
                       "created_at, updated_at, created_by, updated_by) SELECT id, ?1, name, icon, 0, NULL, "
                       "created_at, updated_at, created_by, NULL FROM whiteboards WHERE id NOT IN (SELECT id FROM "
                       "objects)",
                       {"whiteboard"});
      !r)
    return r;
  for (const auto& w : *legacy) {
    if (!placeholders->contains(w.id)) continue;
    // SQLite evaluates the right-hand sides against the old row, so CASE and MAX both see the
    // page's former time. A page at 30 meeting a whiteboard at 50 ends at 50 with no editor;
    // meeting one at 5 it stays at 30 and keeps its editor. Equal times keep the editor too.
    if (auto r = db::run(conn,
                         "UPDATE objects SET object_type_id = ?2, name = ?3, icon = ?4, created_at = ?5, created_by = "
                         "?6, updated_by = CASE WHEN ?7 > updated_at THEN NULL ELSE updated_by END, updated_at = "
                         "MAX(updated_at, ?7) WHERE id = ?1",
                         {w.id, "whiteboard", w.name, w.icon, w.created_at, w.created_by, w.updated_at});
        !r)
      return r;
  }
  // Comes after the inserts and updates, so each whiteboard id has its object by the time content
  // is attached to it.
  if (auto copied = f.copy_whiteboard_content_updates(conn); !copied) return fail(copied.error());
  // Only the kind changes; ids, parents and positions stay, which is what the placement check
  // relies on.
  if (auto r = db::run(conn, "UPDATE tree_entries SET entry_kind = ?1 WHERE entry_kind = ?2", {"object", "whiteboard"});
      !r)
    return r;
  for (const auto& w : *legacy) {
    // An upsert, because an object may already have a search row, for instance one that came with
    // an adopted page.
    if (auto r = db::run(conn,
                         "INSERT INTO search_index (object_id, indexed_text, updated_at) VALUES (?1, ?2, "
                         "strftime('%s','now')) ON CONFLICT(object_id) DO UPDATE SET indexed_text = "
                         "excluded.indexed_text, updated_at = excluded.updated_at",
                         {w.id, expected_search_text(w)});
        !r)
      return r;
  }
  // Reads the result from the database instead of relying on the values sent, so a fault in the
  // copy or an effect of a trigger is seen by the check.
  auto converted = read_converted_whiteboards(conn, ids, *legacy, f);
  if (!converted) return fail(converted.error());
  auto discrepancies = check_whiteboard_conversion(*legacy, *converted, *placeholders);
  if (!discrepancies.empty()) return fail(discrepancies.front());
  {
    auto after = count_migration_rows(conn, id_set);
    if (!after) return fail(after.error());
    if (auto d = verify_migration_counts(*census, *after)) return fail(*d);
  }
  // Measured between conversion and drop, so that a difference afterwards can come only from the
  // drops. With foreign keys on, SQLite deletes a table's rows before dropping it, and that can
  // cascade to other tables.
  auto totals = migration_content_totals(conn, ids);
  if (!totals) return fail(totals.error());
  // The point where the legacy data goes; every comparison with it has to be finished by now.
  if (auto r = conn.execute_batch(
          "DROP TRIGGER IF EXISTS whiteboard_search_index_ai; DROP TRIGGER IF EXISTS whiteboard_search_index_ad; "
          "DROP TRIGGER IF EXISTS whiteboard_search_index_au; DROP TABLE IF EXISTS whiteboard_search_fts; "
          "DROP TABLE IF EXISTS whiteboard_search_index; DROP TABLE whiteboard_content_updates; DROP TABLE "
          "whiteboards;");
      !r)
    return r;
  auto totals_after = migration_content_totals(conn, ids);
  if (!totals_after) return fail(totals_after.error());
  if (*totals_after != *totals)
    return fail(integrity_error("contenu", "*", "du contenu a disparu avec les anciennes tables"));
  {
    // The census from before the conversion is used again, so the drops must not have touched the
    // rows it counts either.
    auto after = count_migration_rows(conn, id_set);
    if (!after) return fail(after.error());
    if (auto d = verify_migration_counts(*census, *after)) return fail(*d);
  }
  // Notes and baselines are written after the last count, so they cannot disturb the comparisons.
  // `legacy` still holds the facts in memory although its tables are gone.
  for (const auto& w : *legacy) {
    const bool adopted = placeholders->contains(w.id);
    if (auto r = db::run(conn,
                         "INSERT INTO migration_notes (migration_version, note_kind, subject_id, detail, created_at) "
                         "VALUES (?1, ?2, ?3, ?4, CAST(strftime('%s','now') AS INTEGER))",
                         {kVersion, adopted ? "whiteboard_adopted_placeholder" : "whiteboard_to_object", w.id,
                          (adopted ? "whiteboard devenu objet, Page vide adoptée : " : "whiteboard devenu objet : ") +
                              w.name});
        !r)
      return r;
    // The baseline takes the whiteboard's own time, in milliseconds, even when an adopted page was
    // newer: a whiteboard at 5 on a page at 30 passes 5000, not 30000.
    if (auto r = f.ensure_object_baseline(conn, w.id, seconds_to_ms(w.updated_at)); !r) return r;
  }
  // A workspace that had no whiteboards keeps its pulled revision and its counter as they were.
  if (!legacy->empty()) {
    if (auto r = db::run(conn, "UPDATE metadata_revision SET last_pulled_revision = ?1 WHERE id = 1", {0}); !r)
      return r;
    auto bumped = bump_revision_counter(conn);
    if (!bumped) return fail(bumped.error());
  }
  return {};
}

}  // namespace ombrel::migrations
