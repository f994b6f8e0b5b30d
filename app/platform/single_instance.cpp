#include "app/platform/single_instance.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace ombrel::app::platform {

namespace {

sockaddr_un abstract_address(const std::string& name, socklen_t& length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Abstract namespace: a leading NUL, no file to clean up after a crash.
  std::size_t n = std::min(name.size(), sizeof(address.sun_path) - 1);
  std::memcpy(address.sun_path + 1, name.data(), n);
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  return address;
}

bool tell_running_instance(const std::string& name) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  socklen_t length = 0;
  sockaddr_un address = abstract_address(name, length);
  bool told = connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && write(fd, "show\n", 5) == 5;
  close(fd);
  return told;
}

}  // namespace

SingleInstance::SingleInstance(const std::filesystem::path& data_dir) {
  name_ = "ombrel-instance-" + std::to_string(std::hash<std::string>{}(data_dir.lexically_normal().string()));
}

SingleInstance::~SingleInstance() {
  if (watch_) g_source_remove(watch_);
  if (listener_ >= 0) close(listener_);
}

SingleInstance::Role SingleInstance::acquire(std::function<void()> on_second_launch) {
  // Two launches at once: whoever binds first is the primary; the other then
  // finds it listening.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (tell_running_instance(name_)) return Role::Secondary;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Role::Primary;  // no socket: run alone rather than not at all
    socklen_t length = 0;
    sockaddr_un address = abstract_address(name_, length);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd, 8) == 0) {
      listener_ = fd;
      on_second_launch_ = std::move(on_second_launch);
      watch_ = g_unix_fd_add(
          fd, G_IO_IN,
          [](gint listener, GIOCondition, gpointer data) -> gboolean {
            auto* self = static_cast<SingleInstance*>(data);
            int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) close(client);  // the launch's arguments are not read
            if (self->on_second_launch_) self->on_second_launch_();
            return G_SOURCE_CONTINUE;
          },
          this);
      return Role::Primary;
    }
    close(fd);
    g_usleep(50 * 1000);
  }
  return Role::Primary;
}

}  // namespace ombrel::app::platform
