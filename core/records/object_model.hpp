// The records of the object model: objects, object types, property
// definitions with their values and relations, tags, tree entries, the older
// folders and whiteboards, type views and trash entries.
//
// They are plain aggregates: fields in the order of their JSON form (keys of
// the object form, elements of the positional form), copied field by field.
// Each struct is followed by its field table (`describe`), from which the
// JSON layer derives the writer and both readers (json/record.hpp): defaults
// of trailing fields are declared there. The change log's records are in
// core/records/journal.hpp, members and access roles in
// core/records/access.hpp, the project-management records in
// core/records/pm.hpp.
//
// Thread safety: plain values, no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"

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
// clang-format off
constexpr auto describe(std::type_identity<Object>) {
  using json::field;
  return json::record("Object",
                      field("id", &Object::id),
                      field("object_type_id", &Object::object_type_id),
                      field("name", &Object::name),
                      field("icon", &Object::icon),
                      field("is_template", &Object::is_template),
                      field("template_target_type_id", &Object::template_target_type_id),
                      field("created_at", &Object::created_at),
                      field("updated_at", &Object::updated_at),
                      field("created_by", &Object::created_by),
                      field("updated_by", &Object::updated_by).with_default());
}
// clang-format on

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
// clang-format off
constexpr auto describe(std::type_identity<ObjectType>) {
  using json::field;
  return json::record("ObjectType",
                      field("id", &ObjectType::id),
                      field("name", &ObjectType::name),
                      field("plural_name", &ObjectType::plural_name),
                      field("icon", &ObjectType::icon),
                      field("color", &ObjectType::color),
                      field("is_built_in", &ObjectType::is_built_in),
                      field("position", &ObjectType::position),
                      field("created_at", &ObjectType::created_at),
                      field("updated_at", &ObjectType::updated_at),
                      field("created_by", &ObjectType::created_by),
                      field("description", &ObjectType::description).with_default());
}
// clang-format on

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

  // A generic JSON object of every field, members sorted by key (the JSON
  // export of an object type assembles its document from these).
  json::Value to_json_value() const;

  friend bool operator==(const PropertyDefinition&, const PropertyDefinition&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<PropertyDefinition>) {
  using json::field;
  return json::record("PropertyDefinition",
                      field("id", &PropertyDefinition::id),
                      field("object_type_id", &PropertyDefinition::object_type_id),
                      field("owner_object_id", &PropertyDefinition::owner_object_id),
                      field("name", &PropertyDefinition::name),
                      field("value_kind", &PropertyDefinition::value_kind),
                      field("container_kind", &PropertyDefinition::container_kind),
                      field("is_required", &PropertyDefinition::is_required),
                      field("is_shown_in_header", &PropertyDefinition::is_shown_in_header),
                      field("default_value", &PropertyDefinition::default_value),
                      field("select_options", &PropertyDefinition::select_options),
                      field("allowed_object_type_ids", &PropertyDefinition::allowed_object_type_ids),
                      field("position", &PropertyDefinition::position));
}
// clang-format on

// The value of one property on one object; `value` is a JSON document.
struct PropertyValue {
  std::string object_id{};
  std::string property_definition_id{};
  std::string value{};

  // Reads one element of a parsed list (a metadata operation's payload); the
  // value is spent.
  static json::Result<PropertyValue> deserialize_content(json::Value&& value);

  friend bool operator==(const PropertyValue&, const PropertyValue&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<PropertyValue>) {
  using json::field;
  return json::record("PropertyValue",
                      field("object_id", &PropertyValue::object_id),
                      field("property_definition_id", &PropertyValue::property_definition_id),
                      field("value", &PropertyValue::value));
}
// clang-format on

// One target of a relation property of an object.
struct RelationValue {
  std::string object_id{};
  std::string property_definition_id{};
  std::string target_object_id{};
  std::int64_t position = 0;

  // Reads one element of a parsed list (a metadata operation's payload); the
  // value is spent.
  static json::Result<RelationValue> deserialize_content(json::Value&& value);

  friend bool operator==(const RelationValue&, const RelationValue&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<RelationValue>) {
  using json::field;
  return json::record("RelationValue",
                      field("object_id", &RelationValue::object_id),
                      field("property_definition_id", &RelationValue::property_definition_id),
                      field("target_object_id", &RelationValue::target_object_id),
                      field("position", &RelationValue::position));
}
// clang-format on

struct Tag {
  std::string id{};
  std::string name{};
  std::string color{};

  friend bool operator==(const Tag&, const Tag&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<Tag>) {
  using json::field;
  return json::record("Tag",
                      field("id", &Tag::id),
                      field("name", &Tag::name),
                      field("color", &Tag::color));
}
// clang-format on

// The place of one entity in the sidebar tree; `id` is the placed entity's.
struct TreeEntry {
  std::string id{};
  std::string entry_kind{};
  std::optional<std::string> parent_entry_id{};
  std::int64_t position = 0;

