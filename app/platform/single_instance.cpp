#include "app/platform/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace ombrel::app::platform {

namespace fs = std::filesystem;

namespace {

bool is_private_folder(const fs::path& folder) {
  struct stat st {};
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 077) == 0;
}

// A folder no other user can enter, or nothing when none can be had.
std::optional<fs::path> private_folder(const fs::path& data_dir) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    if (is_private_folder(runtime)) return fs::path(runtime);
  }
  if (data_dir.empty()) return std::nullopt;
  // The first start comes before the data directory exists.
  std::error_code ec;
  fs::create_directories(data_dir, ec);
  fs::path folder = data_dir / "run";
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return std::nullopt;
  if ((st.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) return std::nullopt;
  return folder;
}

// The socket's address; a path too long for sun_path goes through the
// folder's descriptor in /proc, which the kernel resolves the same way.
struct SocketAddress {
  sockaddr_un address{};
  socklen_t length = 0;
  int folder_fd = -1;
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;
  explicit SocketAddress(const fs::path& path) {
    address.sun_family = AF_UNIX;
    std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path)) {
      folder_fd = open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      text = "/proc/self/fd/" + std::to_string(folder_fd) + "/" + path.filename().string();
    }
    std::size_t n = std::min(text.size(), sizeof(address.sun_path) - 1);
    std::memcpy(address.sun_path, text.data(), n);
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n + 1);
  }
  ~SocketAddress() {
    if (folder_fd >= 0) close(folder_fd);
  }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
};

bool tell_running_instance(const fs::path& socket_path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  SocketAddress address(socket_path);
  // A primary that closes the connection first must not end this process
  // through SIGPIPE: the send fails and the caller tries again.
  bool told = connect(fd, address.get(), address.length) == 0 && peer_is_same_user(fd) &&
              send(fd, "show\n", 5, MSG_NOSIGNAL) == 5;
  close(fd);
  return told;
}

std::string hex(std::size_t value) {
  char buffer[2 * sizeof value + 1];
  std::snprintf(buffer, sizeof buffer, "%0*zx", static_cast<int>(2 * sizeof value), value);
  return buffer;
}

}  // namespace

bool peer_is_same_user(int socket_fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
    return false;
  return credentials.uid == geteuid();
}

SingleInstance::SingleInstance(const fs::path& data_dir) : data_dir_(data_dir.lexically_normal()) {
  name_ = "ombrel-instance-" + hex(std::hash<std::string>{}(data_dir_.string()));
}

SingleInstance::~SingleInstance() { release(); }

void SingleInstance::release() {
  if (watch_) g_source_remove(watch_);
  watch_ = 0;
  if (listener_ >= 0) {
    close(listener_);
    unlink(socket_path_.c_str());
  }
  listener_ = -1;
  if (lock_ >= 0) close(lock_);
  lock_ = -1;
}

SingleInstance::Role SingleInstance::acquire(std::function<void()> on_second_launch) {
  auto folder = private_folder(data_dir_);
  if (!folder) {
    std::fprintf(stderr, "[ombrel] aucun dossier privé pour l'instance unique : lancement sans verrou\n");
    return Role::Primary;  // run alone rather than not at all
  }
  socket_path_ = *folder / (name_ + ".sock");
  const fs::path lock_path = *folder / (name_ + ".lock");
  // The lock decides who is the primary and ends with its process; the
  // primary may still be between its lock and its listen when a second
  // launch looks, hence the few tries.
  for (int attempt = 0; attempt < 20; ++attempt) {
    int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) return Role::Primary;
    if (flock(lock, LOCK_EX | LOCK_NB) == 0) {
      lock_ = lock;
      break;
    }
    close(lock);
    if (tell_running_instance(socket_path_)) return Role::Secondary;
    g_usleep(50 * 1000);
  }
  if (lock_ < 0) return Role::Secondary;  // held by a live process that does not answer

  // A socket left by a primary that crashed is ours to replace.
  unlink(socket_path_.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Role::Primary;
  SocketAddress address(socket_path_);
  if (bind(fd, address.get(), address.length) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return Role::Primary;
  }
  listener_ = fd;
  on_second_launch_ = std::move(on_second_launch);
  watch_ = g_unix_fd_add(
      fd, G_IO_IN,
      [](gint listener, GIOCondition, gpointer data) -> gboolean {
        auto* self = static_cast<SingleInstance*>(data);
        int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return G_SOURCE_CONTINUE;
        const bool same_user = peer_is_same_user(client);
        close(client);  // the launch's arguments are not read
        if (!same_user) {
          std::fprintf(stderr, "[ombrel] lancement d'un autre utilisateur ignoré\n");
        } else if (self->on_second_launch_) {
          self->on_second_launch_();
        }
        return G_SOURCE_CONTINUE;
      },
      this);
  return Role::Primary;
}

}  // namespace ombrel::app::platform
