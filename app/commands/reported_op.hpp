// The metadata changes a command body reports for synchronisation: whole
// records read back after the write, never partial changes.
//
// These are the kinds that the push helpers build; the sync layer's
// operation record, with its JSON form and its queue row, takes their place
// once it exists, under the same kind names.
//
// Thread safety: plain values.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/records/object_model.hpp"

namespace ombrel::app {

struct UpsertObjectOp {
  Object object;
  friend bool operator==(const UpsertObjectOp&, const UpsertObjectOp&) = default;
};
struct UpsertPropertyDefinitionOp {
  PropertyDefinition definition;
  friend bool operator==(const UpsertPropertyDefinitionOp&, const UpsertPropertyDefinitionOp&) = default;
};
struct SetPropertyValuesOp {
  std::string object_id;
  std::vector<PropertyValue> values;
  std::vector<RelationValue> relations;
  friend bool operator==(const SetPropertyValuesOp&, const SetPropertyValuesOp&) = default;
};
struct SetTreePlacementOp {
  TreeEntry entry;
  friend bool operator==(const SetTreePlacementOp&, const SetTreePlacementOp&) = default;
};
struct SetObjectTagsOp {
  std::string object_id;
  std::vector<std::string> tag_ids;
  friend bool operator==(const SetObjectTagsOp&, const SetObjectTagsOp&) = default;
};
struct SetObjectReferencesOp {
  std::string source_object_id;
  std::vector<std::string> target_object_ids;
  friend bool operator==(const SetObjectReferencesOp&, const SetObjectReferencesOp&) = default;
};

using ReportedOp = std::variant<UpsertObjectOp, UpsertPropertyDefinitionOp, SetPropertyValuesOp, SetTreePlacementOp,
                                SetObjectTagsOp, SetObjectReferencesOp>;

// The snake_case kind: "upsert_object", "set_tree_placement", ...
std::string_view kind_of(const ReportedOp& op);
// The id of the entity the operation is about.
std::string_view entity_id_of(const ReportedOp& op);

}  // namespace ombrel::app
