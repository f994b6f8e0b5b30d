// Protection at rest of the secrets this computer keeps for the current
// user (the workspace tokens of app.db).
//
// A protected value is "ombrel-protected:v1:" followed by the base64 of a
// random nonce and the XSalsa20-Poly1305 box of the secret (libsodium's
// secretbox): tampering is detected, not decrypted into garbage. The 32-byte
// key is kept by the freedesktop Secret Service (the session keyring) when
// one answers on the session bus, otherwise in a per-user key file readable
// by its owner only (mode 0600). A stored value without the marker was
// written by an earlier version and is read as the clear secret.
//
// Thread safety: a SecretStore is an immutable value once made; `protect`
// and `reveal` may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace ombrel {

class SecretStore {
 public:
  static constexpr std::string_view kMarker = "ombrel-protected:v1:";

  // The key of the current user: from the session keyring when available,
  // else from (or newly into) `key_file`.
  static Result<SecretStore> for_user(const std::filesystem::path& key_file);
  // The key from (or newly into) `key_file` only, never the keyring.
  static Result<SecretStore> from_key_file(const std::filesystem::path& key_file);

  std::string protect(std::string_view secret) const;
  // The clear secret; a value without the marker is returned as it is.
  // A protected value that does not open with this key is an `Io` error.
  Result<std::string> reveal(std::string_view stored) const;

  static bool is_protected(std::string_view stored) { return stored.starts_with(kMarker); }

 private:
  using Key = std::array<std::uint8_t, 32>;
  explicit SecretStore(const Key& key) : key_(key) {}
  Key key_;
};

}  // namespace ombrel
