/*
 * Keeps one process-wide map from workspace id to protocol level, in memory only. Its three
 * functions each take the mutex first and give up quietly when lock_state yields no lock.
 */
#include "app/commands/server_protocol_levels.hpp"

#include <map>
#include <string>

#include "app/state/poisonable_mutex.hpp"

namespace ombrel::app {

namespace {

struct ProtocolLevels {
  PoisonableMutex mutex;
  // The transparent comparator lets find take a string_view directly, without building a
  // std::string.
  std::map<std::string, std::uint32_t, std::less<>> by_workspace;
};

// Built on first use; C++ makes that initialization thread-safe.
ProtocolLevels& levels() {
  static ProtocolLevels instance;
  return instance;
}

}  // namespace

void set_server_protocol_level(std::string_view workspace_id, std::uint32_t level) {
  auto& map = levels();
  auto lock = lock_state(map.mutex);
  if (!lock) return;
  map.by_workspace.insert_or_assign(std::string(workspace_id), level);
}

std::optional<std::uint32_t> server_protocol_level(std::string_view workspace_id) {
  auto& map = levels();
  auto lock = lock_state(map.mutex);
  if (!lock) return std::nullopt;
  auto found = map.by_workspace.find(workspace_id);
  if (found == map.by_workspace.end()) return std::nullopt;
  return found->second;
}

void forget_server_protocol_level(std::string_view workspace_id) {
  auto& map = levels();
  auto lock = lock_state(map.mutex);
  if (!lock) return;
  if (auto found = map.by_workspace.find(workspace_id); found != map.by_workspace.end())
    map.by_workspace.erase(found);
}

}  // namespace ombrel::app
