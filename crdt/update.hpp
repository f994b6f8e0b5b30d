// The Yjs update encoding, version 1, as data: structs grouped by client
// and a delete set, decoded and encoded without a document.
//
// decodeUpdate() validates the whole message (every content kind, JSON
// texts, lengths within the input) before anything is integrated; the
// update-level operations mergeUpdates() and diffUpdate() work on these
// values exactly as Y.mergeUpdates and Y.diffUpdate do. Pure functions over
// values; safe to use from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/any.hpp"
#include "crdt/content.hpp"
#include "crdt/error.hpp"

namespace ombrel::crdt {

struct Id {
  uint64_t client = 0;
  uint64_t clock = 0;
  friend bool operator==(const Id&, const Id&) = default;
};

// The wire form of a content: read after its struct's info byte, written
// from `offset` clock units on.
Content readContent(Reader& r, uint8_t info);
// The same into a default-constructed content; returns its length (as
// Content::length() would, measured while reading).
uint64_t readContentInto(Reader& r, uint8_t info, Content& c);
void writeContent(Writer& w, const Content& c, uint64_t offset);

enum class StructKind : uint8_t { Gc, Skip, Item };

// Where an item hangs when it has neither origin: a root type by name, or
// the item that holds the parent type.
struct ParentRef {
  enum class Kind : uint8_t { None, Root, Item } kind = Kind::None;
  std::string root;
  Id item;
};

struct Struct {
  StructKind kind = StructKind::Item;
  Id id;
  uint64_t length = 0;
  bool hasOrigin = false, hasRightOrigin = false, hasParentSub = false;
  Id origin, rightOrigin;
  ParentRef parent;
  std::string parentSub;
  Content content;

  // Writes this struct from `offset` clock units on.
  void write(Writer& w, uint64_t offset) const;
  Id lastId() const { return {id.client, id.clock + length - 1}; }
};

struct ClientStructs {
  uint64_t client = 0;
  uint64_t clock = 0;
  std::vector<Struct> structs;
};

struct DeleteRange {
  uint64_t clock = 0;
  uint64_t length = 0;
};

// Deleted ranges per client. Writing sorts clients by decreasing id.
using DeleteSet = std::map<uint64_t, std::vector<DeleteRange>>;
void sortAndMerge(DeleteSet& ds);
void writeDeleteSet(Writer& w, const DeleteSet& ds);
void addToDeleteSet(DeleteSet& ds, uint64_t client, uint64_t clock, uint64_t length);

// A delete set as the message lists it (clients in message order).
using DeleteList = std::vector<std::pair<uint64_t, std::vector<DeleteRange>>>;
DeleteList readDeleteList(Reader& r);
DeleteSet toDeleteSet(const DeleteList& list);

struct Update {
  std::vector<ClientStructs> clients;  // in message order
  DeleteList deletes;
};

// Reads a whole v1 update. Struct groups keep their order of appearance.
Result<Update> decodeUpdate(std::string_view bytes);
// Writes an update back; decodeUpdate(encodeUpdate(u)) == u.
std::string encodeUpdate(const Update& update);
// The same into `into`, whose vectors are refilled in place: a caller
// decoding one small update after another keeps their buffers instead of
// allocating them anew. `into` holds no meaning after a failure.
Result<void> decodeUpdateInto(std::string_view bytes, Update& into);
// Reads the struct part only; `r` is then at the delete set.
std::vector<ClientStructs> readStructs(Reader& r);
void readStructsInto(Reader& r, std::vector<ClientStructs>& groups);
void readDeleteListInto(Reader& r, DeleteList& list);

// State vectors: next expected clock per client.
using StateVector = std::map<uint64_t, uint64_t>;
Result<StateVector> decodeStateVector(std::string_view bytes);
std::string encodeStateVector(const StateVector& sv);

// Y.mergeUpdates: one update holding all of `updates`, without a document
// (no integration; gaps become Skip structs). A single update comes back
// unchanged.
Result<std::string> mergeUpdates(const std::vector<std::string_view>& updates);
// Y.diffUpdate: the part of `update` a peer at `sv` has not seen.
Result<std::string> diffUpdate(std::string_view update, const StateVector& sv);

}  // namespace ombrel::crdt
