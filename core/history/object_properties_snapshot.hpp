// Taking the properties snapshot of an object for a version: its Type, its
// present state from the live tables, and the display names of the
// definitions, tags and related objects the state mentions (an id whose row
// is gone has no label), as the compact JSON text stored beside the version.
//
// Thread safety: reads on the caller's connection.
#pragma once

#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/db/db.hpp"

namespace ombrel {

// The snapshot text, format 1; an object without row gives a null Type and
// the empty state.
Result<std::string> properties_snapshot_of_object(db::Connection& conn, std::string_view object_id);

}  // namespace ombrel
