// LocalServerStatus: whether the program's own workspace server is serving.
// The setup hook manages it when it starts the server; the server's hooks
// move it from starting to listening, or to down with the reason (a taken
// port, an unwritable data folder). The page asks for it to tell the user
// that local pages cannot reach their documents.
//
// Beside it, the listener on every address that shares this machine on the
// network: off, opening once the switch turned on, listening, or down with
// the reason (another socket holds the port on an address of this machine)
// while only the loopback listener serves. The switch's side says what is
// wanted; a report of the server for another value than the last wanted is
// an old one and changes nothing.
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
  // Nothing listens any more, on the network neither.
  void set_down(std::string error) {
    std::lock_guard lock(mutex_);
    if (network_wanted_) network_ = {Network::Down, error};
    else network_ = {};
    reading_ = {State::Down, std::move(error)};
  }
  Reading read() const {
    std::lock_guard lock(mutex_);
    return reading_;
  }

  enum class Network { Off, Opening, Listening, Down };
  struct NetworkReading {
    Network state = Network::Off;
    std::string error;  // the reason, when down
  };

  void set_network_wanted(bool wanted) {
    std::lock_guard lock(mutex_);
    network_wanted_ = wanted;
    network_ = {wanted ? Network::Opening : Network::Off, {}};
  }
  void set_network(bool wanted, bool on_network, std::string refusal) {
    std::lock_guard lock(mutex_);
    if (wanted != network_wanted_) return;
    if (on_network)
      network_ = {Network::Listening, {}};
    else
      network_ = {wanted ? Network::Down : Network::Off, wanted ? std::move(refusal) : std::string()};
  }
  NetworkReading read_network() const {
    std::lock_guard lock(mutex_);
    return network_;
  }

 private:
  mutable std::mutex mutex_;
  Reading reading_;
  bool network_wanted_ = false;
  NetworkReading network_;
};

}  // namespace ombrel::app
