/*
 * Turns one SQLite row into one record, for each record type specialized below. Columns are read
 * by zero-based index, so a statement must select them in the order its reader uses; moving a
 * column means changing both. db::Columns carries a failed read to done(), which gives either the
 * record or the error. Readers that parse JSON check ok() first, so that they never parse a text
 * that was not read.
 */
#include "core/query/record_rows.hpp"

#include "json/record.hpp"

namespace ombrel {

template <>
Result<ObjectType> db::from_row<ObjectType>(const db::Row& row) {
  ObjectType t;
  // A plain string, not the optional field itself, so that a NULL description fails the read
  // instead of passing as absent.
  std::string description;
  db::Columns c(row);
  c.read(0, t.id)
      .read(1, t.name)
      .read(2, t.plural_name)
      .read(3, t.icon)
      .read(4, t.color)
      .read(5, t.is_built_in);
  c.read(6, t.position)
      .read(7, t.created_at)
      .read(8, t.updated_at)
      .read(9, t.created_by)
      .read(10, description);
  t.description = std::move(description);  // always present when read from the database
  return c.done(std::move(t));
}

template <>
Result<PropertyDefinition> db::from_row<PropertyDefinition>(const db::Row& row) {
  PropertyDefinition d;
  std::optional<std::string> options;
  std::optional<std::string> allowed;
  db::Columns c(row);
  c.read(9, options).read(10, allowed);
  c.read(0, d.id).read(1, d.object_type_id).read(2, d.owner_object_id).read(3, d.name).read(4, d.value_kind);
  c.read(5, d.container_kind).read(6, d.is_required).read(7, d.is_shown_in_header).read(8, d.default_value);
  // Stops before the list texts are used. A NULL is no error here: it leaves its optional empty
  // and the list absent.
  if (!c.ok()) return fail(c.error());
  // A list that is not a JSON array of texts reads as absent, not as a failure.
  if (options) d.select_options = text_list_or_absent(*options);
  if (allowed) d.allowed_object_type_ids = text_list_or_absent(*allowed);
  c.read(11, d.position);
  return c.done(std::move(d));
}

template <>
Result<ResolvedRelation> db::from_row<ResolvedRelation>(const db::Row& row) {
  ResolvedRelation r;
  db::Columns c(row);
  // Columns 0 to 3 are the relation itself; 4 to 6 describe its target.
  c.read(0, r.object_id).read(1, r.property_definition_id).read(2, r.target_object_id).read(3, r.position);
  c.read(4, r.target_name).read(5, r.target_icon).read(6, r.target_object_type_id);
  return c.done(std::move(r));
}

template <>
Result<Member> db::from_row<Member>(const db::Row& row) {
  Member m;
  std::string role;
  db::Columns c(row);
  c.read(3, role).read(0, m.username).read(1, m.display_name).read(2, m.email).read(4, m.profile_id);
  // The role stays text but is normalized: a stored 'admin' becomes "member".
  m.role = normalized_member_role(role);
  return c.done(std::move(m));
}

template <>
Result<AccessGrant> db::from_row<AccessGrant>(const db::Row& row) {
  AccessGrant g;
  db::Columns c(row);
  // Column 3 is read as text, then role_lenient turns it into the enum; 'superuser' gives Viewer,
  // so an unknown role does not fail the listing.
  c.read_as<std::string>(3, g.role, role_lenient).read(0, g.id).read(1, g.profile_id).read(2, g.display_name).read(4, g.invitation_id);
  c.read(5, g.created_at).read(6, g.last_used_at);
  return c.done(std::move(g));
}

template <>
Result<Invitation> db::from_row<Invitation>(const db::Row& row) {
  Invitation i;
  db::Columns c(row);
  // The role goes through the same lenient conversion as in AccessGrant, but sits at index 2 here.
  c.read_as<std::string>(2, i.role, role_lenient).read(0, i.id).read(1, i.label).read(3, i.created_by).read(4, i.created_at);
  c.read(5, i.expires_at).read(6, i.max_uses).read(7, i.use_count);
  return c.done(std::move(i));
}

template <>
Result<VersionMeta> db::from_row<VersionMeta>(const db::Row& row) {
  VersionMeta v;
  std::string contributors;
  db::Columns c(row);
  c.read(5, contributors);
  if (!c.ok()) return fail(c.error());
  // Unreadable contributors list as none, without a failure.
  v.contributors = text_list_or_absent(contributors).value_or(std::vector<std::string>{});
  c.read(0, v.id)
      .read(1, v.target_id)
      .read(2, v.kind)
      .read(3, v.label)
      .read(4, v.title)
      .read(6, v.created_at);
  c.read(7, v.created_by);
  return c.done(std::move(v));
}

template <>
Result<HistoryThinning> db::from_row<HistoryThinning>(const db::Row& row) {
  HistoryThinning h;
  std::string ids;
  db::Columns c(row);
  c.read(2, ids);
  if (!c.ok()) return fail(c.error());
  auto list = json::from_text<std::vector<std::string>>(ids);
  if (!list) {
    // Unlike the contributors of a version, an unreadable id list fails the row: {} ends here, []
    // gives an empty list. The index in the message is written by hand and must follow the column
    // read above.
    return fail(CoreError::sqlite(
        DbError::layer("Conversion error from type Text at index: 2, " + list.error().display())));
  }
  h.object_ids = std::move(*list);
  c.read(0, h.id).read(1, h.day);
  return c.done(std::move(h));
}

template <>
Result<ContentTarget> db::from_row<ContentTarget>(const db::Row& row) {
  ContentTarget t;
  db::Columns c(row);
  // The five columns are taken in select order, without conversion.
  c.read(0, t.id).read(1, t.updated_at).read(2, t.synced_at).read(3, t.remote_stamp).read(4, t.dirty);
  return c.done(std::move(t));
}

}  // namespace ombrel
