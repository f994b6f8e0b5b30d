// UUIDs: random ones (version 4) for new rows and the local profile, and
// name-based ones (version 5, SHA-1) where every peer must derive the same id
// from the same name (object events).
//
// Text form: 36 lowercase characters with hyphens.
//
// Thread safety: plain values and pure functions; `Uuid::random` reads the
// operating system's random source and may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // A version 4 UUID from the operating system's random source.
  static Uuid random();
  // The version 5 UUID of `name` within `name_space` (RFC 4122 section 4.3).
  static Uuid name_based(const Uuid& name_space, std::string_view name);
  // Reads the 36-character hyphenated form (either case); nothing else.
  static std::optional<Uuid> parse(std::string_view text);

  std::string text() const;
  int version() const { return bytes[6] >> 4; }

  friend bool operator==(const Uuid&, const Uuid&) = default;
};

// Shorthand for the text of a new random UUID.
inline std::string new_uuid_v4() { return Uuid::random().text(); }

// A secret for tokens and claims: two random UUIDs as 64 lowercase hex
// digits (244 random bits), with no hyphens so it travels in headers as is.
std::string generate_secret_token();

}  // namespace ombrel
