// The accesses and invitations revoked on a workspace, kept beside its
// database in `<id>.revocations` (one "access <id>" or "invitation <id>" a
// line, appended and flushed to disk with each revocation). A database put
// back from a backup made before a revocation holds that access or that
// invitation alive again; its opening revokes them again, so that a member
// the owner removed stays removed whatever the order of the rounds after.
//
// Thread safety: the caller holds the workspace's connection; appends to
// one file are whole lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/base/error.hpp"
#include "core/db/db.hpp"

namespace ombrel::server {

enum class Revoked { Access, Invitation };

Status record_revocation(const std::filesystem::path& data_dir, std::string_view workspace_id, Revoked kind,
                         std::string_view id);

// Revokes again, at `now`, what the file lists that the database holds
// alive; the number revoked again (0 without the file).
Result<std::int64_t> revoke_again_what_was_revoked(db::Connection& conn, const std::filesystem::path& data_dir,
                                                   std::string_view workspace_id, std::int64_t now);

}  // namespace ombrel::server
