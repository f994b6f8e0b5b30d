/*
 * Reads tags and their links to objects. Whole tags go through statements assembled once from the
 * shared column list, and the record readers turn their rows into Tag values. The link reads
 * return bare ids or pairs from object_tags, some joined to tags so that the result follows the
 * tag names. Lists of ids are passed as one JSON array and unpacked by json_each.
 */
#include "core/query/tags.hpp"

#include "core/base/text.hpp"
#include "core/db/columns.hpp"
#include "core/db/id_list.hpp"
namespace ombrel {

namespace {

// Built once during static initialization, so these strings must not be used by the initializer of
// a static object in another source file, which could run first.
const std::string kFindTag = db::select_columns(kTagColumns, " FROM tags WHERE id = ?1");

const std::string kTagsAmong =
    db::select_columns(kTagColumns, " FROM tags WHERE id IN (SELECT value FROM json_each(?1))");

// Both sides are folded, so "Urgent" finds "urgent"; LOWER leaves accented letters alone, so
// "École" does not find "école".
const std::string kFindTagByName =
    db::select_columns(kTagColumns, " FROM tags WHERE LOWER(name) = LOWER(?1)");

const std::string kTagsOrdered = db::select_columns(kTagColumns, " FROM tags ORDER BY LOWER(name)");

}  // namespace

Result<std::optional<Tag>> find_tag(db::Connection& conn, std::string_view tag_id) {
  return db::find_record<Tag>(conn, kFindTag, {tag_id});
}

// "  Urgent " is looked up as "Urgent"; without the trim the spaces would take part in the
// comparison and no stored name would match.
Result<std::optional<Tag>> find_tag_by_name(db::Connection& conn, std::string_view name) {
  // Stored names are trimmed: so is the one looked for, whoever calls.
  return db::find_record<Tag>(conn, kFindTagByName, {trim_unicode_space(name)});
}

Result<std::vector<Tag>> list_tags_ordered(db::Connection& conn) {
  return db::list_records<Tag>(conn, kTagsOrdered, {});
}

Result<std::vector<Tag>> list_tags_among(db::Connection& conn, std::span<const std::string> ids) {
  return db::list_records<Tag>(conn, kTagsAmong, {db::id_list_param(ids)});
}

// The columns are spelled out with their alias because of the join; they must keep the order of
// kTagColumns, which the Tag reader expects. A link whose tag does not exist is left out.
Result<std::vector<Tag>> list_tags_of_object(db::Connection& conn, std::string_view object_id) {
  return db::list_records<Tag>(
      conn,
      "SELECT t.id, t.name, t.color FROM object_tags ot JOIN tags t ON t.id = ot.tag_id WHERE "
      "ot.object_id = ?1 ORDER BY LOWER(t.name)",
      {object_id});
}

// The join serves two ends: it gives the name to sort by and drops links to tags that do not
// exist. An object without tags has no pair at all, so callers must not expect every id back.
Result<std::vector<std::pair<std::string, std::string>>> list_tag_ids_of_objects(
    db::Connection& conn, std::span<const std::string> object_ids) {
  return db::read_all_rows(conn,
                           "SELECT ot.object_id, t.id FROM object_tags ot JOIN tags t ON t.id = ot.tag_id WHERE "
                           "ot.object_id IN (SELECT value FROM json_each(?1)) ORDER BY ot.object_id, LOWER(t.name)",
                           {db::id_list_param(object_ids)}, db::columns_text_pair);
}

Result<std::int64_t> count_tags(db::Connection& conn) {
  return db::read_one_row(conn, "SELECT COUNT(*) FROM tags", {}, db::column_integer);
}

// Reads the links alone, without checking that the tag exists, unlike list_tags_of_object.
Result<std::set<std::string>> list_tag_ids_of_object(db::Connection& conn, std::string_view object_id) {
  return db::collect<std::set<std::string>>(db::read_all_rows(
      conn, "SELECT tag_id FROM object_tags WHERE object_id = ?1", {object_id}, db::column_text));
}

// Ordering by both ids makes the result independent of insertion order; the links are not checked
// against objects or tags.
Result<std::vector<std::pair<std::string, std::string>>> list_all_object_tag_pairs(db::Connection& conn) {
  return db::read_all_rows(conn, "SELECT object_id, tag_id FROM object_tags ORDER BY object_id, tag_id", {},
                           db::columns_text_pair);
}

Result<std::vector<std::string>> list_object_ids_with_tag(db::Connection& conn, std::string_view tag_id) {
  return db::read_all_rows(conn, "SELECT object_id FROM object_tags WHERE tag_id = ?1", {tag_id},
                           db::column_text);
}

}  // namespace ombrel
