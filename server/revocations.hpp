// The accesses and invitations revoked on a workspace, kept beside its
// database in `<id>.revocations` (one "access <id>" or "invitation <id>" a
// line, appended and flushed to disk with each revocation). A database put
// back from a backup made before a revocation holds that access or that
// invitation alive again; its opening revokes them again, so that a member
// the owner removed stays removed whatever the order of the rounds after.
// Role changes are kept the same way ("role <id> <role>"): a member lowered
// to reader after the backup does not get his writing back from it (a role
// raised since is not given again: that is the owner's to do).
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

Status record_role_change(const std::filesystem::path& data_dir, std::string_view workspace_id,
                          std::string_view access_id, std::string_view role);

struct Restored {
  std::int64_t revoked = 0;  // accesses and invitations revoked again
  std::int64_t roles = 0;    // accesses lowered again to their last role
};

// Revokes again, at `now`, what the file lists that the database holds
// alive, and lowers each access that holds more rights than the last role
// the file lists for it (nothing without the file).
Result<Restored> revoke_again_what_was_revoked(db::Connection& conn, const std::filesystem::path& data_dir,
                                               std::string_view workspace_id, std::int64_t now);

}  // namespace ombrel::server
