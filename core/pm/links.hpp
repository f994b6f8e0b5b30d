// The writes of workstream links: objects a member attached to a workstream,
// one of them (`is_spec`) the page that describes it. One link per
// (workstream, kind, target): linking again keeps the link's id and takes
// the new flag. Nothing checks that the workstream or the object exists. The reads
// (`list_workstream_links`, `find_workstream_link`) live in
// core/query/pm.hpp.
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <string_view>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/records/pm.hpp"

namespace ombrel {

inline constexpr std::string_view kLinkTargetObject = "object";

// Refuses a kind other than "object"; returns the link as stored.
Result<PmWorkstreamLink> create_workstream_link(db::Connection& conn, std::string_view workstream_id,
                                                std::string_view target_kind, std::string_view target_id,
                                                bool is_spec);
Result<PmWorkstreamLink> set_workstream_link_spec(db::Connection& conn, std::string_view link_id, bool is_spec);
Status delete_workstream_link(db::Connection& conn, std::string_view link_id);
// A whole row; when its triple exists, only the stored flag changes. One of a
// kind other than "object", which the schema refuses, is dropped with a
// line on standard error.
Status upsert_workstream_link_row(db::Connection& conn, const PmWorkstreamLink& link);

}  // namespace ombrel
