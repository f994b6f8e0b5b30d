// MetadataOp: one synchronised change to a workspace's metadata, the unit a
// guest queues in `sync_queue` and pushes to the workspace server.
//
// A tagged enumeration of 50 kinds in a fixed order (MetadataOpKind). Each
// kind is a small record, `MetadataOpFields<K>`, with its own field table, so
// the JSON layer gives its writer and both readers, and the reader messages
// name the kind: "invalid length 0, expected struct variant
// MetadataOp::DeleteTag with 1 element". The kinds that carry a core record
// hold it through json::Boxed, member `record`: an op costs the size of the
// small kinds, not that of the largest record.
//
// JSON form (the queue payload, and each element of a push body):
//   {"kind":"delete_tag","id":"t1"}
// "kind" first, then every field in order, compact, absent values as null.
// Reading accepts more: "kind" anywhere in the object, or an array whose first
// element is the kind and whose further elements are the fields in order;
// members no field claims are ignored; `values`, `relations`, `tag_ids` and
// `target_object_ids` default to empty lists when absent; `fallback_id` may be
// absent from the object form but needs its element (null) in the array form;
// the `restores` of delete_trash_entry, the `changed` of upsert_object,
// upsert_task_details, set_property_values and set_object_tags and their
// `changed_at` may be absent from either,
// and are left out of the written text while absent.
// A fault found while the text is scanned (syntax, the tag, trailing
// characters) carries its position; a fault in a field does not. A field
// fault is reported before trailing characters. No reader checks ids, kinds,
// categories or roles: applying the op does.
//
// Thread safety: plain values; reading and writing are pure functions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/records/access.hpp"
#include "core/records/journal.hpp"
#include "core/records/object_model.hpp"
#include "core/records/pm.hpp"
#include "json/boxed.hpp"
#include "json/record.hpp"
#include "json/tagged.hpp"
#include "json/text_reader.hpp"

