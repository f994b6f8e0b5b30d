/*
 * Makes, reads and writes 128-bit identifiers: random ones from the kernel's generator, name-based
 * ones from a SHA-1 digest, and the 36-character text form both ways. Secret tokens are built from
 * the text of random ones.
 */
#include "core/base/uuid.hpp"

#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ombrel {

Uuid Uuid::random() {
  Uuid u;
  std::size_t filled = 0;
  while (filled < u.bytes.size()) {
    // getrandom may return fewer bytes than asked, or be interrupted by a signal, so the loop goes
    // on from filled until all 16 are there.
    const ssize_t n = getrandom(u.bytes.data() + filled, u.bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Without a random source no identifier can be trusted to be unique.
      std::abort();
    }
    filled += static_cast<std::size_t>(n);
  }
  // Version 4 goes in the high half of byte 6 and the variant bits 10 at the top of byte 8, which
  // leaves 122 random bits.
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);
  return u;
}

namespace {

// Fetched once, as a digest named through EVP_sha1() is looked up among the
// providers again on every use.
const EVP_MD* sha1_algorithm() {
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  return fetched ? fetched : EVP_sha1();
}

}  // namespace

Uuid Uuid::name_based(const Uuid& name_space, std::string_view name) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, sha1_algorithm(), nullptr);
  // The namespace is hashed before the name. The same pair gives the same identifier each time, so
  // another order would change the identifiers already derived.
  EVP_DigestUpdate(ctx, name_space.bytes.data(), name_space.bytes.size());
  EVP_DigestUpdate(ctx, name.data(), name.size());
  EVP_DigestFinal_ex(ctx, digest, &len);
  EVP_MD_CTX_free(ctx);
  Uuid u;
  // SHA-1 gives 20 bytes, of which the first 16 are kept; version 5 and the variant then overwrite
  // six bits.
  std::memcpy(u.bytes.data(), digest, u.bytes.size());
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x50);
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);
  return u;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Uuid u;
  std::size_t b = 0;
  for (std::size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int hi = nibble(text[i]);
    // The groups between hyphens have even lengths, so i + 1 is never a hyphen's place nor past
    // the 36 characters.
    const int lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    u.bytes[b++] = static_cast<std::uint8_t>(hi << 4 | lo);
    i += 2;
  }
  return u;
}

std::string Uuid::text() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

std::string generate_secret_token() {
  std::string token;
  token.reserve(64);
  for (int i = 0; i < 2; ++i) {
    for (char c : Uuid::random().text()) {
      // Each text loses its four hyphens, which leaves 2 x 32 digits holding 244 random bits.
      if (c != '-') token.push_back(c);
    }
  }
  return token;
}

}  // namespace ombrel
