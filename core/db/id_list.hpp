// Statements over a list of ids of any length: the ids travel as one JSON
// array bound to a single parameter and read back with `json_each`,
//
//   "... WHERE owner_object_id IN (SELECT value FROM json_each(?1))"
//
// so a list never meets SQLite's limit on bound parameters (32,766) and the
// statement text stays one constant, prepared once.
//
// Thread safety: a pure function.
#pragma once

#include <span>
#include <string>

namespace ombrel::db {

// The JSON array text of `ids`, to bind as the list's one parameter.
std::string id_list_param(std::span<const std::string> ids);

}  // namespace ombrel::db
