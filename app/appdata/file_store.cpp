/*
 * Writes, reads and renames small files through POSIX calls, so that a failed write leaves the
 * target as it was. A write goes through a temporary file, fsync and rename, in that order, and a
 * failure after the open removes the temporary. Error codes become text in one helper, except in
 * the rename without replacing, which returns the raw errno for its caller to branch on.
 */
#include "app/appdata/file_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/base/error.hpp"

namespace ombrel::app {

namespace {
std::string os_text(int code) { return IoError::from_errno(code).text(); }
}  // namespace

std::expected<void, std::string> ensure_directory(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(os_text(ec.value()));
  return {};
}

int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL is how the kernel refuses the flag on such a file system; other errors, EEXIST
  // included, are final.
  if (errno != EINVAL) return errno;
  // A file system without the no-replace rename: a hard link never
  // replaces either; without links, look first.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  std::error_code ec;
  // A failed look counts as taken, since the rename below would replace.
  if (std::filesystem::exists(to, ec) || ec) return EEXIST;
  std::filesystem::rename(from, to, ec);
  return ec ? ec.value() : 0;
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view contents) {
  std::filesystem::path tmp = path;
  // Beside the target, since rename works only within one file system; the pid separates
  // processes.
  tmp += ".tmp-" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(os_text(errno));
  auto fail_with = [&](int code) -> std::expected<void, std::string> {
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(os_text(code));
  };
  std::size_t written = 0;
  while (written < contents.size()) {
    ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_with(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail_with(errno);
  // Not fail_with here: close has already given up the descriptor, and a second close could hit
  // another one.
  if (::close(fd) != 0) {
    int code = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(os_text(code));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int code = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(os_text(code));
  }
  // Make the rename itself durable.
  int dir = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new contents are already in place, so a directory that cannot be opened is not an error.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

}  // namespace ombrel::app
