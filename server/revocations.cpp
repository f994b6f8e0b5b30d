#include "server/revocations.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "core/db/rows.hpp"

namespace ombrel::server {

namespace {

std::filesystem::path revocations_file(const std::filesystem::path& data_dir, std::string_view workspace_id) {
  return data_dir / (std::string(workspace_id) + ".revocations");
}

constexpr std::string_view kAccess = "access ";
constexpr std::string_view kInvitation = "invitation ";

}  // namespace

Status record_revocation(const std::filesystem::path& data_dir, std::string_view workspace_id, Revoked kind,
                         std::string_view id) {
  const std::string line = std::string(kind == Revoked::Access ? kAccess : kInvitation) + std::string(id) + "\n";
  const int fd = ::open(revocations_file(data_dir, workspace_id).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                        0600);
  if (fd < 0) return fail(CoreError::io(IoError::from_errno(errno)));
  // One write of the whole line, then to the disk before the revocation is answered.
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  if (!written) return fail(CoreError::io(IoError::from_errno(error)));
  return {};
}

Result<std::int64_t> revoke_again_what_was_revoked(db::Connection& conn, const std::filesystem::path& data_dir,
                                                   std::string_view workspace_id, std::int64_t now) {
  const auto path = revocations_file(data_dir, workspace_id);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return 0;
  std::ifstream in(path);
  if (!in) return fail(CoreError::io(IoError{0, "lecture de " + path.filename().string() + " impossible"}));
  auto scope = db::TransactionScope::begin(conn);
  if (!scope) return fail(scope.error());
  std::int64_t again = 0;
  for (std::string line; std::getline(in, line);) {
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
    again += *revoked;
  }
  if (auto committed = scope->commit(); !committed) return fail(committed.error());
  return again;
}

}  // namespace ombrel::server
