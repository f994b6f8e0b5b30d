// Error type of the CRDT library.
//
// The library is standalone: it reports failures as values, never throws
// across its API, and gives the same text for the same bad bytes so callers
// can log and compare errors. Plain value type, no shared state.
#pragma once

#include <expected>
#include <string>

namespace ombrel::crdt {

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

}  // namespace ombrel::crdt
