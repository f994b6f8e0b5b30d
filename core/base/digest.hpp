// SHA-256 digests of secrets (access tokens, invitation secrets), written as
// 64 lowercase hexadecimal digits: the only form in which a secret is stored.
//
// Thread safety: a pure function.
#pragma once

#include <string>
#include <string_view>

namespace ombrel {

std::string sha256_hex(std::string_view data);

}  // namespace ombrel
