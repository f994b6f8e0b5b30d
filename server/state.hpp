// ServerConfig: what the server is started with. ServerState: its one
// shared state; every request, session and job works on its own copy, and
// the copies share every map, list and semaphore (copying costs one
// reference-count increment per handle).
//
// Thread safety: the shared texts and lists never change after start; the
// maps have their own locks (the open-workspaces map an async mutex that is
// never held together with a connection's lock).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/access/presence.hpp"
#include "core/sync/body_limits.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/semaphore.hpp"
#include "server/access/admission.hpp"
#include "server/access/shared_connection.hpp"
#include "server/http/limiter.hpp"
#include "server/http/listener.hpp"

namespace ombrel::server {

namespace sync {
struct SyncRoom;
}

inline constexpr std::uint32_t kServerProtocolLevel = 12;
inline constexpr std::size_t kUploadSlots = 4;

// Whether a workspace of the data folder is served. The desktop program
// serves only the workspaces of its list: a file left in the folder by a
// removal is no longer anyone's to read. Called on the server's threads,
// once per request that opens a workspace: it must answer without waiting.
using ServedWorkspaces = std::function<bool(std::string_view workspace_id)>;

struct ServerConfig {
  std::filesystem::path data_dir;
  std::optional<std::uint64_t> asset_quota_bytes;
  std::vector<std::string> extra_origins;
  std::vector<IpAddress> trusted_proxies;
  std::optional<std::string> host_token;
  std::optional<std::string> create_secret;
  std::optional<std::pair<std::filesystem::path, std::filesystem::path>> tls_files;
  // Connection deadlines, header limit and body budget.
  ServeLimits limits;
  // Unset: every workspace file of the folder.
  ServedWorkspaces served;
  // The desktop program's server: each workspace file it opens is marked as
  // open (core/db/write_ahead_log.hpp), as the program's own opening does;
  // the program's orderly end clears the marks.
  bool mark_opened_files = false;
};

// Live content rooms by "workspace id/node id".
using RoomsMap = runtime::AsyncLocked<std::unordered_map<std::string, std::shared_ptr<sync::SyncRoom>>>;

using OpenWorkspaces = runtime::AsyncLocked<std::unordered_map<std::string, SharedConnection>>;
using SharedPresence = runtime::AsyncLocked<PresenceRegistry>;

struct ServerState {
  std::shared_ptr<OpenWorkspaces> open_workspaces;
  std::shared_ptr<RoomsMap> rooms;
  std::shared_ptr<const std::filesystem::path> data_dir;
  std::shared_ptr<const std::string> host_token;  // null: none
  std::shared_ptr<const std::vector<std::string>> allowed_origins;
  std::shared_ptr<const std::string> create_secret;  // null: none
  std::shared_ptr<RefusedAttempts> refused_attempts;
  std::shared_ptr<const std::vector<IpAddress>> trusted_proxies;
  std::shared_ptr<runtime::AsyncSemaphore> upload_slots;
  std::shared_ptr<OutdatedClientLog> outdated_clients;
  std::shared_ptr<const TokenStore> tokens;
  std::shared_ptr<SharedPresence> presence;  // memory only, never written
  std::optional<std::uint64_t> asset_quota_bytes;
  ServeLimits limits;
  std::shared_ptr<const ServedWorkspaces> served;  // null: every file
  bool mark_opened_files = false;
  // Moves at each access revoked or role changed: the open content
  // connections then read their role again at their next message, not at
  // their next periodic check.
  std::shared_ptr<std::atomic<std::uint64_t>> access_changes;

  // The web-view origins, then the extra origins as given; an empty host
  // token or create secret counts as none.
  static ServerState from_config(const ServerConfig& config, TokenStore tokens = workspace_token_store());

  Admission admission() const;
};

// After an access was revoked or its role changed in a workspace database.
void note_access_change(const ServerState& state);

// Whole seconds since the Unix epoch; 0 when the clock reads earlier.
std::uint64_t unix_time_secs();

}  // namespace ombrel::server
