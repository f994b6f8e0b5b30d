// Property definitions: what a property of objects is (name, value kind,
// single or list, required, shown in the header, default value, choices,
// allowed relation Types). A definition belongs to a Type or, as a local
// definition, to one object: never both, never neither (the table's check).
//
// The plain upsert writes every column as given and journals nothing; the
// page's saving of a definition conforms stored values on top of it. Removing
// a definition either erases its values (journaled as erasures) or hands each
// holder a local copy that keeps them (journaled as rekeys).
// The reads of definitions (`find_property_definition`, the listings, next
// positions and usage counts) live in core/query/properties.hpp.
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/journal/events.hpp"
#include "core/query/properties.hpp"
#include "core/records/object_model.hpp"

namespace ombrel {

// A list column's text: NULL when absent, else a compact JSON array of
// strings ("[]" when empty).
std::optional<std::string> definition_list_to_json(const std::optional<std::vector<std::string>>& list);
// The column's list; absent for NULL and any text that is not exactly a
// JSON array of strings.
std::optional<std::vector<std::string>> parse_definition_list(const std::optional<std::string>& text);

Status upsert_property_definition_row(db::Connection& conn, const PropertyDefinition& definition);
// Copies of the found definitions, under new ids, after the target Type's
// last definition; missing ids are skipped.
Result<std::vector<PropertyDefinition>> copy_type_property_definitions(
    db::Connection& conn, std::span<const std::string> definition_ids,
    std::string_view target_object_type_id);
// A local definition becomes a definition of its owner's Type (same id).
Result<PropertyDefinition> promote_definition_to_type(db::Connection& conn, std::string_view definition_id);
// Journals the erasure of its values, then deletes it.
Status delete_property_definition_row(db::Connection& conn, std::string_view definition_id,
                                      const ChangeStamp* stamp);
// "delete" (localize false) or "localize" (each holder keeps its values
// under a local copy).
Status remove_property_definition_with_values(db::Connection& conn, std::string_view definition_id,
                                              bool localize, const ChangeStamp* stamp);
// Gives the object a local copy of the definition holding its value and
// relations; absent when the definition is gone or the object holds nothing.
Result<std::optional<PropertyDefinition>> transfer_object_values_to_definition(db::Connection& conn,
                                                                               std::string_view definition_id,
                                                                               std::string_view object_id,
                                                                               const ChangeStamp* stamp);
Status reorder_property_definition_rows(db::Connection& conn, std::span<const std::string> definition_ids);

}  // namespace ombrel
