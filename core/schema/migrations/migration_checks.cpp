/*
 * Supplies the reads and comparisons a migration needs around the conversion of legacy rows. The
 * holder lookup feeds both the refusal of taken ids and the collection of placeholder content, and
 * that content later tells `verify_converted_content` which of two standards to apply. A census
 * taken before the conversion and another taken after it are compared by
 * `verify_migration_counts`. Read failures travel in `Result`, while failed comparisons become
 * integrity errors built by one helper.
 */
#include "core/schema/migrations/migration_checks.hpp"

#include <algorithm>

#include "core/db/sql_names.hpp"

namespace ombrel::migrations {

namespace {

// Allowlist for the table name spliced into SQL text, where a bound parameter cannot stand. A
// further legacy table must be added here before `find_object_holding_id` accepts it.
constexpr std::string_view kLegacyTables[] = {"whiteboards", "pm_tasks"};

// Reads columns by position, so SQL passed to `read_content_rows` must select update_bytes,
// created_at, is_synced and created_by in that order.
Result<ContentRow> content_row(const db::Row& row) {
  ContentRow r;
  auto bytes = row.bytes(0);
  if (!bytes) return fail(bytes.error());
  auto at = row.integer(1);
  if (!at) return fail(at.error());
  auto synced = row.integer(2);
  if (!synced) return fail(synced.error());
  auto by = row.optional_text(3);
  if (!by) return fail(by.error());
  r.update_bytes = std::move(*bytes);
  r.created_at = *at;
  r.is_synced = *synced;
  r.created_by = std::move(*by);
  return r;
}

}  // namespace

// The name must be truly empty: a single space disqualifies the object. The type comparison is
// case-sensitive, so "Page" does not match.
bool is_adoptable_placeholder(const HolderRow& row) {
  return row.object_type_id == "page" && row.name.empty() && !row.is_template;
}

void merge_delete_ranges(std::map<std::uint64_t, std::vector<std::pair<std::uint64_t, std::uint64_t>>>& ranges) {
  for (auto it = ranges.begin(); it != ranges.end();) {
    auto& list = it->second;
    // Sorting by start lets one pass compare each range with just the last merged one.
    std::sort(list.begin(), list.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
    for (const auto& r : list) {
      // `<=` also joins ranges that touch, since the end is exclusive: [1,3) and [3,5) become
      // [1,5), while [1,3) and [4,5) stay apart because 3 is not covered. The `max` keeps the
      // outer end when one range lies inside another, as [2,3) does in [1,6).
      if (!merged.empty() && r.first <= merged.back().second)
        merged.back().second = std::max(merged.back().second, r.second);
      else
        merged.push_back(r);
    }
    list = std::move(merged);
    // `erase` returns the next iterator, which is why the loop header has no increment. Dropping
    // empty clients makes a delete set that lists a client without ranges equal to one that omits
    // it.
    it = list.empty() ? ranges.erase(it) : std::next(it);
  }
}

CoreError integrity_error(std::string entity, std::string id, std::string detail) {
  return CoreError::migration_integrity(std::move(entity), std::move(id), std::move(detail));
}

Result<std::vector<HolderRow>> find_object_holding_id(db::Connection& conn, std::string_view legacy_table) {
  auto table = db::allowed_name(legacy_table, kLegacyTables);
  if (!table) return fail(table.error());
  // The inner join yields ids present in both tables; a legacy row whose id no object holds gives
  // nothing. Ordering by id keeps the first conflict reported by `refuse_ids_taken_by_objects`
  // stable between runs.
  const std::string sql = "SELECT o.id, o.object_type_id, o.name, o.is_template FROM objects o JOIN " +
                          std::string(*table) + " legacy ON legacy.id = o.id ORDER BY o.id";
  return db::read_all_rows(conn, sql, {}, [](const db::Row& row) -> Result<HolderRow> {
    HolderRow h;
    auto id = row.text(0);
    if (!id) return fail(id.error());
    auto type = row.text(1);
    if (!type) return fail(type.error());
    auto name = row.text(2);
    if (!name) return fail(name.error());
    auto tmpl = row.integer(3);
    if (!tmpl) return fail(tmpl.error());
    return HolderRow{std::move(*id), std::move(*type), std::move(*name), *tmpl != 0};
  });
}

Status refuse_ids_taken_by_objects(db::Connection& conn, std::string_view legacy_table, std::string_view entity) {
  auto holders = find_object_holding_id(conn, legacy_table);
  if (!holders) return fail(holders.error());
  for (const auto& h : *holders) {
    // Placeholders are passed over here because `collect_adoptable_placeholders` gathers them for
    // adoption.
    if (is_adoptable_placeholder(h)) continue;
    return fail(integrity_error(std::string(entity), h.id,
                                "son identifiant est déjà pris par l'objet « " + h.name + " » (Type " +
                                    h.object_type_id + ") : impossible de savoir lequel garder"));
  }
  return {};
}

Result<std::map<std::string, std::vector<ContentRow>>> collect_adoptable_placeholders(db::Connection& conn,
                                                                                       std::string_view legacy_table) {
  auto holders = find_object_holding_id(conn, legacy_table);
  if (!holders) return fail(holders.error());
  std::map<std::string, std::vector<ContentRow>> out;
  for (const auto& h : *holders) {
    if (!is_adoptable_placeholder(h)) continue;
    // The order by row id matters: `verify_converted_content` later compares these rows position
    // by position.
    auto rows = read_content_rows(conn,
                                  "SELECT update_bytes, created_at, is_synced, created_by FROM object_content_updates "
                                  "WHERE object_id = ?1 ORDER BY id",
                                  h.id);
    if (!rows) return fail(rows.error());
    // A placeholder without content still gets an entry, with an empty list, so adoption can be
    // told apart from an id that no object held.
    out.emplace(h.id, std::move(*rows));
  }
  return out;
}

Result<std::vector<ContentRow>> read_content_rows(db::Connection& conn, std::string_view sql, std::string_view id) {
  return db::read_all_rows(conn, sql, {id}, content_row);
}

// Containment rather than equality: `after` may have more clients, later clocks and wider ranges.
// If client 1 stood at clock 10 before, 12 passes and 9 fails.
bool state_contains(const ContentState& after, const ContentState& before) {
  for (const auto& [client, clock] : before.state_vector) {
    auto it = after.state_vector.find(client);
    if (it == after.state_vector.end() || it->second < clock) return false;
  }
  for (const auto& [client, ranges] : before.delete_set) {
    auto it = after.delete_set.find(client);
    // The missing-client test sits inside this loop, so a client listed without ranges demands
    // nothing of `after`.
    for (const auto& [s, e] : ranges) {
      if (it == after.delete_set.end()) return false;
      // The range must fit inside one single range of `after`, so that delete set has to be merged
      // beforehand: [2,5) is not found in [2,4) and [4,5), although together they cover it.
      bool inside = std::any_of(it->second.begin(), it->second.end(),
                                [&](const auto& r) { return r.first <= s && e <= r.second; });
      if (!inside) return false;
    }
  }
  return true;
}

// Returns up to two errors, one for the rows and one for the state, instead of stopping at the
// first. `placeholder_rows` picks the standard: absent, rows and state must be identical; present,
// even if empty, the placeholder's rows must come first and the new state need only contain the
// old one.
std::vector<CoreError> verify_converted_content(std::string_view id, const std::vector<ContentRow>& before_rows,
                                                const ContentStateSummary& before,
                                                const std::vector<ContentRow>& after_rows,
                                                const ContentStateSummary& after,
                                                const std::optional<std::vector<ContentRow>>& placeholder_rows) {
  std::vector<CoreError> out;
  const std::string subject(id);
  if (!placeholder_rows) {
    // Row equality covers bytes, creation time, sync flag and author, so the two counts in the
    // message can be the same, for instance 1 and 1 when one byte differs.
    if (after_rows != before_rows)
      out.push_back(integrity_error("contenu", subject,
                                    std::to_string(before_rows.size()) + " mise(s) à jour avant, " +
                                        std::to_string(after_rows.size()) + " après, ou octets différents"));
    if (after != before) out.push_back(integrity_error("contenu", subject, "l'état reconstruit n'est plus identique"));
    return out;
  }
  std::vector<ContentRow> expected = *placeholder_rows;
  expected.insert(expected.end(), before_rows.begin(), before_rows.end());
  if (after_rows != expected)
    out.push_back(integrity_error("contenu", subject,
                                  "les mises à jour ne sont pas celles de la Page adoptée suivies des anciennes"));
  // Stays true when there was no content before, since nothing could be lost.
  bool ok = true;
  if (const auto* b = std::get_if<ContentState>(&before)) {
    const auto* a = std::get_if<ContentState>(&after);
    // `a` is null when the content was readable before and no longer is, which counts as a loss.
    ok = a && state_contains(*a, *b);
  } else if (std::holds_alternative<ContentUnreadable>(before)) {
    // The messages are not compared, because the placeholder's additional rows may change why the
    // log cannot be read.
    ok = std::holds_alternative<ContentUnreadable>(after);
  }
  if (!ok) out.push_back(integrity_error("contenu", subject, "l'état reconstruit ne contient plus l'ancien"));
  return out;
}

// Both censuses must be given the same `migrated` set. It filters objects and their content only;
// tree, tags, trash and the two value counts cover the whole workspace, so a change there is
// reported even when it concerns a migrated object.
Result<MigrationCensus> count_migration_rows(db::Connection& conn, const IdSet& migrated) {
  MigrationCensus c;
  auto objects = db::read_all_rows(
      conn, "SELECT id, object_type_id, name, icon, is_template, created_at, updated_at FROM objects ORDER BY id", {},
      [](const db::Row& row) -> Result<MigrationCensus::ObjectRow> {
        MigrationCensus::ObjectRow r;
        auto id = row.text(0), type = row.text(1), name = row.text(2);
        auto icon = row.optional_text(3);
        auto tmpl = row.integer(4), created = row.integer(5), updated = row.integer(6);
        // Checks every column before any is dereferenced, and returns the error of the first
        // failed one in column order.
        if (!id || !type || !name || !icon || !tmpl || !created || !updated)
          return fail(!id ? id.error() : !type ? type.error() : !name ? name.error() : !icon ? icon.error()
                      : !tmpl ? tmpl.error() : !created ? created.error() : updated.error());
        return MigrationCensus::ObjectRow{*id, *type, *name, *icon, *tmpl != 0, *created, *updated};
      });
  if (!objects) return fail(objects.error());
  for (auto& o : *objects)
    if (!migrated.contains(o.id)) c.objects.push_back(std::move(o));
  // An object without updates forms no group, so its first update appears as an additional row in
  // the later census.
  auto content = db::read_all_rows(
      conn,
      "SELECT object_id, COUNT(*), SUM(length(update_bytes)) FROM object_content_updates GROUP BY object_id "
      "ORDER BY object_id",
      {}, [](const db::Row& row) -> Result<MigrationCensus::ContentCount> {
        auto id = row.text(0);
        auto n = row.integer(1), bytes = row.integer(2);
        if (!id || !n || !bytes) return fail(!id ? id.error() : !n ? n.error() : bytes.error());
        return MigrationCensus::ContentCount{*id, *n, *bytes};
      });
  if (!content) return fail(content.error());
  for (auto& r : *content)
    if (!migrated.contains(r.object_id)) c.content.push_back(std::move(r));
  auto tree = db::read_all_rows(
      conn, "SELECT id, entry_kind, parent_entry_id, position FROM tree_entries ORDER BY id", {},
      [](const db::Row& row) -> Result<MigrationCensus::TreeRow> {
        auto id = row.text(0), kind = row.text(1);
        auto parent = row.optional_text(2);
        auto position = row.integer(3);
        if (!id || !kind || !parent || !position)
          return fail(!id ? id.error() : !kind ? kind.error() : !parent ? parent.error() : position.error());
        // Folds the old kind into the new one, so an entry going from "whiteboard" to "object"
        // does not count as a change to the tree.
        return MigrationCensus::TreeRow{*id, *kind == "whiteboard" ? std::string("object") : *kind, *parent,
                                        *position};
      });
  if (!tree) return fail(tree.error());
  c.tree = std::move(*tree);
  auto tags = db::read_all_rows(conn, "SELECT object_id, tag_id FROM object_tags ORDER BY object_id, tag_id", {},
                                db::columns_text_pair);
  if (!tags) return fail(tags.error());
  c.tags = std::move(*tags);
  auto trash = db::read_all_rows(
      conn, "SELECT id, original_entry_id, length(snapshot), deleted_at FROM trash ORDER BY id", {},
      [](const db::Row& row) -> Result<MigrationCensus::TrashRow> {
        auto id = row.text(0), original = row.text(1);
        auto length = row.integer(2), at = row.integer(3);
        if (!id || !original || !length || !at)
          return fail(!id ? id.error() : !original ? original.error() : !length ? length.error() : at.error());
        return MigrationCensus::TrashRow{*id, *original, *length, *at};
      });
  if (!trash) return fail(trash.error());
  c.trash = std::move(*trash);
  auto values = db::read_one_row(conn, "SELECT COUNT(*) FROM property_values", {}, db::column_integer);
  if (!values) return fail(values.error());
  c.property_values = *values;
  auto relations = db::read_one_row(conn, "SELECT COUNT(*) FROM relation_values", {}, db::column_integer);
  if (!relations) return fail(relations.error());
  c.relations = *relations;
  return c;
}

// Names just the first part that differs, in the order tested below: if objects and tags both
// changed, the error says "objets". The id is "*" because the comparison does not single out a
// row.
std::optional<CoreError> verify_migration_counts(const MigrationCensus& before, const MigrationCensus& after) {
  const char* label = nullptr;
  if (before.objects != after.objects)
    label = "objets";
  else if (before.content != after.content)
    label = "contenu des objets";
  else if (before.tree != after.tree)
    label = "arbre";
  else if (before.tags != after.tags)
    label = "tags";
  else if (before.trash != after.trash)
    label = "corbeille";
  else if (before.property_values != after.property_values)
    label = "valeurs de propriété";
  else if (before.relations != after.relations)
    label = "relations";
  if (!label) return std::nullopt;
  return integrity_error(label, "*", "a changé pendant la migration");
}

// Totals match `ids` by position, so two results for the same list can be compared directly.
Result<std::vector<std::pair<std::int64_t, std::int64_t>>> migration_content_totals(
    db::Connection& conn, const std::vector<std::string>& ids) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  out.reserve(ids.size());
  for (const auto& id : ids) {
    // SUM over no rows is NULL; COALESCE turns it into 0, so an id without content yields (0, 0).
    auto pair = db::read_one_row(conn,
                                 "SELECT COUNT(*), COALESCE(SUM(length(update_bytes)), 0) FROM "
                                 "object_content_updates WHERE object_id = ?1",
                                 {id}, db::columns_integer_pair);
    if (!pair) return fail(pair.error());
    out.push_back(*pair);
  }
  return out;
}

}  // namespace ombrel::migrations
