// Standard Base64 (the "+" and "/" alphabet, padded with "=", no line
// breaks), for the data addresses of stored files.
//
// Thread safety: a pure function.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ombrel {

std::string encode_base64(std::span<const std::uint8_t> bytes);

}  // namespace ombrel
