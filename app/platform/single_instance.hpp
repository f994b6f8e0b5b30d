// SingleInstance: one running program per data directory and user.
//
// The first launch holds a lock file and listens on a Unix socket, both in a
// folder only the user can enter: $XDG_RUNTIME_DIR when it is a 0700 folder
// of the user's, else "run" in the data directory, made 0700. A later launch
// finds the lock taken, tells the running program to show its window and
// ends. Its arguments are not sent. Either side obeys only a peer of the
// same user (SO_PEERCRED).
//
// Thread safety: main thread only; `on_second_launch` runs on the main loop.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace ombrel::app::platform {

class SingleInstance {
 public:
  enum class Role { Primary, Secondary };

  explicit SingleInstance(const std::filesystem::path& data_dir);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Primary: this process now holds the instance and `on_second_launch` is
  // called for each later launch. Secondary: the running instance was told.
  Role acquire(std::function<void()> on_second_launch);

  // Gives the instance up before the process ends (a restart): the lock is
  // let go and the socket removed, so the next launch becomes the primary.
  // Later launches are no longer heard. Idempotent.
  void release();

  // The socket's path once `acquire` has chosen its folder.
  const std::filesystem::path& socket_path() const { return socket_path_; }

 private:
  std::filesystem::path data_dir_;
  std::string name_;
  std::filesystem::path socket_path_;
  int lock_ = -1;
  int listener_ = -1;
  unsigned watch_ = 0;
  std::function<void()> on_second_launch_;
};

// Whether the process at the other end of a connected Unix socket runs as
// this process's user.
bool peer_is_same_user(int socket_fd);

}  // namespace ombrel::app::platform
