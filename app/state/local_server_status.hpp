// LocalServerStatus: whether the program's own workspace server is serving.
// The setup hook manages it when it starts the server; the server's hooks
// move it from starting to listening, or to down with the reason (a taken
// port, an unwritable data folder). The page asks for it to tell the user
// that local pages cannot reach their documents.
//
// Thread safety: any thread; every access takes the internal lock.
#pragma once

#include <mutex>
#include <string>

namespace ombrel::app {

class LocalServerStatus {
 public:
  enum class State { Starting, Listening, Down };
  struct Reading {
    State state = State::Starting;
    std::string error;  // the reason, when down
  };

  void set_listening() {
    std::lock_guard lock(mutex_);
    reading_ = {State::Listening, {}};
  }
  void set_down(std::string error) {
    std::lock_guard lock(mutex_);
    reading_ = {State::Down, std::move(error)};
  }
  Reading read() const {
    std::lock_guard lock(mutex_);
    return reading_;
  }

 private:
  mutable std::mutex mutex_;
  Reading reading_;
};

}  // namespace ombrel::app