namespace ombrel {

enum class MetadataOpKind : std::uint8_t {
  UpsertObject, DeleteObject, UpsertObjectType, DeleteObjectType, UpsertPropertyDefinition,
  DeletePropertyDefinition, SetPropertyValues, SetTreePlacement, RemoveTreePlacement, UpsertFolder,
  DeleteFolder, UpsertWhiteboard, DeleteWhiteboard, UpsertObjectTypeView, DeleteObjectTypeView,
  UpsertTag, DeleteTag, SetObjectTags, SetObjectReferences, SetSetting,
  PurgeVersions, AppendObjectEvents, UpsertTrashEntry, DeleteTrashEntry, UpsertMember,
  RemoveMember, SetMemberRole, UpsertPmWorkstream, ArchivePmWorkstream, RestorePmWorkstream,
  DeletePmWorkstream, UpsertPmTask, DeletePmTask, UpsertTaskDetails, UpsertTaskStatus,
  DeleteTaskStatus, UpsertPmMilestone, DeletePmMilestone, UpsertPmTaskType, DeletePmTaskType,
  UpsertPmDiscipline, DeletePmDiscipline, UpsertPmTestCase, DeletePmTestCase, UpsertPmWorkstreamLink,
  DeletePmWorkstreamLink, UpsertPmTestCaseBug, DeletePmTestCaseBug, UpsertPmNotification,
  DeletePmNotification,
};
inline constexpr std::size_t kMetadataOpKindCount = 50;

// The kind names, in kind order: the tag's values.
inline constexpr std::string_view kMetadataOpKindNames[kMetadataOpKindCount] = {
    "upsert_object", "delete_object", "upsert_object_type", "delete_object_type", "upsert_property_definition",
    "delete_property_definition", "set_property_values", "set_tree_placement", "remove_tree_placement",
    "upsert_folder", "delete_folder", "upsert_whiteboard", "delete_whiteboard", "upsert_object_type_view",
    "delete_object_type_view", "upsert_tag", "delete_tag", "set_object_tags", "set_object_references",
    "set_setting", "purge_versions", "append_object_events", "upsert_trash_entry", "delete_trash_entry",
    "upsert_member", "remove_member", "set_member_role", "upsert_pm_workstream", "archive_pm_workstream",
    "restore_pm_workstream", "delete_pm_workstream", "upsert_pm_task", "delete_pm_task", "upsert_task_details",
    "upsert_task_status", "delete_task_status", "upsert_pm_milestone", "delete_pm_milestone",
    "upsert_pm_task_type", "delete_pm_task_type", "upsert_pm_discipline", "delete_pm_discipline",
    "upsert_pm_test_case", "delete_pm_test_case", "upsert_pm_workstream_link", "delete_pm_workstream_link",
    "upsert_pm_test_case_bug", "delete_pm_test_case_bug", "upsert_pm_notification", "delete_pm_notification",
};

// The tag of the JSON form, shared with the server's batch reader.
inline constexpr json::TagRule kMetadataOpTagRule{"kind", kMetadataOpKindNames, kMetadataOpKindCount,
                                                  "internally tagged enum MetadataOp"};

constexpr std::string_view metadata_op_kind_name(MetadataOpKind kind) {
  return kMetadataOpKindNames[static_cast<std::size_t>(kind)];
}

// The index of a kind name (byte for byte, whole name), or the unknown-variant
// error listing the 50 names in kind order (without a position).
json::Result<std::size_t> metadata_op_kind_index(std::string_view name);

namespace metadata_op_detail {

inline constexpr std::string_view kVariantPrefix = "struct variant MetadataOp::";

// The kind's name in CamelCase, as reader messages quote it: every word
// capitalised, underscores dropped ("delete_tag" -> "DeleteTag").
template <MetadataOpKind K>
struct VariantName {
  static constexpr std::string_view snake = metadata_op_kind_name(K);
  static constexpr std::size_t size = [] {
    std::size_t n = 0;
    for (char c : snake) n += c != '_';
    return n;
  }();
  static constexpr std::array<char, size> chars = [] {
    std::array<char, size> a{};
    std::size_t i = 0;
    bool word_start = true;
    for (char c : snake) {
      if (c == '_') {
        word_start = true;
        continue;
      }
      a[i++] = word_start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      word_start = false;
    }
    return a;
  }();
  static constexpr std::string_view value{chars.data(), size};
};

// The record a kind carries whole, and the member that holds it.
template <MetadataOpKind K>
struct Carried {
  using type = void;
};
#define OMBREL_CARRIED(KIND, RECORD, KEY)     \
  template <>                                 \
  struct Carried<MetadataOpKind::KIND> {      \
    using type = RECORD;                      \
    static constexpr std::string_view key = KEY; \
  };
OMBREL_CARRIED(UpsertObject, Object, "object")
OMBREL_CARRIED(UpsertObjectType, ObjectType, "object_type")
OMBREL_CARRIED(UpsertPropertyDefinition, PropertyDefinition, "definition")
OMBREL_CARRIED(SetTreePlacement, TreeEntry, "entry")
OMBREL_CARRIED(UpsertFolder, Folder, "folder")
OMBREL_CARRIED(UpsertWhiteboard, Whiteboard, "whiteboard")
OMBREL_CARRIED(UpsertObjectTypeView, ObjectTypeView, "view")
OMBREL_CARRIED(UpsertTag, Tag, "tag")
OMBREL_CARRIED(UpsertTrashEntry, TrashEntry, "entry")
OMBREL_CARRIED(UpsertMember, Member, "member")
OMBREL_CARRIED(UpsertPmWorkstream, PmWorkstream, "workstream")
OMBREL_CARRIED(UpsertPmTask, PmTask, "task")
OMBREL_CARRIED(UpsertTaskDetails, TaskDetails, "details")
OMBREL_CARRIED(UpsertTaskStatus, TaskStatus, "status")
OMBREL_CARRIED(UpsertPmMilestone, PmMilestone, "milestone")
OMBREL_CARRIED(UpsertPmTaskType, PmTaskType, "task_type")
OMBREL_CARRIED(UpsertPmDiscipline, PmDiscipline, "discipline")
OMBREL_CARRIED(UpsertPmTestCase, PmTestCase, "test_case")
OMBREL_CARRIED(UpsertPmWorkstreamLink, PmWorkstreamLink, "link")
OMBREL_CARRIED(UpsertPmTestCaseBug, PmTestCaseBug, "link")
OMBREL_CARRIED(UpsertPmNotification, PmNotification, "notification")
#undef OMBREL_CARRIED

template <MetadataOpKind K>
inline constexpr bool carries_record = !std::is_void_v<typename Carried<K>::type>;

// The kinds that carry a record and may say which of its fields the sender
// changed (`changed`): the rows two members edit field by field.
// set_property_values says it of its definitions.
constexpr bool names_changed_fields(MetadataOpKind k) {
  return k == MetadataOpKind::UpsertObject || k == MetadataOpKind::UpsertTaskDetails;
}

// The kinds whose rows a push's deletion leaves listed deleted on the
// server, which may say that a copy sends the row again (`sent_again`).
constexpr bool may_be_sent_again(MetadataOpKind k) {
  using enum MetadataOpKind;
  return k == UpsertObjectType || k == UpsertPropertyDefinition || k == UpsertObjectTypeView || k == UpsertTag ||
         k == UpsertPmTaskType || k == UpsertPmDiscipline;
}

// The kinds whose one field is the id of the row they touch.
constexpr bool names_row_by_id(MetadataOpKind k) {
  using enum MetadataOpKind;
  switch (k) {
    case DeleteObject: case DeleteObjectType: case DeletePropertyDefinition: case RemoveTreePlacement:
    case DeleteFolder: case DeleteWhiteboard: case DeleteObjectTypeView: case DeleteTag:
    case RestorePmWorkstream: case DeletePmWorkstream: case DeletePmTask: case DeletePmMilestone:
    case DeletePmDiscipline: case DeletePmTestCase: case DeletePmWorkstreamLink: case DeletePmTestCaseBug:
    case DeletePmNotification:
      return true;
    default:
      return false;
  }
}

}  // namespace metadata_op_detail

// The fields of one kind; specialised below for every kind.
template <MetadataOpKind K>
struct MetadataOpFields;

template <MetadataOpKind K>
  requires(metadata_op_detail::names_row_by_id(K))
struct MetadataOpFields<K> {
  std::string id{};
  friend bool operator==(const MetadataOpFields&, const MetadataOpFields&) = default;
};

template <MetadataOpKind K>
  requires(metadata_op_detail::carries_record<K> && !metadata_op_detail::names_changed_fields(K) &&
           !metadata_op_detail::may_be_sent_again(K))
struct MetadataOpFields<K> {
  json::Boxed<typename metadata_op_detail::Carried<K>::type> record{};
  friend bool operator==(const MetadataOpFields&, const MetadataOpFields&) = default;
};

// `sent_again`: true when a copy that found the server put back sends a
// row the server lacked then and listed as deleted by no push: a server
// that lists it so when the op lands leaves it deleted (it held the row
// again meanwhile, from another copy, and a member deleted it there). Left
// out of the text while absent: an older server skips it.
template <MetadataOpKind K>
  requires(metadata_op_detail::may_be_sent_again(K))
struct MetadataOpFields<K> {
  json::Boxed<typename metadata_op_detail::Carried<K>::type> record{};
  std::optional<bool> sent_again{};
  friend bool operator==(const MetadataOpFields&, const MetadataOpFields&) = default;
};

// `changed`: the fields of the record this copy changed since the server
// last had the row (its field names); absent, the whole record is the
// sender's (a new row, or a sender that does not say). The server writes
// only those fields over a row it holds, so that another member's change to
// another field of the same row stays. Left out of the text while absent:
// an older server skips it and writes the whole record as before.
// `changed_at`: when the sender changed each of them, in their order (Unix
// ms; 0 for one it did not change, sent with a row the server lacks);
// absent from an older sender. A server that holds a later change of a
// field keeps it.
template <MetadataOpKind K>
  requires(metadata_op_detail::carries_record<K> && metadata_op_detail::names_changed_fields(K))
struct MetadataOpFields<K> {
  json::Boxed<typename metadata_op_detail::Carried<K>::type> record{};
  std::optional<std::vector<std::string>> changed{};
  json::Boxed<std::vector<std::int64_t>> changed_at{};
  friend bool operator==(const MetadataOpFields&, const MetadataOpFields&) = default;
};

template <MetadataOpKind K>
  requires(K == MetadataOpKind::DeleteTaskStatus || K == MetadataOpKind::DeletePmTaskType)
struct MetadataOpFields<K> {
  std::string id{};
  std::optional<std::string> fallback_id{};  // where the tasks of the deleted row go; absent: the rules decide
  friend bool operator==(const MetadataOpFields&, const MetadataOpFields&) = default;
};

template <>
struct MetadataOpFields<MetadataOpKind::SetPropertyValues> {
  std::string object_id{};
  std::vector<PropertyValue> values{};
  std::vector<RelationValue> relations{};
  // The definitions whose values or relations the sender changed, as the
  // `changed` of an object's row (absent: all of them are the sender's),
  // and when, as its `changed_at`: the journal's change of a value may go
  // in a later push than the value itself, and the time orders the value
  // then. Boxed: the op stays the size of its small kinds.
  json::Boxed<std::vector<std::string>> changed{};
  json::Boxed<std::vector<std::int64_t>> changed_at{};
  friend bool operator==(const MetadataOpFields&, const MetadataOpFields&) = default;
};

template <>
struct MetadataOpFields<MetadataOpKind::SetObjectTags> {
  std::string object_id{};
  std::vector<std::string> tag_ids{};
  // The tags the sender added or took off, as the `changed` of values, and
  // when, as the `changed_at` of an object's row.
  json::Boxed<std::vector<std::string>> changed{};
  json::Boxed<std::vector<std::int64_t>> changed_at{};
  friend bool operator==(const MetadataOpFields&, const MetadataOpFields&) = default;
};

template <>
struct MetadataOpFields<MetadataOpKind::SetObjectReferences> {
  std::string source_object_id{};
  std::vector<std::string> target_object_ids{};
  friend bool operator==(const MetadataOpFields&, const MetadataOpFields&) = default;
};

template <>
struct MetadataOpFields<MetadataOpKind::SetSetting> {
  std::string key{};
  std::string value{};  // every setting travels as its stored text
  friend bool operator==(const MetadataOpFields&, const MetadataOpFields&) = default;
};

template <>
struct MetadataOpFields<MetadataOpKind::PurgeVersions> {
  std::vector<std::string> target_ids{};
  friend bool operator==(const MetadataOpFields&, const MetadataOpFields&) = default;
};

template <>
struct MetadataOpFields<MetadataOpKind::AppendObjectEvents> {
  std::vector<ObjectEvent> events{};
  friend bool operator==(const MetadataOpFields&, const MetadataOpFields&) = default;
};

template <>
struct MetadataOpFields<MetadataOpKind::RemoveMember> {
  std::string username{};
  friend bool operator==(const MetadataOpFields&, const MetadataOpFields&) = default;
};

template <>
struct MetadataOpFields<MetadataOpKind::SetMemberRole> {
  std::string username{};
  std::string role{};  // any text here; applying the op judges it
  friend bool operator==(const MetadataOpFields&, const MetadataOpFields&) = default;
};

template <>
struct MetadataOpFields<MetadataOpKind::DeleteTrashEntry> {
  std::string id{};
  // True when the row goes because a restore brought back what it held (a
  // purge and a peer's older version leave it absent).
  std::optional<bool> restores{};
  friend bool operator==(const MetadataOpFields&, const MetadataOpFields&) = default;
};

template <>
struct MetadataOpFields<MetadataOpKind::ArchivePmWorkstream> {
  std::string id{};
  std::int64_t archived_at = 0;
  friend bool operator==(const MetadataOpFields&, const MetadataOpFields&) = default;
};

template <MetadataOpKind K>
constexpr auto describe(std::type_identity<MetadataOpFields<K>>) {
  using json::field;
  using F = MetadataOpFields<K>;
  using enum MetadataOpKind;
  constexpr auto prefix = metadata_op_detail::kVariantPrefix;
  constexpr auto name = metadata_op_detail::VariantName<K>::value;
  if constexpr (metadata_op_detail::names_row_by_id(K)) {
    return json::record_with_prefix(prefix, name, field("id", &F::id));
  } else if constexpr (metadata_op_detail::carries_record<K> && metadata_op_detail::names_changed_fields(K)) {
    return json::record_with_prefix(prefix, name, field(metadata_op_detail::Carried<K>::key, &F::record),
                                    field("changed", &F::changed).with_default().omitted_when_absent(),
                                    field("changed_at", &F::changed_at).with_default().omitted_when_absent());
  } else if constexpr (metadata_op_detail::may_be_sent_again(K)) {
    return json::record_with_prefix(prefix, name, field(metadata_op_detail::Carried<K>::key, &F::record),
                                    field("sent_again", &F::sent_again).with_default().omitted_when_absent());
  } else if constexpr (metadata_op_detail::carries_record<K>) {
    return json::record_with_prefix(prefix, name, field(metadata_op_detail::Carried<K>::key, &F::record));
  } else if constexpr (K == DeleteTrashEntry) {
    return json::record_with_prefix(prefix, name, field("id", &F::id),
                                    field("restores", &F::restores).with_default().omitted_when_absent());
  } else if constexpr (K == DeleteTaskStatus || K == DeletePmTaskType) {
    return json::record_with_prefix(prefix, name, field("id", &F::id), field("fallback_id", &F::fallback_id));
  } else if constexpr (K == SetPropertyValues) {
    return json::record_with_prefix(prefix, name, field("object_id", &F::object_id),
                                    field("values", &F::values).with_default(),
                                    field("relations", &F::relations).with_default(),
                                    field("changed", &F::changed).with_default().omitted_when_absent(),
                                    field("changed_at", &F::changed_at).with_default().omitted_when_absent());
  } else if constexpr (K == SetObjectTags) {
    return json::record_with_prefix(prefix, name, field("object_id", &F::object_id),
                                    field("tag_ids", &F::tag_ids).with_default(),
                                    field("changed", &F::changed).with_default().omitted_when_absent(),
                                    field("changed_at", &F::changed_at).with_default().omitted_when_absent());
  } else if constexpr (K == SetObjectReferences) {
    return json::record_with_prefix(prefix, name, field("source_object_id", &F::source_object_id),
                                    field("target_object_ids", &F::target_object_ids).with_default());
  } else if constexpr (K == SetSetting) {
    return json::record_with_prefix(prefix, name, field("key", &F::key), field("value", &F::value));
  } else if constexpr (K == PurgeVersions) {
    return json::record_with_prefix(prefix, name, field("target_ids", &F::target_ids));
  } else if constexpr (K == AppendObjectEvents) {
    return json::record_with_prefix(prefix, name, field("events", &F::events));
  } else if constexpr (K == RemoveMember) {
    return json::record_with_prefix(prefix, name, field("username", &F::username));
  } else if constexpr (K == SetMemberRole) {
    return json::record_with_prefix(prefix, name, field("username", &F::username), field("role", &F::role));
  } else {
    static_assert(K == ArchivePmWorkstream);
    return json::record_with_prefix(prefix, name, field("id", &F::id), field("archived_at", &F::archived_at));
  }
}

namespace metadata_op_detail {
template <class Indexes>
struct Alternatives;
template <std::size_t... I>
struct Alternatives<std::index_sequence<I...>> {
  using type = std::variant<MetadataOpFields<static_cast<MetadataOpKind>(I)>...>;
};
}  // namespace metadata_op_detail

// How the queue and the server's log label an op: the family of rows, the row
// (`*` for the kinds that touch many rows) and what is done to it. The id
// views into the op it was taken from.
struct MetadataOpQueueMeta {
  std::string_view entity_kind;
  std::string_view entity_id;
  std::string_view operation;
  friend bool operator==(const MetadataOpQueueMeta&, const MetadataOpQueueMeta&) = default;
};

struct MetadataOp {
  using UpsertObject = MetadataOpFields<MetadataOpKind::UpsertObject>;
  using DeleteObject = MetadataOpFields<MetadataOpKind::DeleteObject>;
  using UpsertObjectType = MetadataOpFields<MetadataOpKind::UpsertObjectType>;
  using DeleteObjectType = MetadataOpFields<MetadataOpKind::DeleteObjectType>;
  using UpsertPropertyDefinition = MetadataOpFields<MetadataOpKind::UpsertPropertyDefinition>;
  using DeletePropertyDefinition = MetadataOpFields<MetadataOpKind::DeletePropertyDefinition>;
  using SetPropertyValues = MetadataOpFields<MetadataOpKind::SetPropertyValues>;
  using SetTreePlacement = MetadataOpFields<MetadataOpKind::SetTreePlacement>;
  using RemoveTreePlacement = MetadataOpFields<MetadataOpKind::RemoveTreePlacement>;
  using UpsertFolder = MetadataOpFields<MetadataOpKind::UpsertFolder>;
  using DeleteFolder = MetadataOpFields<MetadataOpKind::DeleteFolder>;
  using UpsertWhiteboard = MetadataOpFields<MetadataOpKind::UpsertWhiteboard>;
  using DeleteWhiteboard = MetadataOpFields<MetadataOpKind::DeleteWhiteboard>;
  using UpsertObjectTypeView = MetadataOpFields<MetadataOpKind::UpsertObjectTypeView>;
  using DeleteObjectTypeView = MetadataOpFields<MetadataOpKind::DeleteObjectTypeView>;
  using UpsertTag = MetadataOpFields<MetadataOpKind::UpsertTag>;
  using DeleteTag = MetadataOpFields<MetadataOpKind::DeleteTag>;
  using SetObjectTags = MetadataOpFields<MetadataOpKind::SetObjectTags>;
  using SetObjectReferences = MetadataOpFields<MetadataOpKind::SetObjectReferences>;
  using SetSetting = MetadataOpFields<MetadataOpKind::SetSetting>;
  using PurgeVersions = MetadataOpFields<MetadataOpKind::PurgeVersions>;
  using AppendObjectEvents = MetadataOpFields<MetadataOpKind::AppendObjectEvents>;
  using UpsertTrashEntry = MetadataOpFields<MetadataOpKind::UpsertTrashEntry>;
  using DeleteTrashEntry = MetadataOpFields<MetadataOpKind::DeleteTrashEntry>;
  using UpsertMember = MetadataOpFields<MetadataOpKind::UpsertMember>;
  using RemoveMember = MetadataOpFields<MetadataOpKind::RemoveMember>;
  using SetMemberRole = MetadataOpFields<MetadataOpKind::SetMemberRole>;
  using UpsertPmWorkstream = MetadataOpFields<MetadataOpKind::UpsertPmWorkstream>;
  using ArchivePmWorkstream = MetadataOpFields<MetadataOpKind::ArchivePmWorkstream>;
  using RestorePmWorkstream = MetadataOpFields<MetadataOpKind::RestorePmWorkstream>;
  using DeletePmWorkstream = MetadataOpFields<MetadataOpKind::DeletePmWorkstream>;
  using UpsertPmTask = MetadataOpFields<MetadataOpKind::UpsertPmTask>;
  using DeletePmTask = MetadataOpFields<MetadataOpKind::DeletePmTask>;
  using UpsertTaskDetails = MetadataOpFields<MetadataOpKind::UpsertTaskDetails>;
  using UpsertTaskStatus = MetadataOpFields<MetadataOpKind::UpsertTaskStatus>;
  using DeleteTaskStatus = MetadataOpFields<MetadataOpKind::DeleteTaskStatus>;
  using UpsertPmMilestone = MetadataOpFields<MetadataOpKind::UpsertPmMilestone>;
  using DeletePmMilestone = MetadataOpFields<MetadataOpKind::DeletePmMilestone>;
  using UpsertPmTaskType = MetadataOpFields<MetadataOpKind::UpsertPmTaskType>;
  using DeletePmTaskType = MetadataOpFields<MetadataOpKind::DeletePmTaskType>;
  using UpsertPmDiscipline = MetadataOpFields<MetadataOpKind::UpsertPmDiscipline>;
  using DeletePmDiscipline = MetadataOpFields<MetadataOpKind::DeletePmDiscipline>;
  using UpsertPmTestCase = MetadataOpFields<MetadataOpKind::UpsertPmTestCase>;
  using DeletePmTestCase = MetadataOpFields<MetadataOpKind::DeletePmTestCase>;
  using UpsertPmWorkstreamLink = MetadataOpFields<MetadataOpKind::UpsertPmWorkstreamLink>;
  using DeletePmWorkstreamLink = MetadataOpFields<MetadataOpKind::DeletePmWorkstreamLink>;
  using UpsertPmTestCaseBug = MetadataOpFields<MetadataOpKind::UpsertPmTestCaseBug>;
  using DeletePmTestCaseBug = MetadataOpFields<MetadataOpKind::DeletePmTestCaseBug>;
  using UpsertPmNotification = MetadataOpFields<MetadataOpKind::UpsertPmNotification>;
  using DeletePmNotification = MetadataOpFields<MetadataOpKind::DeletePmNotification>;

