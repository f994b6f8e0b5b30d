#include "core/base/base64.hpp"

#include <openssl/evp.h>

#include <algorithm>

namespace ombrel {

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  // EVP_EncodeBlock counts in int: encode in whole groups of three bytes so
  // that a value of any size stays within it and the padding comes last.
  constexpr std::size_t kChunk = 3 * 1024 * 1024;
  std::string out;
  out.resize((bytes.size() + 2) / 3 * 4);
  std::size_t written = 0;
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, bytes.size() - at);
    written += static_cast<std::size_t>(EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(out.data() + written), bytes.data() + at, static_cast<int>(n)));
  }
  // Each call also writes a NUL after its output: the next chunk's first
  // byte, or the string's own terminator, which may hold a NUL.
  out.resize(written);
  return out;
}

}  // namespace ombrel
