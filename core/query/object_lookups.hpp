// Lookups of single object-model rows by id, for callers outside the object
// model (type guards, migrations). An id that no row bears gives no value,
// never an error.
//
// Thread safety: reads on its caller's connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/db/db.hpp"
#include "core/base/error.hpp"
#include "core/records/builtin_types.hpp"
#include "core/records/object_model.hpp"

namespace ombrel {

Result<std::optional<std::string>> object_type_id_of(db::Connection& conn, std::string_view object_id);
Result<std::optional<Object>> find_object(db::Connection& conn, std::string_view object_id);
Result<std::optional<PropertyDefinition>> find_property_definition(db::Connection& conn,
                                                                   std::string_view definition_id);

// The three lookups on `conn`, as the built-in type guards take them; the
// connection must outlive the result.
ObjectModelLookup object_model_lookup(db::Connection& conn);

}  // namespace ombrel