  friend bool operator==(const TreeEntry&, const TreeEntry&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<TreeEntry>) {
  using json::field;
  return json::record("TreeEntry",
                      field("id", &TreeEntry::id),
                      field("entry_kind", &TreeEntry::entry_kind),
                      field("parent_entry_id", &TreeEntry::parent_entry_id),
                      field("position", &TreeEntry::position));
}
// clang-format on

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

template <class Kind>
constexpr auto folder_like_record(std::string_view name) {
  using json::field;
  using R = FolderLike<Kind>;
  return json::record(name, field("id", &R::id), field("name", &R::name), field("icon", &R::icon),
                      field("created_at", &R::created_at), field("updated_at", &R::updated_at),
                      field("created_by", &R::created_by));
}
constexpr auto describe(std::type_identity<Folder>) { return folder_like_record<FolderKind>("Folder"); }
constexpr auto describe(std::type_identity<Whiteboard>) {
  return folder_like_record<WhiteboardKind>("Whiteboard");
}

// A saved view of the objects of a type; `config` is a JSON document.
struct ObjectTypeView {
  std::string id{};
  std::string object_type_id{};
  std::string name{};
  std::string view_kind{};
  std::string config{};
  std::int64_t position = 0;

  // A generic JSON object of every field, members sorted by key (the JSON
  // export of an object type assembles its document from these).
  json::Value to_json_value() const;

  friend bool operator==(const ObjectTypeView&, const ObjectTypeView&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<ObjectTypeView>) {
  using json::field;
  return json::record("ObjectTypeView",
                      field("id", &ObjectTypeView::id),
                      field("object_type_id", &ObjectTypeView::object_type_id),
                      field("name", &ObjectTypeView::name),
                      field("view_kind", &ObjectTypeView::view_kind),
                      field("config", &ObjectTypeView::config),
                      field("position", &ObjectTypeView::position));
}
// clang-format on

// One entry of the trash; `snapshot` is the stored snapshot text
// (core/records/trash_snapshot.hpp reads it).
struct TrashEntry {
  std::string id{};
  std::string original_entry_id{};
  std::string snapshot{};
  std::int64_t deleted_at = 0;
  std::optional<std::string> deleted_by{};

  friend bool operator==(const TrashEntry&, const TrashEntry&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<TrashEntry>) {
  using json::field;
  return json::record("TrashEntry",
                      field("id", &TrashEntry::id),
                      field("original_entry_id", &TrashEntry::original_entry_id),
                      field("snapshot", &TrashEntry::snapshot),
                      field("deleted_at", &TrashEntry::deleted_at),
                      field("deleted_by", &TrashEntry::deleted_by));
}
// clang-format on

// A relation's target as the page shows it.
struct ObjectHit {
  std::string name{};
  std::optional<std::string> icon{};
  std::optional<std::string> object_type_id{};
  bool is_trashed = false;
  friend bool operator==(const ObjectHit&, const ObjectHit&) = default;
};

// clang-format off
constexpr auto describe(std::type_identity<ObjectHit>) {
  using json::field;
  return json::record("ObjectHit",
                      field("name", &ObjectHit::name),
                      field("icon", &ObjectHit::icon),
                      field("object_type_id", &ObjectHit::object_type_id),
                      field("is_trashed", &ObjectHit::is_trashed));
}
// clang-format on

// A relation with its target resolved: a live object, a trashed one (name
// from the trash, no icon, no Type), or absent (removed for good), written
// as null.
struct ResolvedRelation {
  std::string object_id{};
  std::string property_definition_id{};
  std::string target_object_id{};
  std::int64_t position = 0;
  std::optional<ObjectHit> target{};
  friend bool operator==(const ResolvedRelation&, const ResolvedRelation&) = default;
};

// clang-format off
constexpr auto describe(std::type_identity<ResolvedRelation>) {
  using json::field;
  return json::record("ResolvedRelation",
                      field("object_id", &ResolvedRelation::object_id),
                      field("property_definition_id", &ResolvedRelation::property_definition_id),
                      field("target_object_id", &ResolvedRelation::target_object_id),
                      field("position", &ResolvedRelation::position),
                      field("target", &ResolvedRelation::target));
}
// clang-format on

// The columns behind a ResolvedRelation: the relation value with its
// target's name, icon and Type, all absent when no object bears the target
// id (in the trash, or gone).
struct RelationTargetRow {
  std::string object_id;
  std::string property_definition_id;
  std::string target_object_id;
  std::int64_t position = 0;
  std::optional<std::string> target_name;
  std::optional<std::string> target_icon;
  std::optional<std::string> target_object_type_id;
  friend bool operator==(const RelationTargetRow&, const RelationTargetRow&) = default;
};
// clang-format off
constexpr auto describe(std::type_identity<RelationTargetRow>) {
  using json::field;
  using R = RelationTargetRow;
  return json::record("RelationTargetRow",
                      field("object_id", &R::object_id),
                      field("property_definition_id", &R::property_definition_id),
                      field("target_object_id", &R::target_object_id),
                      field("position", &R::position),
                      field("target_name", &R::target_name),
                      field("target_icon", &R::target_icon),
                      field("target_object_type_id", &R::target_object_type_id));
}
// clang-format on

// The stored form of a definition's option and Type lists: a JSON array of
// texts, or nothing for any other text.
std::optional<std::vector<std::string>> text_list_or_absent(std::string_view text);

// Copies of the values whose definition is in `definition_ids`, in list order.
// Instantiating a template carries over the values of the properties it keeps.
std::vector<PropertyValue> values_of_definitions(const std::vector<PropertyValue>& values,
                                                 const std::set<std::string, std::less<>>& definition_ids);
std::vector<RelationValue> values_of_definitions(const std::vector<RelationValue>& relations,
                                                 const std::set<std::string, std::less<>>& definition_ids);

}  // namespace ombrel
