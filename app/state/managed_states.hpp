// ManagedStates: the shared objects registered once at start-up and looked up
// by their type (never by key) by the commands that ask for them.
//
// Thread safety: registration and lookup take a short internal lock; the
// returned shared pointer keeps the object alive for the whole call. The
// objects themselves guard their own content (most hold a mutex).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace ombrel::app {

class ManagedStates {
 public:
  // Registers one object per type; a second registration of a type is ignored
  // (the first one stays), so a state lives as long as the application.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mutex_);
    states_.try_emplace(std::type_index(typeid(T)), std::move(state));
  }

  template <class T>
  std::shared_ptr<T> find() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace ombrel::app
