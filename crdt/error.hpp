// Error type of the CRDT library.
//
// The library is standalone: it reports failures as values, never throws
// across its API, and gives the same text for the same bad bytes so callers
// can log and compare errors. Plain value type, no shared state.
#pragma once

#include <string>
#include <utility>
#include <version>

#if defined(__cpp_lib_expected)
#include <expected>
#else
#include <optional>
#endif

namespace ombrel::crdt {

struct Error {
  std::string message;
};

#if defined(__cpp_lib_expected)

template <class T>
using Result = std::expected<T, Error>;
using Failure = std::unexpected<Error>;

#else

// The fuzzing build uses clang 14, whose library support lacks
// std::expected: this stand-in covers what the library uses of it.
struct Failure {
  explicit Failure(Error e) : error(std::move(e)) {}
  Error error;
};

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Failure f) : error_(std::move(f.error)) {}
  bool has_value() const { return value_.has_value(); }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& value() { return *value_; }
  template <class U>
  T value_or(U&& other) const {
    return value_ ? *value_ : T(std::forward<U>(other));
  }
  const Error& error() const { return error_; }

 private:
  std::optional<T> value_;
  Error error_;
};

// Success without a value: `return {};` or a failure.
template <>
class Result<void> {
 public:
  Result() = default;
  Result(Failure f) : failed_(true), error_(std::move(f.error)) {}
  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  const Error& error() const { return error_; }

 private:
  bool failed_ = false;
  Error error_;
};

#endif

inline Failure fail(std::string message) { return Failure(Error{std::move(message)}); }
inline Failure fail(Error error) { return Failure(std::move(error)); }

}  // namespace ombrel::crdt
