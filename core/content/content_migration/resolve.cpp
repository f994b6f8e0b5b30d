/*
 * Finds legacy elements in a decoded state and turns the names they carry into database ids. A
 * visitor gathers the distinct keys of one state, tables loaded once map lower-cased names to ids,
 * and the resolver joins the two with an object lookup by slug. The batch reader drives this: it
 * checks the pass record, loads the tables, then lets the frame call its scan state by state. A
 * name that is not found becomes a note and leaves its id empty, whereas a database error ends the
 * read.
 */
#include "core/content/content_migration/resolve.hpp"

#include <array>

#include "core/content/content_migration/walk.hpp"
#include "core/model/objects.hpp"
#include "core/db/rows.hpp"
#include "core/base/text.hpp"

namespace ombrel {

namespace {

// Any of these names makes a state worth offering, but only objectRef, databaseView and
// objectInlineView also yield a key. A state whose only legacy element is a propertyBlock is
// offered with no resolution.
constexpr std::array<std::string_view, 6> kLegacyElements = {"doc",           "objectRef",     "databaseView",
                                                             "propertyBlock", "workstreamRef", "objectInlineView"};

std::string in_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out.append(text);
  out += '"';
  return out;
}

// Reads columns by position, so a query using it must select the id, the Type id and the name in
// that order.
Result<std::tuple<std::string, std::string, std::string>> three_texts(const db::Row& row) {
  auto a = row.text(0);
  if (!a) return fail(a.error());
  auto b = row.text(1);
  if (!b) return fail(b.error());
  auto c = row.text(2);
  if (!c) return fail(c.error());
  return std::tuple{std::move(*a), std::move(*b), std::move(*c)};
}

class LegacyCollector final : public ContentVisitor {
 public:
  bool enter_element(const crdt::Type& element) override {
    const std::string& name = element.name;
    if (!is_legacy_element(name)) return true;
    out.holds_legacy = true;
    if (name == "objectRef") {
      // The braces follow the field order of NodeKey: node, db_name, slug, view_name, group_by.
      // The slug attribute is "objectSlug" here but "slug" on objectInlineView.
      out.keys.insert({name, attribute_text(element, "dbName"), attribute_text(element, "objectSlug"), {}, {}});
    } else if (name == "databaseView") {
      out.keys.insert({name, attribute_text(element, "dbName"), {}, {}, attribute_text(element, "groupBy")});
    } else if (name == "objectInlineView") {
      out.keys.insert({name, attribute_text(element, "dbName"), attribute_text(element, "slug"),
                       attribute_text(element, "viewName"), {}});
    }
    // A legacy element does not end the walk, so an objectRef that comes after or inside a "doc"
    // element still gives its key.
    return true;
  }
  LegacyScan out;
};

}  // namespace

bool is_legacy_element(std::string_view name) {
  for (auto legacy : kLegacyElements)
    if (legacy == name) return true;
  return false;
}

Result<ResolutionTables> load_resolution_tables(db::Connection& conn) {
  ResolutionTables tables;
  auto types = db::read_all_rows(conn, "SELECT id, name FROM object_types", {}, db::columns_text_pair);
  if (!types) return fail(types.error());
  // try_emplace keeps the first row read for a key: Types named "Task" and "task" both fold to
  // "task", and the later one is ignored. Views and properties follow the same rule within their
  // Type.
  for (auto& [id, name] : *types) tables.types.try_emplace(lower_case_unicode(name), id);
  auto views = db::read_all_rows(conn, "SELECT id, object_type_id, name FROM object_type_views", {}, three_texts);
  if (!views) return fail(views.error());
  for (auto& [id, type_id, name] : *views) tables.views.try_emplace({type_id, lower_case_unicode(name)}, id);
  auto properties = db::read_all_rows(
      conn, "SELECT id, object_type_id, name FROM property_definitions WHERE object_type_id IS NOT NULL", {},
      three_texts);
  if (!properties) return fail(properties.error());
  for (auto& [id, type_id, name] : *properties)
    tables.properties.try_emplace({type_id, lower_case_unicode(name)}, id);
  return tables;
}

