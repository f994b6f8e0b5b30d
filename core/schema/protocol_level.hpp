// The synchronisation protocol level a workspace demands of its clients,
// read from the migrations and content passes its database records: once a
// change that an earlier client would damage is recorded, that client is
// turned away.
//
// Thread safety: reads on its caller's connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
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

// The level a header value or query parameter states: an unsigned 32-bit
// decimal number, Unicode white space around it and a leading "+" allowed;
// no text, or anything else, gives `fallback`.
std::uint32_t parse_protocol_header(std::optional<std::string_view> text, std::uint32_t fallback);

// The system clock in whole seconds since the Unix epoch, rounded down; 0 for
// a clock set before the epoch.
std::int64_t now_unix_seconds();
// The same reading of a given instant.
std::int64_t unix_seconds_at(std::chrono::system_clock::time_point instant);

}  // namespace ombrel
