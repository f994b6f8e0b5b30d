/*
 * Collects the names that wikilink marks point to and resolves each to an object id.
 * `read_wikilink_migration_items` first checks whether the pass is recorded, then loads the name
 * index, then scans the stored states against it. Link names and object names both go through
 * `name_key`, which is what makes them comparable.
 */
#include "core/content/content_migration/wikilink.hpp"

#include <unordered_set>

#include "core/content/content_migration/walk.hpp"
#include "core/db/rows.hpp"
#include "core/base/text.hpp"
#include "crdt/read.hpp"

namespace ombrel {

namespace {

const std::vector<std::string> kBuiltInTypeIds = {"page", "whiteboard", "task"};

class WikilinkCollector final : public ContentVisitor {
 public:
  // The link is an attribute of a text run, not an element, so only text nodes matter. The first
  // attribute named "wikilink" settles a run: if its value is no object, or its "page" is no
  // string, the run gives no key.
  bool text(const crdt::Type& text) override {
    for (const auto& run : crdt::textRuns(text)) {
      if (run.embed) continue;
      for (const auto& [name, value] : run.attributes) {
        if (name != "wikilink") continue;
        if (value.kind != crdt::Any::Kind::Object) break;
        const crdt::Any* page = value.get("page");
        if (page == nullptr || page->kind != crdt::Any::Kind::String) break;
        std::string key = name_key(page->string);
        // A name that reduces to an empty key could match nothing, so it does not make the state
        // count as holding a link.
        if (!key.empty()) keys.insert(std::move(key));
        break;
      }
    }
    return true;
  }
  std::set<std::string> keys;
};

}  // namespace

std::vector<std::string> collect_embedded_kinds(const std::vector<std::string>& built_in_type_ids) {
  std::vector<std::string> out;
  for (const auto& id : built_in_type_ids)
    if (id == "whiteboard" || id == "task") out.push_back(id);
  return out;
}

std::string numbered_placeholders(std::size_t first, std::size_t end) {
  std::string out;
  for (std::size_t i = first; i < end; ++i) {
    if (!out.empty()) out += ',';
    out += '?';
    // The numbers start at 2 because the query that uses them binds "page" to ?1.
    out += std::to_string(i + 2);
  }
  return out;
}

Result<WikilinkNameIndex> load_wikilink_name_index(db::Connection& conn) {
  const std::vector<std::string> excluded = collect_embedded_kinds(kBuiltInTypeIds);
  // The comparison with ?1 yields 0 for a page and 1 for other types, so pages sort first. This
  // order decides which object wins a shared name.
  const std::string sql = "SELECT id, name FROM objects WHERE is_template = 0 AND object_type_id NOT IN (" +
                          numbered_placeholders(0, excluded.size()) +
                          ") ORDER BY (object_type_id <> ?1), created_at, id";
  std::vector<db::Param> params{db::Param("page")};
  for (const auto& kind : excluded) params.emplace_back(kind);
  auto rows = db::read_all_rows(conn, sql, params, db::columns_text_pair);
  if (!rows) return fail(rows.error());
  WikilinkNameIndex index;
  for (auto& [id, name] : *rows) {
    std::string key = name_key(name);
    if (key.empty()) continue;
    // `try_emplace` keeps the first row of a key, the winner by the query's order. Later rows only
    // mark the key as ambiguous. The key is copied here because that branch still needs it.
    auto [it, added] = index.ids.try_emplace(key, id);
    if (!added) index.ambiguous.insert(std::move(key));
  }
  return index;
}

std::set<std::string> wikilink_keys(const crdt::Doc& doc) {
  WikilinkCollector collector;
  walk_default_fragment(doc, collector);
  return std::move(collector.keys);
}

Result<std::set<std::string>> scan_state_for_wikilinks(std::string_view content_id, ContentUpdate state) {
  auto doc = decode_content_state(content_id, state);
  if (!doc) return fail(doc.error());
  return wikilink_keys(*doc);
}

// The subject of the note differs: the link key when nothing was found, the chosen object's id
// when several share the name.
WikilinkResolution resolve_wikilink_target(const WikilinkNameIndex& index, std::string_view key,
                                           std::vector<MigrationNote>& notes) {
  auto it = index.ids.find(key);
  if (it == index.ids.end()) {
    notes.push_back({"unresolved_wikilink", std::string(key),
                     "aucun objet de ce nom : le lien redevient le texte « [[…]] »"});
    return {std::string(key), std::nullopt};
  }
  if (index.ambiguous.contains(key)) {
    notes.push_back({"ambiguous_wikilink_target", it->second,
                     "plusieurs objets s'appellent « " + std::string(key) + " » : le premier a été retenu"});
  }
  return {std::string(key), it->second};
}

Result<WikilinkMigrationBatch> read_wikilink_migration_items(db::Connection& conn) {
  WikilinkMigrationBatch out;
  auto done = content_pass_applied(conn, kWikilinkPass.name);
  if (!done) return fail(done.error());
  if (*done) {
    out.already_done = true;
    return out;
  }
  auto index = load_wikilink_name_index(conn);
  if (!index) return fail(index.error());
  // Shared by all scanned states, so a key linked from three documents gets one resolution and at
  // most one note.
  std::unordered_set<std::string> met;
  BatchScan scan{"wikilink_decode_failed",
                 [&](const StateToScan& state, std::vector<MigrationNote>& notes) -> Result<bool> {
                   std::set<std::string> keys = wikilink_keys(state.doc);
                   // False keeps the state out of the batch. A state whose keys were all met
                   // before still returns true, since its links need converting too.
                   if (keys.empty()) return false;
                   for (const auto& key : keys) {
                     if (!met.insert(key).second) continue;
                     out.resolutions.push_back(resolve_wikilink_target(*index, key, notes));
                   }
                   return true;
                 }};
  if (auto read = read_content_batch_into(conn, scan, out); !read) return fail(read.error());
  return out;
}

}  // namespace ombrel
