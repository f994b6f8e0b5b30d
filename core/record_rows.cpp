/*
 * Turns result rows into records for the types whose columns need more than a plain read in field
 * order. Each reader makes a Columns over the row, chains its reads by column index, and ends in
 * done, which gives either the record or the first error. Role texts and JSON lists pass through
 * the helpers here, which decide whether an odd stored value is replaced, dropped or fails the
 * row.
 */
#include "core/record_rows.hpp"

#include "json/record.hpp"

namespace ombrel {

namespace {

// Collects column reads in order, stopping at the first failure.
class Columns {
 public:
  explicit Columns(const db::Row& row) : row_(row) {}

  template <class M>
  Columns& read(int index, M& out) {
    // After a failure the later reads do nothing, so the first error is kept and a chain needs no
    // checks between its calls.
    if (status_) status_ = detail::read_member(row_, index, out);
    return *this;
  }
  Columns& role(int index, MemberRole& out) {
    std::string text;
    read(index, text);
    // Converts only text that was really read; otherwise the role keeps its default and the error
    // stands.
    if (status_) out = role_lenient(text);
    return *this;
  }
  bool ok() const { return status_.has_value(); }
  const CoreError& error() const { return status_.error(); }

 private:
  // Held by reference, so a Columns must not outlive its row.
  const db::Row& row_;
  Status status_;
};

// Callers pass the record with std::move, so T is deduced as the plain record type and the value
// is moved into the result.
template <class T>
Result<T> done(const Columns& c, T&& value) {
  if (!c.ok()) return fail(c.error());
  return std::forward<T>(value);
}

}  // namespace

std::optional<MemberRole> role_strict(std::string_view text) { return member_role_from_name(text); }

MemberRole role_lenient(std::string_view text) {
  // Falls back to the role with the fewest rights: "guest" becomes Viewer.
  const auto role = role_strict(text);
  return role ? *role : MemberRole::Viewer;
}

// This folds the access roles too: "admin" becomes "member".
std::string normalized_member_role(std::string_view stored) { return stored == "owner" ? "owner" : "member"; }

std::optional<std::vector<std::string>> text_list_or_absent(std::string_view text) {
  auto list = json::from_text<std::vector<std::string>>(text);
  if (!list) return std::nullopt;
  return std::move(*list);
}

template <>
Result<ObjectType> from_row<ObjectType>(const db::Row& row) {
  ObjectType t;
  std::string description;
  Columns c(row);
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
  return done(c, std::move(t));
}

template <>
Result<PropertyDefinition> from_row<PropertyDefinition>(const db::Row& row) {
  PropertyDefinition d;
  std::optional<std::string> options;
  std::optional<std::string> allowed;
  Columns c(row);
  // The two JSON columns are read ahead of the others, so when several columns fail, theirs is the
  // error reported.
  c.read(9, options).read(10, allowed);
  c.read(0, d.id).read(1, d.object_type_id).read(2, d.owner_object_id).read(3, d.name).read(4, d.value_kind);
  c.read(5, d.container_kind).read(6, d.is_required).read(7, d.is_shown_in_header).read(8, d.default_value);
  if (!c.ok()) return fail(c.error());
  // A list that is not a JSON array of texts reads as absent, not as a failure.
  if (options) d.select_options = text_list_or_absent(*options);
  // NULL and unreadable text both end as an absent list, so a caller cannot tell them apart.
  if (allowed) d.allowed_object_type_ids = text_list_or_absent(*allowed);
  c.read(11, d.position);
  return done(c, std::move(d));
}

template <>
Result<ResolvedRelation> from_row<ResolvedRelation>(const db::Row& row) {
  ResolvedRelation r;
  Columns c(row);
  c.read(0, r.object_id).read(1, r.property_definition_id).read(2, r.target_object_id).read(3, r.position);
  c.read(4, r.target_name).read(5, r.target_icon).read(6, r.target_object_type_id);
  return done(c, std::move(r));
}

template <>
Result<Member> from_row<Member>(const db::Row& row) {
  Member m;
  std::string role;
  Columns c(row);
  c.read(3, role).read(0, m.username).read(1, m.display_name).read(2, m.email).read(4, m.profile_id);
  // Also runs when the role could not be read, giving "member" from the empty text; done then
  // discards the record.
  m.role = normalized_member_role(role);
  return done(c, std::move(m));
}

template <>
Result<AccessGrant> from_row<AccessGrant>(const db::Row& row) {
  AccessGrant g;
  Columns c(row);
  // An unknown role text lists the grant as a viewer instead of failing the row.
  c.role(3, g.role).read(0, g.id).read(1, g.profile_id).read(2, g.display_name).read(4, g.invitation_id);
  c.read(5, g.created_at).read(6, g.last_used_at);
  return done(c, std::move(g));
}

template <>
Result<Invitation> from_row<Invitation>(const db::Row& row) {
  Invitation i;
  Columns c(row);
  c.role(2, i.role).read(0, i.id).read(1, i.label).read(3, i.created_by).read(4, i.created_at);
  c.read(5, i.expires_at).read(6, i.max_uses).read(7, i.use_count);
  return done(c, std::move(i));
}

template <>
Result<VersionMeta> from_row<VersionMeta>(const db::Row& row) {
  VersionMeta v;
  std::string contributors;
  Columns c(row);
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
  return done(c, std::move(v));
}

template <>
Result<HistoryThinning> from_row<HistoryThinning>(const db::Row& row) {
  HistoryThinning h;
  std::string ids;
  Columns c(row);
  c.read(2, ids);
  if (!c.ok()) return fail(c.error());
  // Unlike the contributors of a version, a list that does not parse fails the row here, so an
  // instruction is never returned with its object ids silently missing.
  auto list = json::from_text<std::vector<std::string>>(ids);
  if (!list) {
    // The index in the message is that of the column read above; keep the two equal.
    return fail(CoreError::sqlite(
        DbError::layer("Conversion error from type Text at index: 2, " + list.error().display())));
  }
  h.object_ids = std::move(*list);
  c.read(0, h.id).read(1, h.day);
  return done(c, std::move(h));
}

template <>
Result<ContentTarget> from_row<ContentTarget>(const db::Row& row) {
  ContentTarget t;
  Columns c(row);
  // Columns 1 to 3 may be NULL and then stay absent, which differs from a stored 0.
  c.read(0, t.id).read(1, t.updated_at).read(2, t.synced_at).read(3, t.remote_stamp).read(4, t.dirty);
  return done(c, std::move(t));
}

}  // namespace ombrel
