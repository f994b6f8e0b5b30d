// A batch of thousands of rows in one transaction that any failure ends
// whole, each row written by operations that open scopes of their own.
//
// Inside a caller's transaction each TransactionScope is a savepoint, and
// SQLite copies every page a savepoint writes into its statement journal
// again: for a batch of rows that costs more than the writes themselves.
// While a PlainJoins is held on a connection, the scopes begun on it join
// the transaction plainly, as `savepoint_when_joined = false` does.
//
// The holder gives up what those savepoints kept: a failure inside undoes
// nothing by itself. Hold one only where every failure is handed up to a
// scope begun before the PlainJoins, which then rolls back as a whole, and
// nothing inside carries on after a failure. Outside any transaction the
// first scope still opens its own, and those inside it join it plainly.
//
// Thread safety: held and dropped on the thread that uses the connection.
#pragma once

#include "core/db/db.hpp"

namespace ombrel::db {

class PlainJoins {
 public:
  explicit PlainJoins(Connection& conn);
  PlainJoins(const PlainJoins&) = delete;
  PlainJoins& operator=(const PlainJoins&) = delete;
  ~PlainJoins();

 private:
  const Connection* conn_;
};

}  // namespace ombrel::db
