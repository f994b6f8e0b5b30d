#include "core/db/db.hpp"

#include "core/db/plain_joins.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <list>
#include <thread>
#include <unordered_map>
#include <vector>

namespace ombrel::db {

namespace {

CoreError error_of(sqlite3* handle, int code) {
  const char* msg = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(code);
  return CoreError::sqlite(DbError{handle ? sqlite3_extended_errcode(handle) : code, msg ? msg : ""});
}

constexpr std::size_t kCacheCapacity = 512;
constexpr int kBusyTimeoutMs = 5000;

bool only_blank(std::string_view text) {
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

constexpr int kMaxBoundParameters = 32766;
constexpr int kMaxValueBytes = 1'000'000'000;

// The values the schema relies on whatever the build's defaults. Foreign
// keys and the synchronous mode cannot change inside a transaction, which
// is never open right after opening.
//
// The rest is sized for a desktop workspace of some 100,000 objects rather
// than SQLite's small-device defaults: a 64 MiB page cache holds the objects,
// values and journal indexes a session touches instead of re-reading them
// through the kernel; reads go through a 256 MiB memory map of the file (the
// log and every write stay on ordinary file calls); sorts and temporary
// indexes stay in memory. None of these changes what is stored.
//
// SQLite reuses its log from the start once copied, so without a bound the
// file keeps the size of the largest change until the last connection
// closes (some 70 MiB after a Type of 10,000 converted): the first commit
// after the log restarts cuts it back to 4 MiB, about one automatic copy.
constexpr const char* kConnectionDefaults =
    "PRAGMA foreign_keys = ON;"
    "PRAGMA synchronous = FULL;"
    "PRAGMA wal_autocheckpoint = 1000;"
    "PRAGMA journal_size_limit = 4194304;"
    "PRAGMA cache_size = -65536;"
    "PRAGMA mmap_size = 268435456;"
    "PRAGMA temp_store = MEMORY;"
    "PRAGMA recursive_triggers = OFF;";

// Switching a new file to write-ahead logging needs its exclusive lock, and
// SQLite answers "locked" at once, without its busy handler, when another
// connection is switching it too: wait here, within the busy timeout.
int set_write_ahead_log(sqlite3* handle) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    const int rc = sqlite3_exec(handle, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) return rc;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

struct Connection::Impl {
  sqlite3* handle = nullptr;
  struct Slot {
    sqlite3_stmt* stmt = nullptr;
    bool in_use = false;
  };
  // std::list keeps each slot's address stable for the borrowed flag.
  std::list<Slot> slots;
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Slot*, TextHash, std::equal_to<>> by_text;

  ~Impl() {
    for (auto& slot : slots) sqlite3_finalize(slot.stmt);
    if (handle) sqlite3_close_v2(handle);
  }
};

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

sqlite3* Connection::handle() const { return impl_->handle; }

Result<Connection> Connection::open(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (!is_valid_utf8(text)) {
    return fail(CoreError::sqlite(DbError::layer("chemin de base de données invalide (pas en UTF-8)")));
  }
  auto impl = std::make_unique<Impl>();
  constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  static_assert(kFlags == 0x8046);
  const int rc = sqlite3_open_v2(text.c_str(), &impl->handle, kFlags, nullptr);
  if (rc != SQLITE_OK) {
    CoreError e = error_of(impl->handle, rc);
    return fail(std::move(e));  // Impl's destructor closes the handle
  }
  sqlite3_extended_result_codes(impl->handle, 1);
  sqlite3_busy_timeout(impl->handle, kBusyTimeoutMs);
  // Distributions build SQLite with larger limits than the schema assumes;
  // statements must behave the same whichever library is loaded.
  sqlite3_limit(impl->handle, SQLITE_LIMIT_VARIABLE_NUMBER, kMaxBoundParameters);
  sqlite3_limit(impl->handle, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  // A page size takes effect only before the file's first write (the switch
  // to write-ahead logging below); an existing file keeps its own.
  if (sqlite3_exec(impl->handle, "PRAGMA page_size = 4096", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail(error_of(impl->handle, SQLITE_ERROR));
  }
  // The journal-mode statement is the first to read the file: a file that is
  // not a database fails here, at opening.
  if (set_write_ahead_log(impl->handle) != SQLITE_OK ||
      sqlite3_exec(impl->handle, kConnectionDefaults, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail(error_of(impl->handle, SQLITE_ERROR));
  }
  return Connection(std::move(impl));
}

Result<Connection> Connection::open_read_only(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (!is_valid_utf8(text)) {
    return fail(CoreError::sqlite(DbError::layer("chemin de base de données invalide (pas en UTF-8)")));
  }
  auto impl = std::make_unique<Impl>();
  const int rc = sqlite3_open_v2(text.c_str(), &impl->handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) return fail(error_of(impl->handle, rc));
  sqlite3_extended_result_codes(impl->handle, 1);
  sqlite3_busy_timeout(impl->handle, kBusyTimeoutMs);
  if (sqlite3_exec(impl->handle, "PRAGMA foreign_keys = ON;", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail(error_of(impl->handle, SQLITE_ERROR));
  }
  return Connection(std::move(impl));
}

Result<Statement> Connection::prepare(std::string_view sql) {
  auto it = impl_->by_text.find(sql);
  if (it != impl_->by_text.end()) {
    Impl::Slot* slot = it->second;
    if (!slot->in_use) {
      slot->in_use = true;
      return Statement(slot->stmt, &slot->in_use, false);
    }
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  // Statement texts are the program's constants, but a few queries append
  // conditions (view filters): past the bound they are prepared for one use.
  const bool cache = it == impl_->by_text.end() && impl_->slots.size() < kCacheCapacity;
  const int rc = sqlite3_prepare_v3(impl_->handle, sql.data(), static_cast<int>(sql.size()),
                                    cache ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, &tail);
  if (rc != SQLITE_OK) return fail(error_of(impl_->handle, rc));
  if (stmt == nullptr) return fail(CoreError::sqlite(DbError::layer("Empty statement")));
  if (tail && !only_blank(std::string_view(tail, sql.data() + sql.size() - tail))) {
    sqlite3_finalize(stmt);
    return fail(CoreError::sqlite(DbError::layer("Multiple statements provided")));
  }
  if (!cache) return Statement(stmt, nullptr, true);
  Impl::Slot& slot = impl_->slots.emplace_back(Impl::Slot{stmt, true});
  impl_->by_text.emplace(std::string(sql), &slot);
  return Statement(stmt, &slot.in_use, false);
}

Status Connection::execute_batch(std::string_view sql) {
  const std::string text(sql);
  char* err = nullptr;
  const int rc = sqlite3_exec(impl_->handle, text.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(impl_->handle);
    sqlite3_free(err);
    return fail(CoreError::sqlite(DbError{sqlite3_extended_errcode(impl_->handle), std::move(msg)}));
  }
  return {};
}

bool Connection::autocommit() const { return sqlite3_get_autocommit(impl_->handle) != 0; }

std::optional<std::string> Connection::file_name() const {
  const char* name = sqlite3_db_filename(impl_->handle, "main");
  if (name == nullptr || *name == '\0') return std::nullopt;
  return std::string(name);
}

bool Connection::file_has_moved() const {
  int moved = 0;
  // SQLITE_NOTFOUND from a file system that cannot tell: taken as in place.
  if (sqlite3_file_control(impl_->handle, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK) return false;
  return moved != 0;
}

CoreError Connection::last_error() const { return error_of(impl_->handle, SQLITE_ERROR); }

std::int64_t Connection::changes() const { return sqlite3_changes64(impl_->handle); }

Statement::Statement(Statement&& other) noexcept
    : stmt_(other.stmt_), in_use_(other.in_use_), owned_(other.owned_) {
  other.stmt_ = nullptr;
  other.in_use_ = nullptr;
  other.owned_ = false;
}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  if (owned_) {
    sqlite3_finalize(stmt_);
    return;
  }
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  if (in_use_) *in_use_ = false;
}

Result<Transaction> Transaction::begin(Connection& conn, TransactionMode mode) {
  const char* sql = mode == TransactionMode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED";
  if (sqlite3_exec(conn.handle(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail(conn.last_error());
  return Transaction(&conn);
}

Transaction::~Transaction() {
  if (conn_ && !conn_->autocommit()) sqlite3_exec(conn_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

Status Transaction::commit() {
  Connection* conn = conn_;
  if (sqlite3_exec(conn->handle(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    CoreError e = conn->last_error();
    return fail(std::move(e));  // the destructor rolls back what is left
  }
  conn_ = nullptr;
  return {};
}

Status Transaction::rollback() {
  Connection* conn = conn_;
  conn_ = nullptr;
  if (conn->autocommit()) return {};
  if (sqlite3_exec(conn->handle(), "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail(conn->last_error());
  return {};
}

namespace {
// One name serves every nesting level: SQLite releases and rolls back to the
// innermost savepoint of that name.
constexpr const char* kScopeSavepoint = "ombrel_scope";
constexpr std::string_view kOpenSavepoint = "SAVEPOINT ombrel_scope";
constexpr std::string_view kReleaseSavepoint = "RELEASE ombrel_scope";

// The connections a PlainJoins is held on, on this thread (a connection is
// used by one thread at a time, and a PlainJoins lives within one call).
thread_local std::vector<const Connection*> joined_plainly;

bool joins_plainly(const Connection& conn) { return std::ranges::find(joined_plainly, &conn) != joined_plainly.end(); }

// Savepoints open and close around every nested write of a batch: through
// the statement cache, not parsed again each time.
Status step_cached(Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (sqlite3_step(stmt->handle()) != SQLITE_DONE) return fail(conn.last_error());
  return {};
}
}  // namespace

Result<TransactionScope> TransactionScope::begin(Connection& conn, ScopeOptions options) {
  if (!conn.autocommit()) {
    if (!options.savepoint_when_joined || joins_plainly(conn)) return TransactionScope(std::nullopt, nullptr);
    if (auto opened = step_cached(conn, kOpenSavepoint); !opened) return fail(opened.error());
    return TransactionScope(std::nullopt, &conn);
  }
  auto tx = Transaction::begin(conn, options.mode);
  if (!tx) return fail(tx.error());
  return TransactionScope(std::optional<Transaction>(std::move(*tx)), nullptr);
}

PlainJoins::PlainJoins(Connection& conn) : conn_(&conn) { joined_plainly.push_back(conn_); }

PlainJoins::~PlainJoins() {
  // Held ones end in the reverse order they began.
  const auto last = std::ranges::find(joined_plainly.rbegin(), joined_plainly.rend(), conn_);
  if (last != joined_plainly.rend()) joined_plainly.erase(std::next(last).base());
}

TransactionScope::TransactionScope(TransactionScope&& other) noexcept
    : tx_(std::move(other.tx_)), savepoint_(other.savepoint_) {
  other.tx_.reset();
  other.savepoint_ = nullptr;
}

TransactionScope::~TransactionScope() {
  // A caller's transaction that SQLite already rolled back took the
  // savepoint with it.
  if (savepoint_ == nullptr || savepoint_->autocommit()) return;
  const std::string sql = std::string("ROLLBACK TO ") + kScopeSavepoint + "; RELEASE " + kScopeSavepoint;
  sqlite3_exec(savepoint_->handle(), sql.c_str(), nullptr, nullptr, nullptr);
}

Status TransactionScope::commit() {
  if (savepoint_ != nullptr) {
    Connection* conn = savepoint_;
    if (auto released = step_cached(*conn, kReleaseSavepoint); !released)
      return fail(released.error());  // the destructor rolls the savepoint back
    savepoint_ = nullptr;
    return {};
  }
  if (!tx_) return {};
  return tx_->commit();
}

}  // namespace ombrel::db
