// CoreError: the one error type of the core library.
//
// Every core operation returns `Result<T>` (std::expected<T, CoreError>).
// The display text of an error is part of the user interface: it is French,
// fixed per kind, and carries the text of the lower-level failure where there
// is one. The application returns it to the page unchanged; the server logs it.
//
// Thread safety: a CoreError is a plain value; it may be built on one thread
// and shown on another.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>

namespace ombrel {

// A failure of SQLite or of the data-access layer around it.
struct DbError {
  int extended_code = 0;  // 0 for failures made by the data-access layer itself
  std::string message;    // sqlite3_errmsg text, or the layer's own English text

  // The text shown after "erreur SQLite : ". Falls back to the generic
  // description of the code when SQLite gave no message.
  std::string text() const;

  static DbError layer(std::string message) { return DbError{0, std::move(message)}; }
  static DbError no_rows() { return layer("Query returned no rows"); }
};

// The reason of a system error, in French, for the errors a user or an
// administrator meets (files, folders, disk, ports, connections); a rarer
// one reads "erreur système N" with the system's own text.
std::string os_error_text(int code);
// The same for an error code of the generic or system category; any other
// category keeps its own message.
std::string os_error_text(const std::error_code& error);

// An operating-system input/output failure, or one the program made itself.
struct IoError {
  int os_code = 0;  // errno value; 0 when the program made the error itself
  std::string message;

  // "<reason> (os error N)" for system errors, the message otherwise.
  std::string text() const;

  static IoError from_errno(int code);
  static IoError from(const std::error_code& error);
  static IoError own(std::string message) { return IoError{0, std::move(message)}; }
};

class CoreError {
 public:
  enum class Kind { Sqlite, Migration, CorruptUpdate, Rule, MigrationIntegrity, Io };

  struct Sqlite { DbError error; };
  struct Migration { std::int64_t version; std::string message; };
  struct CorruptUpdate { std::string node_id; std::string message; };
  struct Rule { std::string sentence; };
  struct MigrationIntegrity { std::string entity; std::string id; std::string detail; };
  struct Io { IoError error; };

  using Value = std::variant<Sqlite, Migration, CorruptUpdate, Rule, MigrationIntegrity, Io>;

  // Implicit from any of the kinds, so `return CoreError::Rule{"…"};` reads naturally.
  template <class T>
    requires std::is_constructible_v<Value, T&&>
  CoreError(T&& kind) : value_(std::forward<T>(kind)) {}  // NOLINT(google-explicit-constructor)

  static CoreError sqlite(DbError e) { return Sqlite{std::move(e)}; }
  static CoreError migration(std::int64_t version, std::string message) {
    return Migration{version, std::move(message)};
  }
  static CoreError corrupt_update(std::string node_id, std::string message) {
    return CorruptUpdate{std::move(node_id), std::move(message)};
  }
  static CoreError rule(std::string sentence) { return Rule{std::move(sentence)}; }
  static CoreError migration_integrity(std::string entity, std::string id, std::string detail) {
    return MigrationIntegrity{std::move(entity), std::move(id), std::move(detail)};
  }
  static CoreError io(IoError e) { return Io{std::move(e)}; }

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  const Value& value() const { return value_; }

  template <class T>
  const T* get() const { return std::get_if<T>(&value_); }

  // The fixed French display text.
  std::string display() const;
  // Kind and fields by name, for errors that cannot be returned (a failed start).
  std::string debug() const;

  // The wrapped lower-level error's text, for Sqlite and Io only.
  std::optional<std::string> cause() const;

  friend bool operator==(const CoreError& a, const CoreError& b) { return a.display() == b.display() && a.kind() == b.kind(); }

 private:
  Value value_;
};

template <class T>
using Result = std::expected<T, CoreError>;

using Status = std::expected<void, CoreError>;

inline std::unexpected<CoreError> fail(CoreError e) { return std::unexpected<CoreError>(std::move(e)); }

}  // namespace ombrel
