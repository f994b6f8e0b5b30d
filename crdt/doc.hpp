// Doc: a CRDT document integrated exactly as a Yjs document (13.6) with
// its default settings (garbage collection on) integrates the same updates.
//
// apply() takes one v1 update: structs whose dependencies are missing wait
// as pending structs and deletes, retried when later updates bring them;
// they stay part of every encoding, so compacting a log never loses an
// update that arrived out of order. A malformed update is refused whole
// with an error and leaves the document as it was.
//
// A Doc is a value owned by one thread at a time; const members only read
// and may run concurrently with each other.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/error.hpp"
#include "crdt/store.hpp"
#include "crdt/update.hpp"

namespace ombrel::crdt {

struct ApplyReport {
  bool stateVectorChanged = false;  // new structs were integrated
  bool deleted = false;             // something was deleted
};

class Doc {
 public:
  Doc();
  ~Doc();
  Doc(Doc&&) noexcept;
  Doc& operator=(Doc&&) noexcept;
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;

  Result<ApplyReport> apply(std::string_view update);
  // The same for an update already decoded (decodeUpdate validated it).
  ApplyReport apply(Update decoded);

  // Y.encodeStateAsUpdate(doc): everything, pending structs included.
  std::string encodeStateAsUpdate() const;
  // Y.encodeStateAsUpdate(doc, sv): what a peer at `remote` is missing.
  std::string encodeStateAsUpdate(const StateVector& remote) const;
  Result<std::string> encodeDiff(std::string_view encodedStateVector) const;
  // The integrated state (pending structs not counted), as Y.encodeStateVector.
  StateVector stateVector() const;
  std::string encodeStateVector() const;
  bool hasPending() const;

  // Tests only: every update takes the general path, so that the shortcuts
  // for single-struct updates and keystrokes can be checked against it.
  void generalPathOnly(bool on);

  // Root types by name (nullptr if the document never mentioned it).
  const Type* root(std::string_view name) const;
  std::vector<std::string> rootNames() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ombrel::crdt
