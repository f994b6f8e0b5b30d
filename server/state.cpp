/*
 * Turns the start-up configuration into the state that requests share, and supplies its clock and
 * access-change counter. from_config allocates the shared objects once; later copies of the state
 * point at the same ones, so a count moved through one copy shows in the others.
 */
#include "server/state.hpp"

#include <chrono>

#include "server/http/layers.hpp"

namespace ombrel::server {

namespace {
std::shared_ptr<const std::string> none_when_empty(const std::optional<std::string>& text) {
  if (!text || text->empty()) return nullptr;
  return std::make_shared<const std::string>(*text);
}
}  // namespace

std::uint64_t unix_time_secs() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // Cast unchecked, a negative count would wrap: -1 would become 2^64 - 1.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

ServerState ServerState::from_config(const ServerConfig& config, TokenStore tokens) {
  ServerState s;
  auto origins = web_view_origins();
  origins.insert(origins.end(), config.extra_origins.begin(), config.extra_origins.end());
  s.open_workspaces = std::make_shared<OpenWorkspaces>();
  s.rooms = std::make_shared<RoomsMap>();
  s.data_dir = std::make_shared<const std::filesystem::path>(config.data_dir);
  s.host_token = none_when_empty(config.host_token);
  s.allowed_origins = std::make_shared<const std::vector<std::string>>(std::move(origins));
  s.create_secret = none_when_empty(config.create_secret);
  s.refused_attempts = std::make_shared<RefusedAttempts>();
  s.trusted_proxies = std::make_shared<const std::vector<IpAddress>>(config.trusted_proxies);
  s.upload_slots = std::make_shared<runtime::AsyncSemaphore>(kUploadSlots);
  s.outdated_clients = std::make_shared<OutdatedClientLog>();
  s.tokens = std::make_shared<const TokenStore>(std::move(tokens));
  s.presence = std::make_shared<SharedPresence>();
  s.asset_quota_bytes = config.asset_quota_bytes;
  s.limits = config.limits;
  // An empty function stays a null pointer: wrapped, it would pass a null test and throw
  // std::bad_function_call when called.
  if (config.served) s.served = std::make_shared<const ServedWorkspaces>(config.served);
  s.mark_opened_files = config.mark_opened_files;
  s.access_changes = std::make_shared<std::atomic<std::uint64_t>>(0);
  return s;
}

void note_access_change(const ServerState& state) {
  // Release order lets an acquire load that sees the new count also see this thread's earlier
  // writes. A default-built state has no counter and is skipped.
  if (state.access_changes) state.access_changes->fetch_add(1, std::memory_order_release);
}

// Passes the clock function itself, not a time read here.
Admission ServerState::admission() const { return Admission{host_token, refused_attempts, tokens, unix_time_secs}; }

}  // namespace ombrel::server
