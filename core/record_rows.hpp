// Record row readers: `from_row<T>(row)` turns one result row into a core
// record, reading the columns by position as the record's column list below
// names them, with the conversions of core/rows.hpp (no coercion, NULL only
// into optional fields, flags true when not 0, JSON texts unparsed unless
// said). The first failing column fails the read.
//
// Queries that read a record are built from the record's column list
// ("SELECT " + columns + " FROM ..."), so that a position names the same
// column in every such query. Most records are read field by field in
// declaration order, driven by the record's field table; the few with a
// reading of their own (normalized roles, parsed JSON lists) say so.
//
// Thread safety: pure functions over a row of the caller's statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/pm_types.hpp"
#include "core/rows.hpp"
#include "core/types.hpp"

namespace ombrel {

// Column lists of the records read from their own tables.
namespace columns {
inline constexpr std::string_view OBJECT =
    "id, object_type_id, name, icon, is_template, template_target_type_id, created_at, updated_at, "
    "created_by, "
    "updated_by";
inline constexpr std::string_view OBJECT_TYPE =
    "id, name, plural_name, icon, color, is_built_in, position, created_at, updated_at, created_by, "
    "description";
inline constexpr std::string_view PROPERTY_DEFINITION =
    "id, object_type_id, owner_object_id, name, value_kind, container_kind, is_required, is_shown_in_header, "
    "default_value, select_options, allowed_object_type_ids, position";
inline constexpr std::string_view OBJECT_TYPE_VIEW = "id, object_type_id, name, view_kind, config, position";
inline constexpr std::string_view TREE_ENTRY = "id, entry_kind, parent_entry_id, position";
inline constexpr std::string_view TAG = "id, name, color";
inline constexpr std::string_view OBJECT_EVENT =
    "id, object_id, event_kind, property_definition_id, property_name, element_id, previous_value, "
    "next_value, "
    "changed_at_ms, ordinal, changed_by, is_baseline, caused_by";
inline constexpr std::string_view TRASH_ENTRY = "id, original_entry_id, snapshot, deleted_at, deleted_by";
inline constexpr std::string_view PM_TASK_QUERY =
    "SELECT o.id, o.name, d.type_id, d.status_id, d.workstream_id, d.milestone_id, d.disciplines, "
    "d.deadline, "
    "d.assignee, d.checklist, d.author, d.validated_by, d.archived_at, d.position, o.created_at, "
    "d.status_changed_at, COALESCE(d.number, 0) FROM task_details d JOIN objects o ON o.id = d.object_id";
inline constexpr std::string_view PM_WORKSTREAM =
    "id, name, description, archived_at, created_at, created_by, position, category";
inline constexpr std::string_view PM_MILESTONE =
    "id, name, due_date, closed_at, closed_done, closed_total, archived_at, created_at";
inline constexpr std::string_view PM_TEST_CASE =
    "id, workstream_id, title, expected, last_result, last_run_at, archived_at, position, COALESCE(number, "
    "0), "
    "prerequisites, steps, observed, severity, disciplines";
inline constexpr std::string_view PM_TEST_CASE_BUG = "id, test_case_id, task_id, created_at, created_by";
inline constexpr std::string_view PM_WORKSTREAM_LINK = "id, workstream_id, target_kind, target_id, is_spec";
inline constexpr std::string_view PM_NOTIFICATION =
    "id, kind, target, actor, task_id, node_id, context, created_at";
inline constexpr std::string_view TASK_STATUS = "id, label, category, color, position";

// "SELECT " + a column list + the rest of the statement.
inline std::string select(std::string_view column_list, std::string_view rest) {
  std::string sql = "SELECT ";
  sql += column_list;
  sql += rest;
  return sql;
}
}  // namespace columns

// A relation value with its target's name, icon and Type, all absent when no
// object bears the target id (in the trash, or gone).
struct ResolvedRelation {
  std::string object_id;
  std::string property_definition_id;
  std::string target_object_id;
  std::int64_t position = 0;
  std::optional<std::string> target_name;
  std::optional<std::string> target_icon;
  std::optional<std::string> target_object_type_id;
  friend bool operator==(const ResolvedRelation&, const ResolvedRelation&) = default;
};

// A version's metadata, without its content or properties snapshot.
struct VersionMeta {
  std::string id;
  std::string target_id;
  std::string kind;
  std::optional<std::string> label;
  std::string title;
  std::vector<std::string> contributors;
  std::int64_t created_at = 0;
  std::optional<std::string> created_by;
  friend bool operator==(const VersionMeta&, const VersionMeta&) = default;
};

// One thinning instruction of the server.
struct HistoryThinning {
  std::int64_t id = 0;
  std::int64_t day = 0;
  std::vector<std::string> object_ids;
  friend bool operator==(const HistoryThinning&, const HistoryThinning&) = default;
};

// A live access token as the server lists it (the digest is never read back).
struct AccessGrant {
  std::string id;
  std::string profile_id;
  std::string display_name;
  MemberRole role = MemberRole::Viewer;
  std::optional<std::string> invitation_id;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> last_used_at;
  friend bool operator==(const AccessGrant&, const AccessGrant&) = default;
};

// A live invitation as the server lists it (the digest is never read back).
struct Invitation {
  std::string id;
  std::string label;
  MemberRole role = MemberRole::Viewer;
  std::string created_by;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> expires_at;
  std::optional<std::int64_t> max_uses;
  std::int64_t use_count = 0;
  friend bool operator==(const Invitation&, const Invitation&) = default;
};

// One row of a guest's content-cache target list.
struct ContentTarget {
  std::string id;
  std::optional<std::int64_t> updated_at;
  std::optional<std::int64_t> synced_at;
  std::optional<std::int64_t> remote_stamp;
  bool dirty = false;
  friend bool operator==(const ContentTarget&, const ContentTarget&) = default;
};

// Role texts: the strict reading (access checks) knows only the four roles;
// the lenient one (listings) takes any other text as viewer.
std::optional<MemberRole> role_strict(std::string_view text);
MemberRole role_lenient(std::string_view text);
// The member listing's role: "owner" stays, every other text is "member".
std::string normalized_member_role(std::string_view stored);

// A JSON array of texts, or nothing for any other text.
std::optional<std::vector<std::string>> text_list_or_absent(std::string_view text);

namespace detail {

template <class M>
Status read_member(const db::Row& row, int index, M& out) {
  if constexpr (std::is_same_v<M, std::string>) {
    auto v = row.text(index);
    if (!v) return fail(v.error());
    out = std::move(*v);
  } else if constexpr (std::is_same_v<M, std::optional<std::string>>) {
    auto v = row.optional_text(index);
    if (!v) return fail(v.error());
    out = std::move(*v);
  } else if constexpr (std::is_same_v<M, std::int64_t>) {
    auto v = row.integer(index);
    if (!v) return fail(v.error());
    out = *v;
  } else if constexpr (std::is_same_v<M, std::optional<std::int64_t>>) {
    auto v = row.optional_integer(index);
    if (!v) return fail(v.error());
    out = *v;
  } else {
    static_assert(std::is_same_v<M, bool>, "no column reading for this field type");
    auto v = row.boolean(index);
    if (!v) return fail(v.error());
    out = *v;
  }
  return {};
}

// Reads every field of T from the column of the same position.
template <class T>
Result<T> read_by_fields(const db::Row& row) {
  T out{};
  constexpr auto desc = describe(std::type_identity<T>{});
  Status status;
  std::apply(
      [&](const auto&... f) {
        int index = 0;
        ((status = status ? read_member(row, index++, out.*(f.member)) : status), ...);
      },
      desc.fields);
  if (!status) return fail(status.error());
  return out;
}

}  // namespace detail

// The reader of record T; records read field by field in declaration order
// use the primary template.
template <class T>
Result<T> from_row(const db::Row& row) {
  return detail::read_by_fields<T>(row);
}

// Readers with a reading of their own.
template <>
Result<ObjectType> from_row<ObjectType>(const db::Row& row);
template <>
Result<PropertyDefinition> from_row<PropertyDefinition>(const db::Row& row);
template <>
Result<ResolvedRelation> from_row<ResolvedRelation>(const db::Row& row);
template <>
Result<Member> from_row<Member>(const db::Row& row);
template <>
Result<AccessGrant> from_row<AccessGrant>(const db::Row& row);
template <>
Result<Invitation> from_row<Invitation>(const db::Row& row);
template <>
Result<VersionMeta> from_row<VersionMeta>(const db::Row& row);
template <>
Result<HistoryThinning> from_row<HistoryThinning>(const db::Row& row);
template <>
Result<ContentTarget> from_row<ContentTarget>(const db::Row& row);

// `from_row<T>` as a value, for read_one_row / read_all_rows.
template <class T>
inline constexpr auto row_reader = [](const db::Row& row) { return from_row<T>(row); };

}  // namespace ombrel
