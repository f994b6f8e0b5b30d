// The integrated document structure: items (the units of content, in a
// linked list per parent type) and the per-client struct lists that find an
// item by its id.
//
// Items live in the Doc's arena and are addressed by pointer; a client's
// structs are kept sorted by clock in StructList, a chunked array so that
// splitting an item in the middle of a long history costs O(log n) instead
// of moving every later pointer. Owned by one Doc; not thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "crdt/content.hpp"
#include "crdt/update.hpp"

namespace ombrel::crdt {

struct Item;

// A shared type: a root of the document or the content of an item.
struct Type {
  // Roots are untyped until read: the update does not say what they are.
  TypeRef ref = TypeRef::Array;
  bool root = false;
  std::string name;  // root name, or node name of an XmlElement / XmlHook
  Item* item = nullptr;  // the item holding this type; nullptr for roots
  Item* start = nullptr;
  std::map<std::string, Item*, std::less<>> map;  // key -> current (rightmost) item
  // The keys in the order they were first set: Yjs visits map entries in this
  // order when a type is deleted, and the order decides how collected
  // structs merge, so the encoding depends on it.
  std::vector<const std::string*> keyOrder;

  void setEntry(const std::string& key, Item* item) {
    auto [it, added] = map.try_emplace(key, item);
    if (added) keyOrder.push_back(&it->first);
    else it->second = item;
  }
  uint64_t length = 0;  // countable, not deleted list content
  bool hasFormatting = false;
};

// What few items hold, kept out of line: a map key, a shared type, and the
// client of an origin in another client's structs (most origins name the
// item's own client, and a text's items are mostly in one list).
struct ItemRare {
  Type* parent = nullptr;                  // the item's, kept here while these are
  Id id;                                   // where the item's clock or length
  uint64_t length = 0;                     // is beyond 32 bits (Item::id())
  const std::string* parentSub = nullptr;  // map key, interned by the Doc
  std::unique_ptr<Type> type;              // the shared type a Type content holds
  Id origin, rightOrigin;                  // where the item's flag says so
};

// Field order: what linking an item reads of its neighbours (id, length,
// links, parent, content, flags) comes first, so that a neighbour looked
// up is one cache line read. Its clock and length take 32 bits each unless
// the item's flag says one is beyond (then both whole in the rare fields,
// as a clock that large is in a document of billions of edits); an origin
// is a 32-bit clock of the item's own client, unless the item's flag says
// it is another client's or a later clock (then whole in the rare fields);
// the flags are bits in the content's last byte; the parent and the rare
// fields share one word: 64 bytes an item, one cache line, where two whole
// ids, a whole length, the rare fields in place and a byte per flag took
// 128.
struct alignas(64) Item {
 private:
  uint64_t client_ = 0;
  // kBig as the length: both whole in the rare fields.
  uint32_t clock_ = 0, length_ = 0;
  static constexpr uint32_t kBig = UINT32_MAX;

 public:
  Item* left = nullptr;
  Item* right = nullptr;

 private:
  // The parent type, or, with its low bit set, the rare fields, which then
  // hold the parent: few items have them, and every item has a parent word.
  uintptr_t up_ = 0;

 public:
  // Not last: its text in place is followed by more of the item, so that
  // 16 bytes from any text's start are readable (Content::str()).
  [[no_unique_address]] Content content;
  bool hasOrigin : 1 = false, hasRightOrigin : 1 = false;
  // A GC struct: content removed for good, no parent.
  bool gc : 1 = false;
  bool deleted : 1 = false;
  bool keep : 1 = false;

 private:
  bool originElsewhere_ : 1 = false, rightOriginElsewhere_ : 1 = false;
  // The byte's last bit, set with the others: a new item's flags are then
  // one store, not a read of memory the item has just been given.
  bool unused_ : 1 = false;
  uint32_t originClock_ = 0, rightOriginClock_ = 0;

 public:
  Item() = default;
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;
  ~Item() { delete rare(); }

  [[gnu::always_inline]] Type* parent() const {
    if (up_ & 1) [[unlikely]]
      return rare()->parent;
    return reinterpret_cast<Type*>(up_);
  }
  [[gnu::always_inline]] void setParent(Type* t) {
    if (up_ & 1) [[unlikely]]
      rare()->parent = t;
    else
      up_ = reinterpret_cast<uintptr_t>(t);
  }
  // The rare fields, or nullptr.
  [[gnu::always_inline]] ItemRare* rare() const {
    return up_ & 1 ? reinterpret_cast<ItemRare*>(up_ & ~uintptr_t{1}) : nullptr;
  }
  // Drops the rare fields (the parent stays, and a clock or length beyond
  // 32 bits).
  void resetRare() {
    ItemRare* r = rare();
    if (!r) return;
    if (big()) {
      ItemRare kept;
      kept.parent = r->parent;
      kept.id = r->id;
      kept.length = r->length;
      *r = std::move(kept);
      return;
    }
    up_ = reinterpret_cast<uintptr_t>(r->parent);
    delete r;
  }

