// The server's periodic jobs over the rooms and the open workspaces: the
// edit flush (stamp, reindex, revision of quietly edited rooms), the
// compaction of stored update rows, the automatic versions of rooms quiet
// for half an hour, the closing of idle rooms, history thinning and asset
// collection.
//
// Each job is a loop over one pass; a pass takes the current time from the
// settings' clock, so tests run passes at any instant without waiting. A
// failure on one room or workspace writes one line and the pass goes on.
//
// Thread safety: each loop is a task of its own; passes take the rooms-map
// lock only to select, then one room's locks at a time.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "server/state.hpp"
#include "server/sync/room.hpp"

namespace ombrel::server::jobs {

using Clock = std::function<std::uint64_t()>;  // whole Unix seconds

struct JobSettings {
  Clock now = [] { return unix_time_secs(); };
  std::chrono::steady_clock::duration edit_flush_period = std::chrono::seconds(3);
  std::chrono::steady_clock::duration compaction_period = std::chrono::seconds(300);
  std::chrono::steady_clock::duration room_close_period = std::chrono::seconds(300);
  std::chrono::steady_clock::duration auto_version_period = std::chrono::seconds(15);
  std::chrono::steady_clock::duration thinning_period = std::chrono::seconds(600);
  std::chrono::steady_clock::duration asset_gc_period = std::chrono::seconds(3600);
};

inline constexpr std::uint64_t kFlushQuietSecs = 1;     // more than 1 s
inline constexpr std::uint64_t kIdleSecs = 600;         // 600 s or more
inline constexpr std::uint64_t kAutoVersionSecs = 1799; // more than 1799 s
inline constexpr std::int64_t kAssetGcSpacing = 86'400;

using Rooms = std::unordered_map<std::string, sync::RoomHandle>;

std::vector<sync::RoomHandle> edit_flush_list_rooms(const Rooms& rooms, std::uint64_t now);
std::vector<sync::RoomHandle> compaction_list_rooms(const Rooms& rooms);
std::vector<sync::RoomHandle> auto_version_list_rooms(const Rooms& rooms, std::uint64_t now);
// `room` is the map's own reference.
bool room_is_idle(const sync::RoomHandle& room, std::uint64_t now);

boost::asio::awaitable<void> edit_flush_pass(const ServerState& state, std::uint64_t now);
boost::asio::awaitable<void> compaction_pass(const ServerState& state);
boost::asio::awaitable<void> room_close_pass(const ServerState& state, std::uint64_t now);
boost::asio::awaitable<void> auto_version_pass(const ServerState& state, std::uint64_t now);
boost::asio::awaitable<void> history_thinning_pass(const ServerState& state);
boost::asio::awaitable<void> asset_gc_pass(const ServerState& state);

// Starts the six loops on the io_context; they run until it stops.
void start_jobs(boost::asio::io_context& io, const ServerState& state, JobSettings settings = {});

}  // namespace ombrel::server::jobs
