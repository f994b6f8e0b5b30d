#include "server/revocations.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/db/rows.hpp"
#include "core/records/access.hpp"
#include "core/schema/metadata_revision.hpp"

namespace ombrel::server {

namespace {

std::filesystem::path revocations_file(const std::filesystem::path& data_dir, std::string_view workspace_id) {
  return data_dir / (std::string(workspace_id) + ".revocations");
}

constexpr std::string_view kAccess = "access ";
constexpr std::string_view kInvitation = "invitation ";
constexpr std::string_view kRole = "role ";

Status append_line(const std::filesystem::path& data_dir, std::string_view workspace_id, std::string line) {
  const int fd = ::open(revocations_file(data_dir, workspace_id).c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC,
                        0600);
  if (fd < 0) return fail(CoreError::io(IoError::from_errno(errno)));
  // A line cut short by a crash ends the file without its newline: the new
  // line starts on a line of its own rather than be read as part of it.
  struct stat st {};
  char last = '\n';
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
    line.insert(line.begin(), '\n');
  // One write of the whole line, then to the disk before the revocation is answered.
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  if (!written) return fail(CoreError::io(IoError::from_errno(error)));
  return {};
}

}  // namespace

Status record_revocation(const std::filesystem::path& data_dir, std::string_view workspace_id, Revoked kind,
                         std::string_view id) {
  return append_line(data_dir, workspace_id,
                     std::string(kind == Revoked::Access ? kAccess : kInvitation) + std::string(id) + "\n");
}

Status record_role_change(const std::filesystem::path& data_dir, std::string_view workspace_id,
                          std::string_view access_id, std::string_view role) {
  return append_line(data_dir, workspace_id, std::string(kRole) + std::string(access_id) + " " + std::string(role) + "\n");
}

Result<Restored> revoke_again_what_was_revoked(db::Connection& conn, const std::filesystem::path& data_dir,
                                               std::string_view workspace_id, std::int64_t now) {
  const auto path = revocations_file(data_dir, workspace_id);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return Restored{};
  std::ifstream in(path);
  if (!in) return fail(CoreError::io(IoError{0, "lecture de " + path.filename().string() + " impossible"}));
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  Restored restored;
  // Each access's last role, in the order the file lists them.
  std::vector<std::pair<std::string, std::string>> roles;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(kRole)) {
      const auto blank = line.find(' ', kRole.size());
      if (blank == std::string::npos) continue;
      std::string id = line.substr(kRole.size(), blank - kRole.size());
      std::string role = line.substr(blank + 1);
      std::erase_if(roles, [&](const auto& kept) { return kept.first == id; });
      roles.emplace_back(std::move(id), std::move(role));
      continue;
    }
    // A line cut short by a crash names no whole id: it matches none.
    const bool access = line.starts_with(kAccess);
    if (!access && !line.starts_with(kInvitation)) continue;
    const std::string id = line.substr((access ? kAccess : kInvitation).size());
    auto revoked = db::execute(conn,
                               access ? "UPDATE access_tokens SET revoked_at = ?2 WHERE id = ?1 AND revoked_at IS NULL "
                                        "AND role <> 'owner'"
                                      : "UPDATE invitations SET revoked_at = ?2 WHERE id = ?1 AND revoked_at IS NULL",
                               {id, now});
    if (!revoked) return fail(revoked.error());
    restored.revoked += *revoked;
  }
  for (const auto& [id, role] : roles) {
    // A line cut short names no role; the owner's role is never taken or given.
    const auto parsed = member_role_from_name(role);
    if (!parsed || *parsed == MemberRole::Owner) continue;
    // Only a role with more rights than the last one given is lowered: a
    // role raised since the backup is the owner's to give again.
    auto changed = db::execute(conn,
                               "UPDATE access_tokens SET role = ?2 WHERE id = ?1 AND "
                               "(CASE role WHEN 'admin' THEN 1 WHEN 'editor' THEN 2 WHEN 'viewer' THEN 3 END) < ?3",
                               {id, member_role_name(*parsed), static_cast<std::int64_t>(*parsed)});
    if (!changed) return fail(changed.error());
    restored.roles += *changed;
  }
  // Without the bump the members' next pulls would be answered "unchanged"
  // and keep the role the backup held.
  if (restored.roles > 0)
    if (auto bumped = bump_metadata_revision(conn); !bumped) return fail(bumped.error());
  if (auto committed = scope->commit(); !committed) return fail(committed.error());
  return restored;
}

}  // namespace ombrel::server