  [[gnu::always_inline]] uint64_t client() const { return client_; }
  [[gnu::always_inline]] uint64_t clock() const {
    if (big()) [[unlikely]]
      return rare()->id.clock;
    return clock_;
  }
  [[gnu::always_inline]] uint64_t length() const {
    if (big()) [[unlikely]]
      return rare()->length;
    return length_;
  }
  [[gnu::always_inline]] Id id() const { return {client_, clock()}; }
  // The clock just past the item's last.
  [[gnu::always_inline]] uint64_t end() const {
    if (big()) [[unlikely]]
      return rare()->id.clock + rare()->length;
    return uint64_t{clock_} + length_;
  }
  Id lastId() const { return {client_, end() - 1}; }
  // Id and length at once, as a struct read gives them.
  [[gnu::always_inline]] void place(const Id& id, uint64_t length) {
    client_ = id.client;
    if (id.clock <= UINT32_MAX && length < kBig) [[likely]] {
      clock_ = static_cast<uint32_t>(id.clock);
      length_ = static_cast<uint32_t>(length);
    } else {
      placeBig(id.clock, length);
    }
  }
  void setId(const Id& id) { place(id, length()); }
  void setLength(uint64_t length) { place(id(), length); }
  bool countable() const { return !gc && content.countable(); }

  // The origins (meaningful with hasOrigin / hasRightOrigin). Set them
  // once `id` holds the item's client.
  [[gnu::always_inline]] Id origin() const { return originElsewhere_ ? rare()->origin : Id{client_, originClock_}; }
  [[gnu::always_inline]] Id rightOrigin() const {
    return rightOriginElsewhere_ ? rare()->rightOrigin : Id{client_, rightOriginClock_};
  }
  // Whether the origin is `o`, without making the id.
  [[gnu::always_inline]] bool originIs(const Id& o) const {
    return originElsewhere_ ? rare()->origin == o : originClock_ == o.clock && client_ == o.client;
  }
  [[gnu::always_inline]] bool rightOriginIs(const Id& o) const {
    return rightOriginElsewhere_ ? rare()->rightOrigin == o : rightOriginClock_ == o.clock && client() == o.client;
  }
  // Whether the origin is the item's own client at a clock kept in place,
  // which originClock() then reads.
  [[gnu::always_inline]] bool originInPlace() const { return !originElsewhere_; }
  [[gnu::always_inline]] bool rightOriginInPlace() const { return !rightOriginElsewhere_; }
  [[gnu::always_inline]] uint64_t originClock() const { return originClock_; }
  [[gnu::always_inline]] uint64_t rightOriginClock() const { return rightOriginClock_; }
  [[gnu::always_inline]] void setOrigin(const Id& o) { originElsewhere_ = place(o, originClock_, &ItemRare::origin); }
  [[gnu::always_inline]] void setRightOrigin(const Id& o) {
    rightOriginElsewhere_ = place(o, rightOriginClock_, &ItemRare::rightOrigin);
  }
  // Both origins at once, each meaningful where its `has` is true: the
  // flags share a byte, written once here rather than bit by bit, each
  // write then waiting for the one before.
  [[gnu::always_inline]] void placeOrigins(bool hasO, const Id& o, bool hasR, const Id& r) {
    const bool oElsewhere = hasO && elsewhere(o), rElsewhere = hasR && elsewhere(r);
    hasOrigin = hasO;
    hasRightOrigin = hasR;
    originElsewhere_ = oElsewhere;
    rightOriginElsewhere_ = rElsewhere;
    if (oElsewhere || rElsewhere) [[unlikely]] {
      ItemRare& r2 = rareFields();
      if (oElsewhere) r2.origin = o;
      if (rElsewhere) r2.rightOrigin = r;
    }
    originClock_ = hasO ? static_cast<uint32_t>(o.clock) : 0;
    rightOriginClock_ = hasR ? static_cast<uint32_t>(r.clock) : 0;
  }
  // An origin in the item's own client, at `clock`.
  [[gnu::always_inline]] void setOwnOrigin(uint64_t clock) { setOrigin({client_, clock}); }
  [[gnu::always_inline]] void setOwnRightOrigin(uint64_t clock) { setRightOrigin({client_, clock}); }

