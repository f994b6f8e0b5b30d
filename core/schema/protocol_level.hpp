// The synchronisation protocol level a workspace demands of its clients,
// read from the migrations and content passes its database records: once a
// change that an earlier client would damage is recorded, that client is
// turned away.
//
// Thread safety: reads on its caller's connection.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/base/error.hpp"
#include "core/db/db.hpp"

namespace ombrel {

// Whether `schema_migrations` exists and records the version.
Result<bool> schema_migration_applied(db::Connection& conn, std::int64_t version);

// Whether `content_migrations` exists and records the pass.
Result<bool> content_pass_applied(db::Connection& conn, std::string_view name);

// 12, 11, 10, 9, 8, 7, 6 or 5 for the highest of the migrations 54, 53, 52,
// 51, 50, 48, 46, 44 recorded; otherwise 4, 3 or 2 for the content passes
// "toggle_to_heading_v1", "wikilink_to_reference_v1", "model_refacto_v2";
// else 1.
Result<std::int64_t> required_protocol_level(db::Connection& conn);

}  // namespace ombrel
