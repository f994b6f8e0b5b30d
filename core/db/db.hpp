// Database connections: every SQLite database of the system (app.db and each
// workspace database) is opened the same way, through `Connection::open`.
//
// A connection is read-write, creates its file when missing, accepts URI file
// names, reports extended result codes, waits up to 5 s on a lock held by
// another connection, and runs in write-ahead-log mode. Whatever the SQLite
// build's own defaults, it is brought to the values the schema relies on:
// foreign keys enforced, synchronous FULL, automatic checkpoint every 1000
// pages, recursive triggers off, temporary tables in files.
//
// Each connection keeps a cache of prepared statements keyed by their text;
// statement texts are constants of the program, never built from outside
// input, so the cache stays small; it is bounded all the same, and a text
// met past the bound is prepared for its one use.
//
// Thread safety: a Connection is used by one thread at a time (it is opened
// without SQLite's per-connection mutex); its owner serializes access.
// Several connections may have the same file open at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace ombrel::db {

class Connection;

// A prepared statement borrowed from the connection's cache for one use.
// On destruction it is reset and its bindings cleared, so the next user
// starts clean; a statement that was already in use when borrowed again
// (a reader that queries while it reads rows) gets a private copy instead.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, bool* in_use, bool owned) : stmt_(stmt), in_use_(in_use), owned_(owned) {}
  sqlite3_stmt* stmt_;
  bool* in_use_;  // the cache slot's flag; null for a private copy
  bool owned_;    // a private copy, finalized on destruction
};

enum class TransactionMode { Deferred, Immediate };

class Connection {
 public:
  // Opens (creating when missing) the database file at `path` with the
  // settings above. A path that is not valid UTF-8, a missing folder, or a
  // file that is not a database fail here with a `Sqlite` error.
  static Result<Connection> open(const std::filesystem::path& path);
  // Opens an existing database file for reading only: a missing file fails
  // instead of being created, and the journal mode is left as the file has it.
  static Result<Connection> open_read_only(const std::filesystem::path& path);

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  Connection(const Connection&) = delete;
  ~Connection();

  sqlite3* handle() const;

  // Prepares (or takes from the cache) the single statement `sql`. A text
  // holding a second statement fails with "Multiple statements provided".
  Result<Statement> prepare(std::string_view sql);

  // Runs a whole batch of statements and comments (a migration script).
  Status execute_batch(std::string_view sql);

  // True when no transaction is open on the connection.
  bool autocommit() const;

  // The main database's file name; none for an in-memory or temporary one.
  std::optional<std::string> file_name() const;

  // Whether the main database's file no longer lies under that name (moved,
  // renamed or deleted since it was opened). The connection still reaches
  // it, but its log stays under the old name, and SQLite folds that log
  // into the file only on demand: its commits would reach no file of that
  // name. False for a database that names no file.
  bool file_has_moved() const;

  // The last error SQLite reported on this connection, as a CoreError.
  CoreError last_error() const;

  // Number of rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;

 private:
  struct Impl;
  explicit Connection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A transaction opened by the caller; rolled back on destruction unless
// committed. Immediate, the default, takes the write lock at once: a
// transaction that reads before it writes while another connection (the
// embedded server, a job) wrote the same file meanwhile would otherwise be
// refused at its first write ("database is locked") without the busy
// timeout being waited, since its reads are already stale. Deferred only
// for a transaction that never writes.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& conn, TransactionMode mode = TransactionMode::Immediate);

  Transaction(Transaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  Status commit();
  Status rollback();

 private:
  explicit Transaction(Connection* conn) : conn_(conn) {}
  Connection* conn_;
};

struct ScopeOptions {
  // The mode of an own transaction; a joined one keeps its owner's.
  TransactionMode mode = TransactionMode::Immediate;
  // Inside a caller's transaction, run as a savepoint: a failure then undoes
  // this step alone and leaves the caller's earlier work standing, so an
  // operation stays all or nothing wherever it is called from. Off only for
  // a caller that wants the plain join.
  bool savepoint_when_joined = true;
};

// The unit of a multi-statement write. Opens a transaction only when the
// connection has none, so an operation can run alone (atomically) or inside
// its caller's transaction, by default as a savepoint. Dropped without
// commit: an own transaction or a savepoint is rolled back (the caller's
// transaction stays open); a plainly joined transaction is left to its owner.
// Scopes nest strictly, innermost released first.
class TransactionScope {
 public:
  static Result<TransactionScope> begin(Connection& conn, ScopeOptions options = {});
  TransactionScope(TransactionScope&& other) noexcept;
  TransactionScope& operator=(TransactionScope&&) = delete;
  ~TransactionScope();
  Status commit();
  // True when this scope began the transaction itself.
  bool owns_transaction() const { return tx_.has_value(); }

 private:
  TransactionScope(std::optional<Transaction> tx, Connection* savepoint)
      : tx_(std::move(tx)), savepoint_(savepoint) {}
  std::optional<Transaction> tx_;
  Connection* savepoint_ = nullptr;  // the connection of an open savepoint
};

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace ombrel::db
