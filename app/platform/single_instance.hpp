// SingleInstance: one running program per data directory.
//
// The first launch listens on an abstract Unix socket named after the data
// directory; a later launch finds it, tells the running program to show its
// window and ends. Its arguments are not sent.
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

 private:
  std::string name_;
  int listener_ = -1;
  unsigned watch_ = 0;
  std::function<void()> on_second_launch_;
};

}  // namespace ombrel::app::platform
