// The records of the object model and of the change log: objects, object
// types, property definitions with their values and relations, tags, tree
// entries, the older folders and whiteboards, type views, trash entries,
// members, access roles, object events and the events cursor.
//
// They are plain aggregates: fields in the order of their JSON form (keys of
// the object form, elements of the positional form), copied field by field.
// Their JSON codecs live in core/record_codecs.hpp; the project-management
// records are in core/pm_types.hpp.
//
// Thread safety: plain values, no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel {

// One object of the workspace (a page, a task, a whiteboard or an object of a
// user type). Stored in `objects`.
struct Object {
  std::string id{};
  std::string object_type_id{};
  std::string name{};
  std::optional<std::string> icon{};
  bool is_template = false;
  std::optional<std::string> template_target_type_id{};
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::string> created_by{};
  std::optional<std::string> updated_by{};  // absent when not given on reading

  friend bool operator==(const Object&, const Object&) = default;
};

// A type of objects. Stored in `object_types`.
struct ObjectType {
  std::string id{};
  std::string name{};
  std::string plural_name{};
  std::optional<std::string> icon{};
  std::optional<std::string> color{};
  bool is_built_in = false;
  std::int64_t position = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::string> created_by{};
  std::optional<std::string> description{};  // absent when not given on reading

  friend bool operator==(const ObjectType&, const ObjectType&) = default;
};

// A property of a type (`object_type_id`) or of one object (`owner_object_id`).
// Stored in `property_definitions`; the schema, not the record, keeps exactly
// one of the two owners present.
struct PropertyDefinition {
  std::string id{};
  std::optional<std::string> object_type_id{};
  std::optional<std::string> owner_object_id{};
  std::string name{};
  std::string value_kind{};
  std::string container_kind{};
  bool is_required = false;
  bool is_shown_in_header = false;
  std::optional<std::string> default_value{};  // a JSON document
  std::optional<std::vector<std::string>> select_options{};
  std::optional<std::vector<std::string>> allowed_object_type_ids{};
  std::int64_t position = 0;

  friend bool operator==(const PropertyDefinition&, const PropertyDefinition&) = default;
};

// The value of one property on one object; `value` is a JSON document.
struct PropertyValue {
  std::string object_id{};
  std::string property_definition_id{};
  std::string value{};

  friend bool operator==(const PropertyValue&, const PropertyValue&) = default;
};

// One target of a relation property of an object.
struct RelationValue {
  std::string object_id{};
  std::string property_definition_id{};
  std::string target_object_id{};
  std::int64_t position = 0;

  friend bool operator==(const RelationValue&, const RelationValue&) = default;
};

struct Tag {
  std::string id{};
  std::string name{};
  std::string color{};

  friend bool operator==(const Tag&, const Tag&) = default;
};

// The place of one entity in the sidebar tree; `id` is the placed entity's.
struct TreeEntry {
  std::string id{};
  std::string entry_kind{};
  std::optional<std::string> parent_entry_id{};
  std::int64_t position = 0;

  friend bool operator==(const TreeEntry&, const TreeEntry&) = default;
};

// A sidebar folder or a whiteboard of the layout before both became objects.
// They still occur in old trash snapshots and in synchronised lists. The two
// have the same fields and share one field table; they stay distinct types
// because reader messages name them apart.
template <class Kind>
struct FolderLike {
  std::string id{};
  std::string name{};
  std::optional<std::string> icon{};
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::string> created_by{};

  friend bool operator==(const FolderLike&, const FolderLike&) = default;
};
using Folder = FolderLike<struct FolderKind>;
using Whiteboard = FolderLike<struct WhiteboardKind>;

// A saved view of the objects of a type; `config` is a JSON document.
struct ObjectTypeView {
  std::string id{};
  std::string object_type_id{};
  std::string name{};
  std::string view_kind{};
  std::string config{};
  std::int64_t position = 0;

  friend bool operator==(const ObjectTypeView&, const ObjectTypeView&) = default;
};

// One entry of the trash; `snapshot` is the stored snapshot text
// (core/trash_snapshot.hpp reads it).
struct TrashEntry {
  std::string id{};
  std::string original_entry_id{};
  std::string snapshot{};
  std::int64_t deleted_at = 0;
  std::optional<std::string> deleted_by{};

  friend bool operator==(const TrashEntry&, const TrashEntry&) = default;
};

// A member of a workspace. `role` is the member list's text, "owner" or
// "member"; access roles are `MemberRole`.
struct Member {
  std::string username{};
  std::string display_name{};
  std::string email{};
  std::string role{};
  std::optional<std::string> profile_id{};  // absent when not given on reading

  friend bool operator==(const Member&, const Member&) = default;
};

// The access role of a token, an invitation or a connected peer, from the most
// rights to the fewest; the order is the one role filters compare.
enum class MemberRole { Owner, Admin, Editor, Viewer };

// "owner", "admin", "editor", "viewer".
std::string_view member_role_name(MemberRole role);
std::optional<MemberRole> member_role_from_name(std::string_view name);

// One change of one object in its append-only change log.
struct ObjectEvent {
  std::string id{};
  std::string object_id{};
  std::string event_kind{};
  std::optional<std::string> property_definition_id{};
  std::optional<std::string> property_name{};
  std::optional<std::string> element_id{};
  std::optional<std::string> previous_value{};  // a JSON document
  std::optional<std::string> next_value{};      // a JSON document
  std::int64_t changed_at_ms = 0;
  std::int64_t ordinal = 0;
  std::optional<std::string> changed_by{};
  bool is_baseline = false;
  std::optional<std::string> caused_by{};

  friend bool operator==(const ObjectEvent&, const ObjectEvent&) = default;
};

// How far a peer has pulled a workspace's event stream.
struct EventsCursor {
  std::int64_t revision = 0;
  std::optional<std::string> event_id{};

  friend bool operator==(const EventsCursor&, const EventsCursor&) = default;
};

// The kind of a content-cache target: a single value, written "object".
enum class ContentTargetKind { Object };
std::string_view content_target_kind_name(ContentTargetKind kind);

// Copies of the values whose definition is in `definition_ids`, in list order.
// Instantiating a template carries over the values of the properties it keeps.
std::vector<PropertyValue> values_of_definitions(const std::vector<PropertyValue>& values,
                                                 const std::set<std::string, std::less<>>& definition_ids);
std::vector<RelationValue> values_of_definitions(const std::vector<RelationValue>& relations,
                                                 const std::set<std::string, std::less<>>& definition_ids);

}  // namespace ombrel
