// The list reads of the snapshot building and application (module `sync`):
// which entries are placed, which Types a pull may remove, which local
// changes are still queued, and which objects own local definitions.
//
// Thread safety: reads on its caller's connection.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"

namespace ombrel {

Result<std::vector<std::string>> list_placed_entry_ids(db::Connection& conn);
// User Types only: the built-in ones are never candidates for removal.
Result<std::vector<std::string>> list_user_type_ids(db::Connection& conn);
// (entity kind, entity id) of every queued change, which a pull must not
// overwrite.
Result<std::vector<std::pair<std::string, std::string>>> list_unsent_changes(db::Connection& conn);
// One object id per local definition (an object comes once per definition).
Result<std::vector<std::string>> list_local_definition_owners(db::Connection& conn);

}  // namespace ombrel