  [[gnu::always_inline]] const std::string* parentSub() const {
    const ItemRare* r = rare();
    return r ? r->parentSub : nullptr;
  }
  [[gnu::always_inline]] void setParentSub(const std::string* key) {
    if (key || rare()) rareFields().parentSub = key;
  }
  [[gnu::always_inline]] Type* type() const {
    const ItemRare* r = rare();
    return r ? r->type.get() : nullptr;
  }
  [[gnu::always_inline]] void resetType() {
    if (ItemRare* r = rare()) r->type.reset();
  }
  ItemRare& rareFields() {
    if (!(up_ & 1)) [[unlikely]]
      makeRare();
    return *rare();
  }

 private:
  [[gnu::noinline]] void placeBig(uint64_t clock, uint64_t length) {
    ItemRare& r = rareFields();
    r.id = {client_, clock};
    r.length = length;
    clock_ = 0;
    length_ = kBig;
  }
  [[gnu::always_inline]] bool big() const { return length_ == kBig; }
  [[gnu::noinline]] void makeRare() {
    auto* r = new ItemRare;
    r->parent = reinterpret_cast<Type*>(up_);
    up_ = reinterpret_cast<uintptr_t>(r) | 1;
  }
  // `o` in place or whole out of line; whether out of line.
  [[gnu::always_inline]] bool place(const Id& o, uint32_t& clock, Id ItemRare::*whole) {
    const bool out = elsewhere(o);
    if (out) [[unlikely]]
      rareFields().*whole = o;
    else
      clock = static_cast<uint32_t>(o.clock);
    return out;
  }
  // Whether `o` is kept whole out of line, not in place (the item's own
  // client, a clock 32 bits hold).
  [[gnu::always_inline]] bool elsewhere(const Id& o) const { return o.client != client_ || o.clock > UINT32_MAX; }
};
// A document is mostly its items: a field added here costs every one.
static_assert(sizeof(Item) <= 64);
// The parent word's low bit tells the two apart.
static_assert(alignof(Type) > 1 && alignof(ItemRare) > 1);

class StructList {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The const look-ups only read; the others also remember the chunk they
  // ended in, and every look-up tries that chunk and its neighbours before
  // searching: the passes over a transaction's structs walk close to their
  // previous position. A remembered place is always checked, never trusted.
  Item* at(size_t i) const {
    auto [c, k] = locate(i);
    return chunks_[c][k];
  }
  Item* at(size_t i) {
    auto [c, k] = locate(i);
    hintChunk_ = c;
    hintOffset_ = k;
    return chunks_[c][k];
  }
  // Replaces the struct at i by one starting at the same clock.
  void set(size_t i, Item* item);
  Item* back() const { return chunks_.back().back(); }
  Item* front() const { return chunks_.front().front(); }
  void push_back(Item* item) {
    if (chunks_.empty() || chunks_.back().size() >= kChunk || !fits(chunks_.size() - 1, item->clock())) [[unlikely]]
      addChunk(item->clock());
    auto& items = chunks_.back();
    auto& clocks = clocks_.back();
    // A chunk made here has room for kChunk: stores, not calls (a list's
    // first, and one split off by insert(), may have to grow).
    if (items.size() < items.capacity() && clocks.size() < clocks.capacity()) [[likely]] {
      // (said again in the vectors' own terms, so that their growing is
      // not compiled in here)
      if (items.end() == items.begin() + static_cast<std::ptrdiff_t>(items.capacity()) ||
          clocks.end() == clocks.begin() + static_cast<std::ptrdiff_t>(clocks.capacity()))
        __builtin_unreachable();
      items.emplace_back(item);
      clocks.emplace_back(static_cast<uint32_t>(item->clock() - firstClocks_.back()));
    } else {
      growAndPush(item);
    }
    ++size_;
  }
  // push_back of n structs in order, a chunk at a time.
  void append(Item* const* items, size_t n);
  void insert(size_t i, Item* item);
  void erase(size_t i, size_t n);
  // Index of the struct holding `clock`, or npos.
  size_t find(uint64_t clock) const;
  size_t find(uint64_t clock);
  // The struct holding `clock` and its index, or nullptr.
  Item* lookup(uint64_t clock, size_t& index);
  static constexpr size_t npos = static_cast<size_t>(-1);