  // One alternative per kind, in kind order: the index is the kind.
  using Data = metadata_op_detail::Alternatives<std::make_index_sequence<kMetadataOpKindCount>>::type;
  static_assert(std::variant_size_v<Data> == kMetadataOpKindCount);

  Data data;

  MetadataOp() = default;
  template <MetadataOpKind K>
  MetadataOp(MetadataOpFields<K> fields) : data(std::in_place_index<static_cast<std::size_t>(K)>, std::move(fields)) {}

  MetadataOpKind kind() const { return static_cast<MetadataOpKind>(data.index()); }
  std::string_view kind_name() const { return metadata_op_kind_name(kind()); }

  // The compact JSON text, "kind" first; appended to `out` by serialize_into
  // (the push body's array writer calls it once per element).
  std::string serialize() const;
  void serialize_into(std::string& out) const;

  // Reads one whole text: only whitespace may follow the op.
  static json::Result<MetadataOp> deserialize(std::string_view text);
  // Stage two on its own: the fields of the kind from the rest that
  // json::read_tagged buffered (the server's batch reader calls it).
  static json::Result<MetadataOp> from_tagged(json::TaggedContent&& content);

  // A reader for ops in the form serialize_into writes: it refuses to pass
  // over a member, so a member no field takes, at any depth, ends its read.
  class WrittenFormReader : public json::TextReader {
   public:
    explicit WrittenFormReader(std::string_view text, json::Options options = {})
        : json::TextReader(text, as_general_path_reads(options)) {}
    json::Status skip() { return std::unexpected(data_error("member not read")); }

   private:
    // The general path reads fields from a parsed value, where `-0` is the
    // float -0.0 that an integer field refuses: refused here too.
    static json::Options as_general_path_reads(json::Options options) {
      options.negative_zero_is_float = true;
      return options;
    }
  };
  // The next value of `reader` read straight into `out`, without the general
  // path's buffering, when it is an object whose first member is the tag and
  // whose others are all fields of its kind. Any other form and any fault
  // answer false with the reader spent: the caller reads the text again
  // through the general path, which then words and places the fault.
  static bool read_written_form(WrittenFormReader& reader, MetadataOp& out);

  MetadataOpQueueMeta queue_meta() const;

  friend bool operator==(const MetadataOp&, const MetadataOp&) = default;
};

}  // namespace ombrel
