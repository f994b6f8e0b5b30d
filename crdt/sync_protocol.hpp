// The sync messages of the content-sync protocol, as the page's editor
// speaks them: a message type (0 sync, 1 awareness), for sync a sub-type
// (0 step 1 carrying a state vector, 1 step 2 and 2 update carrying an
// update), then the payload behind its length. Lengths and types are
// unsigned LEB128 varints.
//
// Reading never fails: a truncated or over-long varint gives the value of
// the bytes present (at most ten are read) and a payload clamped to the
// buffer, so a hostile message can only read as empty or short.
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ombrel::crdt {

inline constexpr std::uint64_t kMessageSync = 0;
inline constexpr std::uint64_t kMessageAwareness = 1;
inline constexpr std::uint64_t kMessageAuth = 2;
inline constexpr std::uint64_t kSyncStep1 = 0;
inline constexpr std::uint64_t kSyncStep2 = 1;
inline constexpr std::uint64_t kSyncUpdate = 2;

struct VarUint {
  std::uint64_t value = 0;
  std::size_t consumed = 0;  // bytes from the offset to the varint's end
};

// At most ten bytes; bits past the 64th are dropped.
VarUint read_var_uint(std::string_view buffer, std::size_t offset);

struct VarBytes {
  std::string_view payload;  // a slice of the buffer
  std::size_t consumed = 0;  // from the offset to the payload's end
};

VarBytes read_var_bytes(std::string_view buffer, std::size_t offset);

void write_var_uint(std::string& out, std::uint64_t value);

std::string encode_sync_step1(std::string_view state_vector);
std::string encode_sync_step2(std::string_view update);
std::string encode_sync_update(std::string_view update);
// The room's refusal of what the connection sent (type 2, sub-type 0, the
// reason as a length-prefixed string), as the page's provider reads it.
std::string encode_permission_denied(std::string_view reason);

}  // namespace ombrel::crdt