  // The highest index j in [first, i] whose struct and the one before it
  // satisfy p(before, at j), or npos; first >= 1. A walk over the chunks,
  // not a look-up per index.
  template <class P>
  size_t lastPairWhere(size_t first, size_t i, P&& p) const {
    if (first == 0 || i < first || i >= size_) return npos;
    auto [c, k] = locate(i);
    const Item* right = chunks_[c][k];
    for (size_t j = i;; --j) {
      if (k == 0) {
        --c;
        k = chunks_[c].size();
      }
      const Item* left = chunks_[c][--k];
      if (p(left, right)) return j;
      if (j == first) return npos;
      right = left;
    }
  }

  // The first index from `i` on whose struct fails p, or size(): a walk
  // over the chunks, not a look-up per index.
  template <class P>
  size_t skipWhile(size_t i, P&& p) const {
    if (i >= size_) return size_;
    auto [c, k] = locate(i);
    for (; c < chunks_.size(); ++c, k = 0) {
      const auto& chunk = chunks_[c];
      for (size_t j = k; j < chunk.size(); ++j, ++i)
        if (!p(chunk[j])) return i;
    }
    return size_;
  }

  // Calls f on each struct from flat index `from` on while it returns true.
  // f may replace structs (set) but neither add nor remove any.
  template <class F>
  void forEachFromWhile(size_t from, F&& f) {
    if (from >= size_) return;
    auto [c, k] = locate(from);
    for (; c < chunks_.size(); ++c, k = 0) {
      for (size_t j = k; j < chunks_[c].size(); ++j)
        if (!f(chunks_[c][j])) return;
    }
  }

  // Calls f on every struct from flat index `from` on.
  template <class F>
  void forEachFrom(size_t from, F&& f) const {
    if (from >= size_) return;
    auto [c, k] = locate(from);
    for (; c < chunks_.size(); ++c, k = 0) {
      // The chunk's bounds held apart: f may write through a char pointer,
      // which would make them be read again each turn.
      Item* const* const items = chunks_[c].data();
      const size_t n = chunks_[c].size();
      for (size_t j = k; j < n; ++j) {
        // No request for the items ahead: a document read from one state
        // has them side by side, one cache line each, which the processor
        // fetches ahead unasked; asking cost that walk more (some 6 %)
        // than it saved an edited document's, whose items are scattered.
        f(items[j]);
      }
    }
  }

 private:
  static constexpr size_t kChunk = 512, kFirstRoom = 8;
  // chunk index and offset of flat index i
  std::pair<size_t, size_t> locate(size_t i) const {
    if (chunkHoldsIndex(hintChunk_, i)) return {hintChunk_, i - starts_[hintChunk_]};
    return locateElsewhere(i);
  }
  std::pair<size_t, size_t> locateElsewhere(size_t i) const;
  // chunk and offset of the struct holding `clock`, or npos as chunk
  // (inline in the look-ups: the whole of each)
  [[gnu::always_inline]] std::pair<size_t, size_t> search(uint64_t clock) const;
  // whether chunk c holds flat index i / may hold clock
  bool chunkHoldsIndex(size_t c, size_t i) const {
    // i before the chunk's start wraps around and fails the second test too
    return c < chunks_.size() && i - starts_[c] < chunks_[c].size();
  }
  // Whether chunk c can list a struct at `clock` after its first.
  bool fits(size_t c, uint64_t clock) const { return clock - firstClocks_[c] <= UINT32_MAX; }
  bool chunkHoldsClock(size_t c, uint64_t clock) const {
    return c < chunks_.size() && firstClocks_[c] <= clock && (c + 1 == chunks_.size() || clock < firstClocks_[c + 1]);
  }
  void reindex(size_t fromChunk);
  void addChunk(uint64_t firstClock);
  void growAndPush(Item* item);
  // Chunk c's first clock made `first`, its entries' distances redone.
  void rebase(size_t c, uint64_t first);
  void insertChunk(size_t c, std::vector<Item*> items);

  std::vector<std::vector<Item*>> chunks_;
  // Each entry's first clock beside it, and each chunk's first clock: the
  // searches by clock read these contiguous numbers, not the items (a
  // struct's clock never changes while it is listed). An entry's is kept
  // as its distance from its chunk's first, in 32 bits: half the room, for
  // an entry per struct; a struct further than that from a chunk's first
  // starts a chunk of its own.
  std::vector<std::vector<uint32_t>> clocks_;
  std::vector<uint64_t> firstClocks_;
  std::vector<size_t> starts_;  // flat index of each chunk's first entry
  size_t size_ = 0;
  size_t hintChunk_ = 0, hintOffset_ = 0;  // where the last non-const look-up ended
};

}  // namespace ombrel::crdt
