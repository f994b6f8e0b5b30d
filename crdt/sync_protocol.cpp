/*
 * Frames a payload as a type byte, a sub-type byte, a length and the bytes, and reads such lengths
 * and payloads back. The encoders all go through sync_frame(), which relies on write_var_uint();
 * read_var_bytes() builds on read_var_uint() and turns the length it finds into a slice.
 */
#include "crdt/sync_protocol.hpp"

namespace ombrel::crdt {

namespace {

std::string sync_frame(std::uint8_t sub_type, std::string_view payload, std::uint64_t type = kMessageSync) {
  std::string out;
  // Room for the two leading bytes and a 64-bit length, which takes ten bytes at most.
  out.reserve(payload.size() + 12);
  out.push_back(static_cast<char>(type));
  out.push_back(static_cast<char>(sub_type));
  write_var_uint(out, payload.size());
  out.append(payload);
  return out;
}

}  // namespace

VarUint read_var_uint(std::string_view buffer, std::size_t offset) {
  VarUint v;
  if (offset >= buffer.size()) return v;
  std::size_t at = offset;
  for (unsigned i = 0; i < 10 && at < buffer.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(buffer[at++]);
    const unsigned shift = 7 * i;
    if (shift < 64) v.value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) break;
  }
  // Reached also when the bytes run out, so consumed never passes the buffer's end.
  v.consumed = at - offset;
  return v;
}

VarBytes read_var_bytes(std::string_view buffer, std::size_t offset) {
  VarBytes out;
  if (offset >= buffer.size()) return out;
  const auto length = read_var_uint(buffer, offset);
  const std::size_t start = offset + length.consumed;
  const std::size_t left = buffer.size() - start;
  // Compared with what is left before anything is added, so a huge length cannot overflow: 128
  // with no byte left gives size 0.
  const std::size_t size = length.value < left ? static_cast<std::size_t>(length.value) : left;
  out.payload = buffer.substr(start, size);
  out.consumed = start + size - offset;
  return out;
}

void write_var_uint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

std::string encode_sync_step1(std::string_view state_vector) { return sync_frame(0, state_vector); }
std::string encode_sync_step2(std::string_view update) { return sync_frame(1, update); }
std::string encode_sync_update(std::string_view update) { return sync_frame(2, update); }
std::string encode_permission_denied(std::string_view reason) { return sync_frame(0, reason, kMessageAuth); }

}  // namespace ombrel::crdt