// The name is reduced to its key first, so " Tasks " finds a Type stored as "Tasks". A name made
// only of spaces has an empty key and matches nothing.
std::optional<std::string> lookup_type_by_name(const ResolutionTables& tables, std::string_view name) {
  const std::string key = name_key(name);
  if (key.empty()) return std::nullopt;
  auto it = tables.types.find(key);
  if (it == tables.types.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> lookup_view_by_name(const ResolutionTables& tables, std::string_view type_id,
                                               std::string_view name) {
  std::string key = name_key(name);
  if (key.empty()) return std::nullopt;
  auto it = tables.views.find({std::string(type_id), std::move(key)});
  if (it == tables.views.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> lookup_property_by_name(const ResolutionTables& tables, std::string_view type_id,
                                                   std::string_view name) {
  std::string key = name_key(name);
  if (key.empty()) return std::nullopt;
  auto it = tables.properties.find({std::string(type_id), std::move(key)});
  if (it == tables.properties.end()) return std::nullopt;
  return it->second;
}

LegacyScan collect_legacy_elements(const crdt::Doc& doc) {
  LegacyCollector collector;
  walk_default_fragment(doc, collector);
  return std::move(collector.out);
}

Result<LegacyScan> walk_content_nodes(std::string_view content_id, ContentUpdate state) {
  auto doc = decode_content_state(content_id, state);
  if (!doc) return fail(doc.error());
  return collect_legacy_elements(*doc);
}

// The Type is resolved first because the object, view and property lookups all need its id. For an
// objectInlineView whose Type and slug are found but whose view is not, the result holds the Type
// and object ids, an empty template id and one note.
Result<NodeResolution> resolve_node_references(const ResolutionTables& tables, db::Connection& conn,
                                               const NodeKey& key, std::string_view content_id,
                                               std::vector<MigrationNote>& notes) {
  NodeResolution r{key};
  r.object_type_id = lookup_type_by_name(tables, key.db_name);
  auto note = [&](std::string kind, std::string detail) {
    notes.push_back({std::move(kind), std::string(content_id), std::move(detail)});
  };
  if (key.node == "objectRef" || key.node == "objectInlineView") {
    const std::string kind =
        key.node == "objectRef" ? "unresolved_object_reference" : "unresolved_card_view_target";
    if (!r.object_type_id) {
      note(kind, key.node + " : Type introuvable pour dbName=" + in_quotes(key.db_name) + " (slug=" +
                     in_quotes(key.slug) + ")");
      return r;
    }
    auto object = resolve_object_in_type(conn, *r.object_type_id, key.slug);
    if (!object) return fail(object.error());
    // Two levels of absence: the outer result carries a failed query, the inner optional an object
    // that does not exist. Only the second becomes a note.
    if (!*object) {
      note(kind, key.node + " : objet introuvable pour " + in_quotes(key.db_name + "::" + key.slug));
      return r;
    }
    r.object_id = (*object)->id;
    // The collector fills a view name only for objectInlineView, which is why the note below can
    // name that element outright.
    if (!key.view_name.empty()) {
      r.template_id = lookup_view_by_name(tables, *r.object_type_id, key.view_name);
      if (!r.template_id) {
        note("unresolved_view_template", "objectInlineView : vue " + in_quotes(key.view_name) +
                                             " introuvable sur le Type " + *r.object_type_id);
      }
    }
  } else if (key.node == "databaseView") {
    if (!r.object_type_id) {
      note("unresolved_object_type", "databaseView : Type introuvable pour dbName=" + in_quotes(key.db_name));
      return r;
    }
    // An element without a groupBy leaves the property id empty and adds no note; only a name that
    // fails its lookup does.
    if (!key.group_by.empty()) {
      r.group_by_property_id = lookup_property_by_name(tables, *r.object_type_id, key.group_by);
      if (!r.group_by_property_id) {
        note("unresolved_group_by_property", "databaseView : propriété " + in_quotes(key.group_by) +
                                                 " introuvable sur le Type " + *r.object_type_id);
      }
    }
  }
  return r;
}

Result<ContentMigrationBatch> read_model_refacto_batch(db::Connection& conn) {
  ContentMigrationBatch out;
  auto done = content_pass_applied(conn, kModelRefactoPass.name);
  if (!done) return fail(done.error());
  if (*done) {
    out.already_done = true;
    return out;
  }
  auto tables = load_resolution_tables(conn);
  if (!tables) return fail(tables.error());
  // Shared by all states of the batch. If objects A and B both refer to the same missing slug, the
  // key is resolved once and its single note carries the id of whichever was scanned first.
  std::set<NodeKey> seen;
  BatchScan scan{"content_decode_failed",
                 [&](const StateToScan& state, std::vector<MigrationNote>& notes) -> Result<bool> {
                   LegacyScan found = collect_legacy_elements(state.doc);
                   if (!found.holds_legacy) return false;
                   for (const auto& key : found.keys) {
                     if (!seen.insert(key).second) continue;
                     auto resolution = resolve_node_references(*tables, conn, key, state.id, notes);
                     if (!resolution) return fail(resolution.error());
                     out.resolutions.push_back(std::move(*resolution));
                   }
                   // Offered even when its keys were all seen before or it has none, since the
                   // state itself still holds legacy elements to rewrite.
                   return true;
                 }};
  // The frame fills only items, notes and read marks, so the resolutions pushed by the scan stay
  // in place. The scan captures locals by reference and must not outlive this call.
  if (auto read = read_content_batch_into(conn, scan, out); !read) return fail(read.error());
  return out;
}

}  // namespace ombrel
