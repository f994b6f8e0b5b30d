#include "crdt/doc.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "crdt/content.hpp"
#include "crdt/struct_reader.hpp"

namespace ombrel::crdt {

namespace {

// The state before the transaction of each client it added structs to (the
// others have not moved): kept as they are touched, not copied whole. A
// transaction touches few clients, most often one, which a scan finds
// first; one of many clients (a whole state's) is looked up by an index
// built once the scan would be long, where a sorted insert moved every
// entry after it for each client.
class BeforeStates {
 public:
  using Entry = std::pair<uint64_t, uint64_t>;
  std::optional<uint64_t> find(uint64_t client) const {
    if (clocks_.empty()) {
      for (const Entry& e : v_)
        if (e.first == client) return e.second;
      return std::nullopt;
    }
    const auto it = clocks_.find(client);
    return it == clocks_.end() ? std::nullopt : std::optional<uint64_t>(it->second);
  }
  void add(uint64_t client, uint64_t clock) {
    v_.emplace_back(client, clock);
    if (!clocks_.empty()) {
      clocks_.emplace(client, clock);
    } else if (v_.size() > kScanned) {
      clocks_.reserve(2 * v_.size());
      clocks_.insert(v_.begin(), v_.end());
    }
  }
  bool empty() const { return v_.empty(); }
  void clear() {
    v_.clear();
    if (!clocks_.empty()) clocks_ = {};
  }
  auto begin() const { return v_.begin(); }
  auto end() const { return v_.end(); }

 private:
  static constexpr size_t kScanned = 16;
  std::vector<Entry> v_;
  std::unordered_map<uint64_t, uint64_t> clocks_;
};

struct Transaction {
  // Empties it for the next update, keeping what it allocated: most updates
  // are one small edit, and the allocations would outweigh the work. The
  // delete set keeps its clients, with no ranges.
  void reset() {
    before.clear();
    if (deleted) {
      for (auto& [client, ranges] : ds) ranges.clear();
      for (auto& [client, ranges] : born) ranges.clear();
    }
    deleted = false;
    mergeStructs.clear();
  }
  // The delete set's ranges of the client deleted from last: deletes come
  // in runs of one client, and the map's nodes stay where they are.
  void addDeleted(uint64_t client, uint64_t clock, uint64_t length) {
    if (!lastDeleted || lastDeletedClient != client) {
      lastDeleted = &ds[client];
      lastDeletedClient = client;
    }
    lastDeleted->push_back({clock, length});
    deleted = true;
  }
  // Deleted runs integrated as such (most of a whole state's deletions):
  // deleted from the start, with no content to collect, so kept apart from
  // the delete set that the cleanup walks. A client's structs integrate in
  // clock order: its adjacent runs are joined as they come.
  // Inline, with what is seldom done (another client, a vector to grow)
  // out of line: a whole state adds a run for most of its deleted structs.
  [[gnu::always_inline]] void addBornDeleted(uint64_t client, uint64_t clock, uint64_t length) {
    if (!lastBorn || lastBornClient != client) [[unlikely]]
      bornOfClient(client);
    std::vector<DeleteRange>& runs = *lastBorn;
    if (!runs.empty() && runs.back().clock + runs.back().length == clock)
      runs.back().length += length;
    else if (runs.size() < runs.capacity()) [[likely]]
      runs.push_back({clock, length});
    else
      growBorn(clock, length);
    deleted = true;
  }
  [[gnu::noinline]] void bornOfClient(uint64_t client) {
    lastBorn = &born[client];
    lastBornClient = client;
  }
  [[gnu::noinline]] void growBorn(uint64_t clock, uint64_t length) { lastBorn->push_back({clock, length}); }
  // Whether [clock, end) lies within one run integrated deleted, for the
  // ranges of one client visited by increasing clock (`at` is the cursor).
  static bool bornDeleted(const std::vector<DeleteRange>& runs, size_t& at, uint64_t clock, uint64_t end) {
    while (at < runs.size() && runs[at].clock + runs[at].length <= clock) ++at;
    return at < runs.size() && runs[at].clock <= clock && end <= runs[at].clock + runs[at].length;
  }
  const std::vector<DeleteRange>* bornOf(uint64_t client) const {
    if (!deleted) return nullptr;
    auto it = born.find(client);
    return it == born.end() || it->second.empty() ? nullptr : &it->second;
  }
  // Ranges are only ever added to the delete set, through addDeleted: half
  // the updates of an editing session delete nothing, and the walks over
  // the delete set's clients are skipped for them.
  bool deletedAny() const { return deleted; }

  BeforeStates before;
  DeleteSet ds;
  std::vector<Id> mergeStructs;
  std::vector<DeleteRange>* lastDeleted = nullptr;
  uint64_t lastDeletedClient = 0;
  DeleteSet born;
  std::vector<DeleteRange>* lastBorn = nullptr;
  uint64_t lastBornClient = 0;
  bool deleted = false;
};

struct PendingStructs {
  std::map<uint64_t, uint64_t> missing;  // lowest missing clock per client
  std::string update;
};

// A set of items for the conflict resolution: a few items almost always,
// but many concurrent inserts at one place must not cost quadratic time.
class ItemSet {
 public:
  void clear() {
    small_.clear();
    if (!large_.empty()) large_ = {};
  }
  void insert(const Item* item) {
    if (large_.empty() && small_.size() < kSmall) {
      small_.push_back(item);
      return;
    }
    if (large_.empty()) large_.insert(small_.begin(), small_.end());
    large_.insert(item);
  }
  bool contains(const Item* item) const {
    if (!large_.empty()) return large_.contains(item);
    return std::find(small_.begin(), small_.end(), item) != small_.end();
  }

 private:
  static constexpr size_t kSmall = 16;
  std::vector<const Item*> small_;
  std::unordered_set<const Item*> large_;
};

bool sameOrigin(bool hasA, const Id& a, bool hasB, const Id& b) {
  if (!hasA || !hasB) return hasA == hasB;
  return a == b;
}

}  // namespace

// The document's items, in blocks that grow with the document (a quarter
// of what it holds, within bounds): contiguous items read faster in the
// walks over a client's structs than a deque's three per node, with one
// allocation per block, and a small document wastes little. Items never
// move; each is constructed when handed out.
class ItemArena {
 public:
  ItemArena() = default;
  ItemArena(const ItemArena&) = delete;
  ItemArena& operator=(const ItemArena&) = delete;
  ~ItemArena() {
    if (!blocks_.empty()) blocks_.back().used = static_cast<size_t>(next_ - blocks_.back().items);
    for (auto& b : blocks_) {
      std::destroy_n(b.items, b.used);
      std::allocator<Item>().deallocate(b.items, b.capacity);
    }
  }

  // Room for the next n items in one block, where n is more than the
  // blocks made as the arena grows would hold (at most kReserved), or
  // where the arena has none yet: an update read into an empty document
  // then has its items side by side, allocated at once, in the block that
  // lastBlock() tells. Untouched room costs address space only.
  void reserve(size_t n) {
    n = std::clamp(n, kFirst, kReserved);
    if ((n <= kGrowth && !blocks_.empty()) || static_cast<size_t>(end_ - next_) >= n) return;
    if (!blocks_.empty()) blocks_.back().used = static_cast<size_t>(next_ - blocks_.back().items);
    blocks_.push_back({std::allocator<Item>().allocate(n), 0, n});
    next_ = blocks_.back().items;
    end_ = next_ + n;
  }
  // The room of the block items are handed out from now (what reserve()
  // made), used or not.
  std::span<Item> lastBlock() const {
    if (blocks_.empty()) return {};
    return {blocks_.back().items, blocks_.back().capacity};
  }
  // Inline: a whole state makes one item per struct read.
  [[gnu::always_inline]] Item* make() {
    if (next_ == end_) [[unlikely]]
      addBlock();
    ++total_;
    // Default-initialized, member by member: value-initialization would
    // clear the whole item first, a block store slower than the item's reading.
    return ::new (static_cast<void*>(next_++)) Item;
  }

 private:
  [[gnu::noinline]] void addBlock() {
    if (!blocks_.empty()) blocks_.back().used = blocks_.back().capacity;
    const size_t capacity = std::clamp<size_t>(total_ / 4, kFirst, kGrowth);
    blocks_.push_back({std::allocator<Item>().allocate(capacity), 0, capacity});
    next_ = blocks_.back().items;
    end_ = next_ + capacity;
  }

  static constexpr size_t kFirst = 16, kGrowth = 1024, kReserved = size_t{1} << 17;
  struct Block {
    Item* items;
    size_t used;
    size_t capacity;
  };
  std::vector<Block> blocks_;  // `used` is kept up to date for all but the last
  Item* next_ = nullptr;       // the last block's next free item
  Item* end_ = nullptr;
  size_t total_ = 0;
};

struct Doc::Impl {
  ItemArena arena;
  std::vector<Item*> freeItems;
  std::vector<Item*> garbage;  // recycled once the whole update is done
  std::unordered_map<uint64_t, StructList> clients;
  std::map<std::string, std::unique_ptr<Type>, std::less<>> roots;
  std::unordered_set<std::string> keys;
  std::optional<PendingStructs> pendingStructs;
  std::optional<std::string> pendingDs;
  // scratch sets of the conflict resolution, kept to avoid allocations
  ItemSet conflicting, beforeOrigin;
  Transaction transaction;  // the one being applied, kept between updates
  // The texts of the whole state streamed into the document, side by side
  // in blocks of an eighth of the update (within bounds), borrowed by their
  // items (Content::borrow): an allocation for many instead of one each,
  // and for a short one a copy of 16 bytes instead of a string's filling
  // (a call each, a good part of reading such a state). Each block has 16
  // bytes to spare past its end, so that 16 can be read from any text's
  // start. Kept with the document: an item whose text changes takes a copy
  // of its own. A text of more than half a block keeps its own from the
  // start.
  std::vector<std::unique_ptr<char[]>> borrowedTexts;
  char* borrowedAt = nullptr;
  size_t borrowedLeft = 0;
  // `text` followed by at least 16 readable bytes.
  [[gnu::always_inline]] void borrowText(Content& c, std::string_view text, size_t updateSize) {
    if (text.size() > borrowedLeft) [[unlikely]] {
      if (!newTextBlock(text.size(), updateSize)) return storeText(c, text, text.size());
    }
    if (text.size() <= 16) [[likely]]
      std::memcpy(borrowedAt, text.data(), 16);
    else
      std::memcpy(borrowedAt, text.data(), text.size());
    c.borrow(borrowedAt, static_cast<uint32_t>(text.size()));
    borrowedAt += text.size();
    borrowedLeft -= text.size();
  }
  // False for a text too long to share a block.
  [[gnu::noinline]] bool newTextBlock(size_t size, size_t updateSize) {
    const size_t block = std::clamp<size_t>(updateSize / 8, 4096, size_t{1} << 22);
    if (size > block / 2) return false;
    borrowedTexts.push_back(std::make_unique_for_overwrite<char[]>(block + 16));
    borrowedAt = borrowedTexts.back().get();
    borrowedLeft = block;
    return true;
  }
  // The delete set of the last update applied as bytes, its buffers kept
  // for the next one.
  DeleteList deletes;
  // Small updates leave their buffers for the next one (most updates are
  // one small edit); a large one gives them back rather than holding its
  // size for the document's lifetime.
  static constexpr size_t kBuffersKept = 256;
  void trimBuffers() {
    size_t held = staged.capacity() + stagedGroups.capacity() + stagedParents.capacity() + deletes.capacity();
    for (const auto& d : deletes) held += d.second.capacity();
    if (held <= kBuffersKept) return;
    staged = {};
    stagedGroups = {};
    stagedParents = {};
    deletes = {};
  }
  bool generalOnly = false;  // tests: applySingle() and appendKeystroke() off
  // The largest update applied as bytes: a whole state is about as large
  // (a document is mostly loaded from one), so its encoding reserves that
  // much at once instead of growing through copies.
  size_t largestUpdate = 0;

  // Applies the staged update with `deletes` as one transaction.
  ApplyReport applyUpdate(const DeleteList& deletes) {
    Transaction& tr = transaction;
    tr.reset();
    if (!applySingle(tr, deletes)) applyStaged(tr, deletes);
    return finish(tr);
  }

  // Ends the transaction applied: the cleanup, and what it did.
  ApplyReport finish(Transaction& tr) {
    ApplyReport report;
    report.deleted = tr.deletedAny();
    cleanup(tr);
    recycle();
    report.stateVectorChanged = !tr.before.empty();  // every struct added moves its client's state
    return report;
  }

  // ---- store ----

  [[gnu::always_inline]] Item* alloc() {
    if (!freeItems.empty()) {
      Item* item = freeItems.back();
      freeItems.pop_back();
      return item;
    }
    return arena.make();
  }

  // An item handed back, as new. Destroyed and default-constructed in
  // place: assigning Item{} would first clear a whole temporary Item, a
  // block store that costs more than the rest of a keystroke's recycling.
  void renew(Item* item) {
    std::destroy_at(item);
    ::new (static_cast<void*>(item)) Item;
  }

  void recycle() {
    for (Item* item : garbage) {
      renew(item);
      freeItems.push_back(item);
    }
    garbage.clear();
  }

  [[gnu::always_inline]] uint64_t state(uint64_t client) const {
    const StructList* l = nullptr;
    if (lastList && lastClient == client) {
      l = lastList;
    } else {
      auto it = clients.find(client);
      if (it == clients.end()) return 0;
      l = &it->second;
    }
    if (l->empty()) return 0;
    const Item* last = l->back();
    return last->clock() + last->length();
  }

  StateVector stateVector() const {
    StateVector sv;
    for (const auto& [client, list] : clients)
      if (!list.empty()) sv[client] = state(client);
    return sv;
  }

  // The list of the client looked up last: the passes take many structs of
  // one client in a row. Lists never move once in the map.
  uint64_t lastClient = 0;
  StructList* lastList = nullptr;
  [[gnu::always_inline]] StructList& list(uint64_t client) {
    if (lastList && lastClient == client) [[likely]]
      return *lastList;
    return otherList(client);
  }
  [[gnu::noinline]] StructList& otherList(uint64_t client) {
    lastClient = client;
    lastList = &clients[client];
    return *lastList;
  }

  // The struct holding `id`; the caller made sure it is integrated.
  Item* getItem(const Id& id) {
    auto& l = list(id.client);
    size_t i = 0;
    return l.lookup(id.clock, i);
  }

  Type* rootType(std::string_view name) {
    auto it = roots.find(name);
    if (it == roots.end()) {
      auto t = std::make_unique<Type>();
      t->root = true;
      t->name = std::string(name);
      it = roots.emplace(std::string(name), std::move(t)).first;
    }
    return it->second.get();
  }

  const std::string* intern(const std::string& key) { return &*keys.insert(key).first; }

  // ---- splitting ----

  Item* splitItem(Transaction& tr, Item* left, uint64_t diff) {
    Item* right = alloc();
    right->place({left->client(), left->clock() + diff}, left->length() - diff);
    right->left = left;
    right->hasOrigin = true;
    right->setOwnOrigin(left->clock() + diff - 1);
    right->right = left->right;
    right->hasRightOrigin = left->hasRightOrigin;
    if (left->hasRightOrigin) right->setRightOrigin(left->rightOrigin());
    right->setParent(left->parent());
    right->setParentSub(left->parentSub());
    right->content = left->content.splice(diff);
    right->deleted = left->deleted;
    right->keep = left->keep;
    left->right = right;
    if (right->right) right->right->left = right;
    tr.mergeStructs.push_back(right->id());
    if (right->parentSub() && !right->right) right->parent()->setEntry(*right->parentSub(), right);
    left->setLength(diff);
    return right;
  }

  Item* getItemCleanStart(Transaction& tr, const Id& id) {
    auto& l = list(id.client);
    size_t i = 0;
    Item* s = l.lookup(id.clock, i);
    if (!s) return nullptr;
    if (s->clock() < id.clock && !s->gc) {
      Item* r = splitItem(tr, s, id.clock - s->clock());
      l.insert(i + 1, r);
      return r;
    }
    return s;
  }

  Item* getItemCleanEnd(Transaction& tr, const Id& id) {
    auto& l = list(id.client);
    size_t i = 0;
    Item* s = l.lookup(id.clock, i);
    if (!s) return nullptr;
    if (id.clock != s->clock() + s->length() - 1 && !s->gc)
      l.insert(i + 1, splitItem(tr, s, id.clock - s->clock() + 1));
    return s;
  }

  // ---- deleting ----

  // Marks one item deleted; true when it holds a type whose content must go too.
  bool markDeleted(Transaction& tr, Item* item) {
    if (item->countable() && !item->parentSub() && item->parent()) item->parent()->length -= item->length();
    item->deleted = true;
    tr.addDeleted(item->client(), item->clock(), item->length());
    return item->content.kind == ContentKind::Type && item->type();
  }

  // Deletes an item and, for a type, everything below it, in the order Yjs
  // visits them (list children, then map entries in key order, each subtree
  // before the next sibling). Walked with an explicit stack: types may nest
  // as deep as an update makes them.
  void deleteItem(Transaction& tr, Item* item) {
    if (item->deleted || !markDeleted(tr, item)) return;
    struct Frame {
      Type* type;
      Item* next;       // next list child
      size_t key = 0;   // next map entry, once the list is done
    };
    std::vector<Frame> stack{{item->type(), item->type()->start}};
    while (!stack.empty()) {
      Frame& f = stack.back();
      Item* child;
      if (f.next) {
        child = f.next;
        f.next = child->right;
      } else if (f.key < f.type->keyOrder.size()) {
        child = f.type->map.find(*f.type->keyOrder[f.key++])->second;
      } else {
        stack.pop_back();
        continue;
      }
      if (child->deleted) {
        if (child->clock() < beforeClock(tr, child->client())) tr.mergeStructs.push_back(child->id());
      } else if (markDeleted(tr, child)) {
        stack.push_back({child->type(), child->type()->start});
      }
    }
  }

  // ---- integration ----

  [[gnu::always_inline]] void addStruct(Transaction& tr, Item* item) {
    StructList& l = list(item->client());
    if (!tr.before.find(item->client())) {
      tr.before.add(item->client(), l.empty() ? 0 : l.back()->clock() + l.back()->length());
    }
    l.push_back(item);
  }

  // The same for n structs of one client that follow its last, in order.
  void addStructs(Transaction& tr, uint64_t client, Item* const* items, size_t n) {
    StructList& l = list(client);
    if (!tr.before.find(client)) tr.before.add(client, l.empty() ? 0 : l.back()->clock() + l.back()->length());
    l.append(items, n);
  }

  uint64_t beforeClock(const Transaction& tr, uint64_t client) const {
    const auto before = tr.before.find(client);
    return before ? *before : state(client);
  }

  void integrateGc(Transaction& tr, Item* item) {
    item->gc = true;
    item->deleted = true;
    item->left = item->right = nullptr;
    item->hasOrigin = item->hasRightOrigin = false;
    item->setOwnOrigin(0);
    item->setOwnRightOrigin(0);
    item->resetRare();
    item->setParent(nullptr);
    item->content = Content{};
    addStruct(tr, item);
  }

  [[gnu::always_inline]] void integrateItem(Transaction& tr, Item* item, uint64_t offset) {
    if (offset > 0) {
      item->place({item->client(), item->clock() + offset}, item->length() - offset);
      item->left = getItemCleanEnd(tr, {item->client(), item->clock() - 1});
      item->hasOrigin = true;
      item->setOrigin(item->left->lastId());
      item->content = item->content.splice(offset);
    }
    Type* parent = item->parent();
    if (!parent) {
      integrateGc(tr, item);
      return;
    }
    if ((!item->left && (!item->right || item->right->left != nullptr)) ||
        (item->left && item->left->right != item->right)) {
      Item* left = item->left;
      Item* o;
      if (left) {
        o = left->right;
      } else if (item->parentSub()) {
        auto it = parent->map.find(*item->parentSub());
        o = it == parent->map.end() ? nullptr : it->second;
        while (o && o->left) o = o->left;
      } else {
        o = parent->start;
      }
      conflicting.clear();
      beforeOrigin.clear();
      while (o && o != item->right) {
        beforeOrigin.insert(o);
        conflicting.insert(o);
        if (sameOrigin(item->hasOrigin, item->origin(), o->hasOrigin, o->origin())) {
          if (o->client() < item->client()) {
            left = o;
            conflicting.clear();
          } else if (sameOrigin(item->hasRightOrigin, item->rightOrigin(), o->hasRightOrigin, o->rightOrigin())) {
            break;
          }
        } else if (o->hasOrigin && beforeOrigin.contains(getItem(o->origin()))) {
          if (!conflicting.contains(getItem(o->origin()))) {
            left = o;
            conflicting.clear();
          }
        } else {
          break;
        }
        o = o->right;
      }
      item->left = left;
    }
    if (item->left) {
      item->right = item->left->right;
      item->left->right = item;
    } else {
      Item* r;
      if (item->parentSub()) {
        auto it = parent->map.find(*item->parentSub());
        r = it == parent->map.end() ? nullptr : it->second;
        while (r && r->left) r = r->left;
      } else {
        r = parent->start;
        parent->start = item;
      }
      item->right = r;
    }
    if (item->right) {
      item->right->left = item;
    } else if (item->parentSub()) {
      parent->setEntry(*item->parentSub(), item);
      if (item->left) deleteItem(tr, item->left);
    }
    if (!item->parentSub() && item->countable() && !item->deleted) parent->length += item->length();
    addStruct(tr, item);
    switch (item->content.kind) {
      case ContentKind::Deleted:
        tr.addBornDeleted(item->client(), item->clock(), item->content.deletedLength);
        item->deleted = true;
        break;
      case ContentKind::Type: {
        auto& type = item->rareFields().type;
        type = std::make_unique<Type>();
        type->ref = item->content.typeRef;
        type->name = item->content.str();
        type->item = item;
        break;
      }
      case ContentKind::Format: parent->hasFormatting = true; break;
      default: break;
    }
    if ((parent->item && parent->item->deleted) || (item->parentSub() && item->right)) deleteItem(tr, item);
  }

  // What integrateStruct and integrateItem do for the usual struct of a
  // whole state, in one step: text or a deleted run whose origin is the
  // whole of `left`, a list item, with the right neighbour it was made
  // with still right of `left` (no conflict to resolve, nothing to split)
  // and a parent that is not deleted. False, with nothing done, for any
  // other struct. The caller lists it in its client's structs.
  [[gnu::always_inline]] bool linkAfter(Transaction& tr, Item* item, Item* left) {
    const ContentKind kind = item->content.kind;
    if (kind != ContentKind::String && kind != ContentKind::Deleted) return false;
    Type* parent = left->parent();
    Item* right = left->right;
    if (left->gc || !parent || left->parentSub() || (parent->item && parent->item->deleted)) return false;
    if (item->hasRightOrigin ? !right || right->gc || !item->rightOriginIs(right->id()) : right != nullptr) return false;
    item->left = left;
    item->right = right;
    item->setParent(parent);
    left->right = item;
    if (right) right->left = item;
    if (kind == ContentKind::Deleted) {
      tr.addBornDeleted(item->client(), item->clock(), item->content.deletedLength);
      item->deleted = true;
    } else {
      parent->length += item->length();
    }
    return true;
  }

  // ---- reading an update into items ----

  // A struct read from an update and not integrated yet. Its Item is built
  // as the struct is read (its content read in place, not moved from a
  // Struct) and holds its id and length, a Skip's too; integration takes it
  // or it is given back. Two words: a document that comes the general way
  // has a record per struct beside its items while it is read.
  struct Staged {
    Item* item = nullptr;  // nullptr once integrated
    uint32_t parent = kNoParent;  // in stagedParents: the few structs that name their parent or key
    StructKind kind = StructKind::Item;
    Id id() const { return item->id(); }
    uint64_t length() const { return item->length(); }
  };
  static constexpr uint32_t kNoParent = UINT32_MAX;
  struct StagedParent {
    ParentRef::Kind kind = ParentRef::Kind::None;
    std::string_view root;  // into the update's bytes, which outlive the integration
    Id item;
    bool hasParentSub = false;
    std::string_view parentSub;
  };
  struct StagedGroup {
    uint64_t client;
    size_t begin, end;  // in staged
  };
  // The update being integrated, kept between updates for their buffers.
  std::vector<Staged> staged;
  // Room for `more` staged structs beyond those held, growing as push_back
  // would: a group's count reserved exactly made each of an update's many
  // small groups copy all the structs staged before it.
  void stageRoom(size_t more) {
    const size_t need = staged.size() + more;
    if (need > staged.capacity()) staged.reserve(std::max(need, 2 * staged.capacity()));
  }
  std::vector<StagedParent> stagedParents;
  std::vector<StagedGroup> stagedGroups;

  void release(Item* item) {
    renew(item);
    freeItems.push_back(item);
  }

  [[gnu::always_inline]] void stageStruct(Item* item, const StructFields& f) {
    staged.push_back(staging(item, f));
    stagedGroups.back().end = staged.size();
  }

  // An item takes the id, length and origins its struct was read with.
  [[gnu::always_inline]] static void placeStruct(Item* item, const StructFields& f) {
    item->place(f.id, f.length);
    item->placeOrigins(f.hasOrigin, f.origin, f.hasRightOrigin, f.rightOrigin);
  }

  // A struct read, as staged.
  [[gnu::always_inline]] Staged staging(Item* item, const StructFields& f) {
    Staged s;
    s.kind = f.kind;
    placeStruct(item, f);
    s.item = item;
    if (f.parentKind != ParentRef::Kind::None || f.hasParentSub) {
      s.parent = static_cast<uint32_t>(stagedParents.size());
      stagedParents.push_back({f.parentKind, f.parentRoot, f.parentItem, f.hasParentSub, f.parentSub});
    }
    return s;
  }

  void clearStaged() {
    for (const Staged& s : staged)
      if (s.item) release(s.item);
    staged.clear();
    stagedParents.clear();
    stagedGroups.clear();
  }

  // Reads a whole update: its structs as staged items, its delete set into
  // `deletes`. A malformed update leaves nothing staged and the Doc as it was.
  Result<void> stage(std::string_view bytes, DeleteList& deletes) {
    struct Sink {
      Impl& d;
      Item* current = nullptr;
      void group(uint64_t client, uint64_t, uint64_t countHint) {
        d.stagedGroups.push_back({client, d.staged.size(), d.staged.size()});
        d.stageRoom(countHint);
      }
      Content& begin() {
        current = d.alloc();
        return current->content;
      }
      void drop() { d.release(current); }
      void commit(const StructFields& f) { d.stageStruct(current, f); }
    };
    Reader r(bytes);
    Sink sink{*this};
    readStructGroups(r, sink);
    readDeleteListInto(r, deletes);
    if (!r.ok()) {
      clearStaged();
      return fail("mise à jour CRDT invalide : " + r.error());
    }
    return {};
  }

  // Whether nothing was ever applied: an update applied to such a document
  // may integrate its structs as they are read (streamed), and a refusal
  // returns it to a fresh document.
  bool empty() const { return clients.empty() && roots.empty() && !pendingStructs && !pendingDs; }

  // How many usual structs a whole state's reading links before listing them.
  static constexpr size_t kUnlisted = 64;

  // The outcome of streaming an update into an empty document.
  enum class Streamed { Applied, Refused, Redo };

  // Reads an update into an empty document, integrating each struct as
  // soon as it is read (the item still in cache), in the order the general
  // path takes: the groups come by decreasing client, as Yjs writes them,
  // and within a group the general path integrates struct after struct
  // while each one's dependencies are met. The first struct that is not
  // ready (a dependency on a later group, a gap, a skip) ends the streaming:
  // it and the rest are staged and integrated the general way, from where
  // the general path would be. Groups out of that order (or a client twice)
  // make the general path's order another one: Redo, and the caller applies
  // the update to a fresh document the general way. Refused: malformed, the
  // caller starts from a fresh document again.
  Streamed stream(std::string_view bytes, DeleteList& deletes, Result<ApplyReport>& out) {
    Transaction& tr = transaction;
    tr.reset();
    // The first group's structs (most often all of a whole state's) get
    // their items at once; read ahead here, not as the group begins, which
    // would weigh on the reading loop the group's structs go through.
    if (Reader ahead(bytes); ahead.varUint() > 0) arena.reserve(std::min<uint64_t>(ahead.varUint(), bytes.size()));
    struct Sink {
      Sink(Impl& impl, Transaction& t, size_t size) : d(impl), tr(t), updateSize(size) {}
      Impl& d;
      Transaction& tr;
      size_t updateSize;
      Item* current = nullptr;
      bool streaming = true, redo = false, anyGroup = false;
      uint64_t lastClient = 0, groupCount = 0;
      // The state of the group's client, kept as its structs integrate
      // (only they move it) rather than read from its list's last item.
      uint64_t own = 0;
      RecentItems<true> recent{RecentItems<true>::slotsFor(d.largestUpdate), d.arena.lastBlock()};
      // The usual structs linked and not yet in their client's list (the
      // group's), listed together: one append for many, not a push each.
      // Listed before anything reads the lists: the general way, another
      // group, the end of the structs.
      Item* unlisted[kUnlisted];
      size_t nUnlisted = 0;
      void list() {
        if (nUnlisted == 0) return;
        d.addStructs(tr, lastClient, unlisted, nUnlisted);
        nUnlisted = 0;
      }
      // Integrates the usual struct, placed in its item, at the client's state.
      [[gnu::always_inline]] void link(Item* item) {
        Item* left = item->hasOrigin ? recent.endingAt(item->origin()) : nullptr;
        if (left && d.linkAfter(tr, item, left)) [[likely]] {
          unlisted[nUnlisted++] = item;
          if (nUnlisted == kUnlisted) [[unlikely]]
            list();
        } else {
          list();
          Staged s;
          s.item = item;
          d.integrateStruct(tr, s, 0, left);
        }
        own = item->clock() + item->length();
        recent.add(item);
      }
      void group(uint64_t client, uint64_t, uint64_t countHint) {
        list();
        if (anyGroup && client >= lastClient) streaming = false, redo = true;
        anyGroup = true;
        lastClient = client;
        groupCount = countHint;
        own = d.state(client);
        d.stagedGroups.push_back({client, d.staged.size(), d.staged.size()});
        if (!streaming) d.stageRoom(countHint);
      }
      Content& begin() {
        current = d.alloc();
        return current->content;
      }
      void drop() { d.release(current); }
      // The usual struct read in one go: placed and linked as commit()
      // does below (its conditions are met by what was read).
      bool takesUsual(uint64_t clock) const { return streaming && clock == own; }
      [[gnu::always_inline]] void usual(const UsualStruct& u) {
        Item* item = d.alloc();
        const uint64_t client = lastClient;
        item->place({client, own}, u.length);
        item->placeOrigins(true, {client, u.originClock}, u.hasRight, {client, u.rightClock});
        if (u.text) {
          item->content.kind = ContentKind::String;
          d.borrowText(item->content, u.chars, updateSize);
        } else {
          item->content.kind = ContentKind::Deleted;
          item->content.deletedLength = u.length;
        }
        link(item);
      }
      // Inline in the reader's loop: the fields read are then taken from
      // registers, not loaded whole from the ones just stored in halves, a
      // stall for each.
      [[gnu::always_inline]] void commit(const StructFields& f) {
        if (!streaming) return d.stageStruct(current, f);
        // The usual struct of a whole state: an item placed by origins of
        // its own client alone, at the client's state (none of it known
        // yet, nothing to wait for, no parent named). Integrated as below,
        // less the checks that cannot fail for it.
        if (f.kind == StructKind::Item && f.id.clock == own && f.parentKind == ParentRef::Kind::None &&
            !f.hasParentSub && (f.hasOrigin || f.hasRightOrigin) && (!f.hasOrigin || f.origin.client == f.id.client) &&
            (!f.hasRightOrigin || f.rightOrigin.client == f.id.client)) [[likely]] {
          placeStruct(current, f);
          link(current);
          return;
        }
        list();
        Staged s = d.staging(current, f);
        const uint64_t local = own;
        const Id id = s.id();
        const uint64_t end = id.clock + s.length();
        if (s.kind == StructKind::Skip || local < id.clock || d.missingOf(s)) {
          // not ready: from here on the general way
          streaming = false;
          d.staged.reserve(groupCount);
          d.staged.push_back(s);
          d.stagedGroups.back().end = d.staged.size();
          return;
        }
        Item* item = s.item;
        Item* knownLeft = s.kind == StructKind::Item && item->hasOrigin ? recent.endingAt(item->origin()) : nullptr;
        d.integrateStruct(tr, s, local - id.clock, knownLeft);
        own = std::max(own, end);
        if (s.item) d.release(s.item);  // already known whole
        else recent.add(item);
      }
    };
    Reader r(bytes);
    Sink sink(*this, tr, bytes.size());
    readStructGroups(r, sink);
    sink.list();
    // Most ranges of a whole state's delete set name structs integrated
    // deleted just now, with nothing left to do (applyDeletes would skip
    // them): left out as they are read.
    struct BornDeleted {
      const Transaction& tr;
      const std::vector<DeleteRange>* runs = nullptr;
      size_t at = 0;
      void client(uint64_t client) {
        runs = tr.bornOf(client);
        at = 0;
      }
      bool covers(uint64_t clock, uint64_t length) {
        return runs && Transaction::bornDeleted(*runs, at, clock, clock + length);
      }
    } born{tr};
    readDeleteListInto(r, deletes, born);
    if (!r.ok()) {
      out = fail("mise à jour CRDT invalide : " + r.error());
      return Streamed::Refused;
    }
    if (sink.redo) return Streamed::Redo;
    applyStaged(tr, deletes);
    out = finish(tr);
    return Streamed::Applied;
  }

  // The same from an update already decoded (its contents are moved).
  void stage(Update& u) {
    for (auto& g : u.clients) {
      stagedGroups.push_back({g.client, staged.size(), staged.size()});
      for (auto& s : g.structs) {
        Item* item = alloc();
        item->content = std::move(s.content);
        stageStruct(item, {s.kind, s.id, s.length, s.hasOrigin, s.hasRightOrigin, s.hasParentSub, s.origin,
                           s.rightOrigin, s.parent.kind, s.parent.root, s.parent.item, s.parentSub});
      }
    }
  }

  // A staged struct as a Struct again, for the part of an update that waits.
  Struct toStruct(const Staged& s) const {
    Struct out;
    out.kind = s.kind;
    out.id = s.id();
    out.length = s.length();
    if (s.kind == StructKind::Item) {
      out.hasOrigin = s.item->hasOrigin;
      if (out.hasOrigin) out.origin = s.item->origin();
      out.hasRightOrigin = s.item->hasRightOrigin;
      if (out.hasRightOrigin) out.rightOrigin = s.item->rightOrigin();
      out.content = s.item->content;
    }
    if (s.parent != kNoParent) {
      const StagedParent& p = stagedParents[s.parent];
      out.parent.kind = p.kind;
      out.parent.root = p.root;
      out.parent.item = p.item;
      out.hasParentSub = p.hasParentSub;
      out.parentSub = p.parentSub;
    }
    return out;
  }

  // ---- integrating structs ----

  // Which client a struct still waits for, if any.
  [[gnu::always_inline]] std::optional<uint64_t> missingOf(const Staged& s) const {
    if (s.kind != StructKind::Item) return std::nullopt;
    const Item& i = *s.item;
    const uint64_t client = i.client();
    if (i.hasOrigin) {
      const Id o = i.origin();
      if (o.client != client && o.clock >= state(o.client)) return o.client;
    }
    if (i.hasRightOrigin) {
      const Id o = i.rightOrigin();
      if (o.client != client && o.clock >= state(o.client)) return o.client;
    }
    if (s.parent != kNoParent) {
      const StagedParent& p = stagedParents[s.parent];
      if (p.kind == ParentRef::Kind::Item && p.item.client != client && p.item.clock >= state(p.item.client))
        return p.item.client;
    }
    return std::nullopt;
  }

  // Finds the neighbours and parent of a struct whose dependencies are all
  // present (splitting items as needed) and integrates it from `offset` on
  // unless it is already known. Its item, when integrated, leaves `s`.
  // `knownLeft`, when given, is the struct whose last id is the origin.
  // Inline: called once per struct by each loop over an update's structs,
  // and a call's saving and restoring of registers showed in the profile of
  // a whole state's application.
  [[gnu::always_inline]] void integrateStruct(Transaction& tr, Staged& s, uint64_t offset, Item* knownLeft = nullptr) {
    Item* item = s.item;
    if (s.kind == StructKind::Gc) {
      if (offset >= item->length()) return;
      s.item = nullptr;
      item->place({item->client(), item->clock() + offset}, item->length() - offset);
      integrateGc(tr, item);
      return;
    }
    Item* left = nullptr;
    Item* right = nullptr;
    Type* parent = nullptr;
    const std::string* parentSub = nullptr;
    Id origin = item->origin(), rightOrigin = item->rightOrigin();
    if (item->hasOrigin) {
      left = knownLeft ? knownLeft : getItemCleanEnd(tr, item->origin());
      if (left) origin = left->lastId();
    }
    if (item->hasRightOrigin) {
      // Most often the right origin still follows the origin: no search then
      // (the list holds each linked item at the clock it starts at).
      if (left && left->right && item->rightOriginIs(left->right->id())) right = left->right;
      else right = getItemCleanStart(tr, item->rightOrigin());
      if (right) rightOrigin = right->id();
    }
    const StagedParent* named = s.parent == kNoParent ? nullptr : &stagedParents[s.parent];
    const ParentRef::Kind parentKind = named ? named->kind : ParentRef::Kind::None;
    if ((item->hasOrigin && !left) || (item->hasRightOrigin && !right) || (left && left->gc) || (right && right->gc)) {
      parent = nullptr;
    } else if (parentKind == ParentRef::Kind::None) {
      if (left) {
        parent = left->parent();
        parentSub = left->parentSub();
      } else if (right) {
        parent = right->parent();
        parentSub = right->parentSub();
      }
      // Neighbours from two different lists would corrupt both lists.
      if (left && right && (left->parent() != right->parent() || left->parentSub() != right->parentSub())) parent = nullptr;
    } else {
      if (parentKind == ParentRef::Kind::Root) {
        parent = rootType(named->root);
      } else {
        Item* holder = getItem(named->item);
        parent = holder && !holder->gc && holder->content.kind == ContentKind::Type ? holder->type() : nullptr;
      }
      if (parent && named->hasParentSub) parentSub = intern(std::string(named->parentSub));
    }
    if (offset >= item->length()) return;
    s.item = nullptr;
    item->left = left;
    item->right = right;
    if (item->hasOrigin) item->setOrigin(origin);
    if (item->hasRightOrigin) item->setRightOrigin(rightOrigin);
    item->setParent(parent);
    item->setParentSub(parentSub);
    integrateItem(tr, item, offset);
  }

  // A client's staged structs, from `i` on.
  struct Refs {
    uint64_t client = 0;
    size_t i = 0, end = 0;
    bool dropped = false;
  };

  // The struct groups by client, sorted (a flat map: an update has few).
  struct RefsByClient {
    std::vector<Refs> v;
    Refs* find(uint64_t client) {
      auto it = std::lower_bound(v.begin(), v.end(), client, [](const Refs& r, uint64_t c) { return r.client < c; });
      return it != v.end() && it->client == client ? &*it : nullptr;
    }
  };

  // The structs integrated last by one loop over an update's structs, each
  // in the slot of its last clock: in a whole state most origins name a
  // struct integrated not long before, found here with one look instead of
  // a search of the client's list (whose clocks lie in no near cache), and
  // a slot holds the newest struct ending at such a clock. Only for the one
  // call: items may be merged or recycled after it. A match is checked on
  // the item, which another may have taken the slot from or which may have
  // been split since (the caller reads the item next in any case).
  //
  // Slots hold pointers, or (Compact) 32-bit places in one run of the
  // arena, `window`: the table for a whole state is the one large thing
  // besides its items while it streams in, and the first group's items are
  // side by side (ItemArena::reserve). An item elsewhere is not remembered:
  // its origin is searched for in the list.
  template <bool Compact>
  class RecentItems {
   public:
    using Slot = std::conditional_t<Compact, uint32_t, Item*>;
    // `slots` (a power of two) beyond the few kept inline come from the heap:
    // a large update holds far more structs than a keystroke's.
    explicit RecentItems(size_t slots = kInline, std::span<Item> window = {}) : window_(window) {
      if (slots > kInline) {
        heap_ = std::make_unique<Slot[]>(slots);  // cleared
        slots_ = heap_.get();
        mask_ = slots - 1;
      } else {
        std::fill_n(inline_, kInline, Slot{});
      }
    }
    // A power of two, about one slot per 32 bytes of an update of `bytes`
    // (a struct of a whole state takes some twenty: a slot for one or two,
    // so that few origins have lost theirs to a later struct by the time
    // they are named, in a table that adds little to the peak of a state's
    // reading, which is mostly its items: one per 16 bytes took twice the
    // room for 3% less time), or one per two structs of `structs`, within
    // bounds: a table is cleared when made, and a large one is given fresh
    // pages by the allocator each time, whose first touches cost more than
    // the searches it saves.
    static size_t slotsFor(size_t bytes) { return std::bit_ceil(std::clamp<size_t>(bytes / kBytesPerSlot, kInline, 1 << 16)); }
    static size_t slotsForStructs(size_t structs) { return std::bit_ceil(std::clamp<size_t>(structs / 2, kInline, 1 << 10)); }
    // (inline: a whole state adds every struct it reads)
    [[gnu::always_inline]] void add(Item* item) {
      Slot& slot = slots_[(item->end() - 1) & mask_];
      if constexpr (Compact) {
        // (compared as addresses: the item may lie in another block)
        const size_t at = (reinterpret_cast<uintptr_t>(item) - reinterpret_cast<uintptr_t>(window_.data())) / sizeof(Item);
        if (at < window_.size()) slot = static_cast<uint32_t>(at + 1);
      } else {
        slot = item;
      }
    }
    // The struct whose last id is `id`, if among them.
    [[gnu::always_inline]] Item* endingAt(const Id& id) const {
      Item* r;
      if constexpr (Compact) {
        const uint32_t at = slots_[id.clock & mask_];
        if (at == 0) return nullptr;
        r = window_.data() + (at - 1);
      } else {
        r = slots_[id.clock & mask_];
        if (!r) return nullptr;
      }
      return r->end() - 1 == id.clock && r->client() == id.client ? r : nullptr;
    }

   private:
    static constexpr size_t kInline = 32, kBytesPerSlot = 32;
    std::span<Item> window_;
    Slot inline_[kInline];
    std::unique_ptr<Slot[]> heap_;
    Slot* slots_ = inline_;
    size_t mask_ = kInline - 1;
  };
  using Recent = RecentItems<false>;

  // The scratch of integrateStructs, kept between updates (it never nests).
  RefsByClient refsScratch;
  std::vector<uint64_t> idsScratch;

  // Integrates the staged structs; returns those still waiting for others
  // as an update. Nothing is left staged.
  std::optional<PendingStructs> integrateStructs(Transaction& tr) {
    auto rest = integrateStaged(tr);
    clearStaged();
    return rest;
  }

  std::optional<PendingStructs> integrateStaged(Transaction& tr) {
    RefsByClient& refs = refsScratch;
    refs.v.clear();
    refs.v.reserve(stagedGroups.size());
    for (const auto& g : stagedGroups) {
      Refs r;
      r.client = g.client;
      r.i = g.begin;
      r.end = g.end;
      refs.v.push_back(r);
    }
    // by client; of two groups of one client the later one counts
    if (refs.v.size() > 1)
      std::stable_sort(refs.v.begin(), refs.v.end(), [](const Refs& a, const Refs& b) { return a.client < b.client; });
    {
      size_t j = 0;
      for (size_t k = 0; k < refs.v.size(); ++k) {
        if (j > 0 && refs.v[j - 1].client == refs.v[k].client) refs.v[j - 1] = refs.v[k];
        else if (j != k) refs.v[j++] = refs.v[k];
        else ++j;
      }
      refs.v.resize(j);
    }
    std::vector<uint64_t>& ids = idsScratch;
    ids.clear();
    ids.reserve(refs.v.size());
    for (auto& r : refs.v) ids.push_back(r.client);
    if (ids.empty()) return std::nullopt;
    auto nextTarget = [&]() -> Refs* {
      while (!ids.empty()) {
        Refs& r = *refs.find(ids.back());
        if (r.i < r.end) return &r;
        ids.pop_back();
      }
      return nullptr;
    };
    Refs* cur = nextTarget();
    if (!cur) return std::nullopt;

    std::map<uint64_t, std::vector<Struct>> rest;
    std::map<uint64_t, uint64_t> missingSv;
    auto updateMissing = [&](uint64_t client, uint64_t clock) {
      auto it = missingSv.find(client);
      if (it == missingSv.end() || it->second > clock) missingSv[client] = clock;
    };
    std::vector<Staged*> stack;
    Recent recent{Recent::slotsForStructs(staged.size())};
    auto addStackToRest = [&] {
      for (Staged* s : stack) {
        const uint64_t client = s->id().client;
        Refs* found = refs.find(client);
        if (found && !found->dropped) {
          Refs& r = *found;
          --r.i;
          auto& into = rest[client];
          into.clear();
          for (size_t k = r.i; k < r.end; ++k) into.push_back(toStruct(staged[k]));
          r.dropped = true;
          r.i = r.end;
        } else {
          rest[client] = {toStruct(*s)};
        }
        std::erase(ids, client);
      }
      stack.clear();
    };

    Staged* head = &staged[cur->i++];
    while (true) {
      if (head->kind != StructKind::Skip) {
        const Id id = head->id();
        const uint64_t local = state(id.client);
        if (local < id.clock) {
          stack.push_back(head);
          updateMissing(id.client, id.clock - 1);
          addStackToRest();
        } else if (auto missing = missingOf(*head)) {
          stack.push_back(head);
          Refs* r = refs.find(*missing);
          if (r && r->dropped) r = nullptr;
          if (!r || r->i == r->end) {
            updateMissing(*missing, state(*missing));
            addStackToRest();
          } else {
            head = &staged[r->i++];
            continue;
          }
        } else {
          Item* item = head->item;
          Item* knownLeft = head->kind == StructKind::Item && item->hasOrigin ? recent.endingAt(item->origin()) : nullptr;
          integrateStruct(tr, *head, local - id.clock, knownLeft);
          if (!head->item) recent.add(item);
        }
      }
      if (!stack.empty()) {
        head = stack.back();
        stack.pop_back();
      } else if (cur && cur->i < cur->end) {
        head = &staged[cur->i++];
      } else {
        cur = nextTarget();
        if (!cur) break;
        head = &staged[cur->i++];
      }
    }
    if (rest.empty()) return std::nullopt;
    Writer w;
    w.varUint(rest.size());
    for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
      const auto& structs = it->second;
      w.varUint(structs.size());
      w.varUint(it->first);
      w.varUint(structs.front().id.clock);
      for (const auto& s : structs) s.write(w, 0);
    }
    w.varUint(0);
    return PendingStructs{std::move(missingSv), w.take()};
  }

  // Applies the deletes whose structs are known; returns the others as an
  // update holding only a delete set.
  std::optional<std::string> applyDeletes(Transaction& tr, const DeleteList& deletes) {
    DeleteSet unapplied;
    for (const auto& [client, dels] : deletes) {
      const uint64_t st = state(client);
      const std::vector<DeleteRange>* born = tr.bornOf(client);
      size_t bornAt = 0;
      for (const auto& d : dels) {
        // An empty range deletes nothing: kept, it would wait for ever.
        if (d.length == 0) continue;
        const uint64_t clock = d.clock, end = d.clock + d.length;
        if (clock >= st) {
          addToDeleteSet(unapplied, client, clock, end - clock);
          continue;
        }
        if (st < end) addToDeleteSet(unapplied, client, st, end - st);
        // Structs integrated deleted in this transaction need nothing: a
        // whole state's delete set names mostly those.
        if (born && Transaction::bornDeleted(*born, bornAt, clock, std::min(end, st))) continue;
        auto& l = list(client);
        size_t index = 0;
        Item* s = l.lookup(clock, index);
        if (!s) continue;
        if (!s->deleted && s->clock() < clock) {
          l.insert(index + 1, splitItem(tr, s, clock - s->clock()));
          ++index;
        }
        while (index < l.size()) {
          // Structs already deleted need nothing: most of a whole state's.
          index = l.skipWhile(index, [end](const Item* t) { return t->deleted && t->clock() < end; });
          if (index >= l.size()) break;
          s = l.at(index++);
          if (s->clock() >= end) break;
          if (!s->deleted) {
            if (end < s->clock() + s->length()) l.insert(index, splitItem(tr, s, end - s->clock()));
            deleteItem(tr, s);
          }
        }
      }
    }
    if (unapplied.empty()) return std::nullopt;
    Writer w;
    w.varUint(0);
    writeDeleteSet(w, unapplied);
    return w.take();
  }

  // What applyStaged does, for the usual update of an editing session: at
  // most one struct, ready to integrate, and nothing waiting from earlier
  // updates. No pending bookkeeping then: the struct is integrated as
  // integrateStaged would (one group, nothing missing, nothing left over),
  // and the deletes that cannot apply yet become the pending delete set as
  // they would there. False, with nothing done, for any other update.
  bool applySingle(Transaction& tr, const DeleteList& deletes) {
    if (generalOnly || pendingStructs || pendingDs || staged.size() > 1) return false;
    if (staged.size() == 1) {
      // Two groups of one client keep only the later: one group, or the generic way.
      if (stagedGroups.size() != 1) return false;
      Staged& s = staged.front();
      if (s.kind != StructKind::Item) return false;
      const Id id = s.id();
      const uint64_t local = state(id.client);
      if (local < id.clock || missingOf(s)) return false;
      integrateStruct(tr, s, local - id.clock);
    }
    clearStaged();
    if (!deletes.empty()) pendingDs = applyDeletes(tr, deletes);
    return true;
  }

  // The list of a client already known, or nullptr (list() would add one).
  StructList* knownList(uint64_t client) {
    if (lastList && lastClient == client) return lastList;
    auto it = clients.find(client);
    if (it == clients.end()) return nullptr;
    lastClient = client;
    lastList = &it->second;
    return lastList;
  }

  Reader::Expected typist;  // the client of the last keystroke read

  // The commonest update of all, a keystroke typed on after its client's
  // last item: one text struct whose origin is that item's last character,
  // whose right neighbour is the one that item already has and was made
  // with, and no deletes. The general path would read it into a new item,
  // link it after that item, list it, and merge it back into that item
  // after the transaction; here its text is appended to the item at once,
  // read straight from the bytes, and the item is merged with its own left
  // as that merge would go on to do. False, with nothing done, for any
  // other update (or a malformed one: the general path refuses it).
  bool appendKeystroke(std::string_view bytes) {
    if (generalOnly || pendingStructs || pendingDs) return false;
    constexpr uint8_t kOrigin = 0x80, kRightOrigin = 0x40, kRef = 0x1f, kString = 4;
    Reader r(bytes);
    if (r.varUint() != 1 || r.varUint() != 1) return false;  // one group of one struct
    // The client is most often the one that typed last, and named twice.
    const uint64_t client = r.varUint(typist);
    if (client != typist.value) typist = Reader::expect(client);
    const uint64_t clock = r.varUint();
    const uint8_t info = r.u8();
    if ((info & kRef) != kString || !(info & kOrigin)) return false;
    if (r.varUint(typist) != client || r.varUint() + 1 != clock) return false;
    const bool hasRight = info & kRightOrigin;
    Id rightOrigin;
    if (hasRight) {
      rightOrigin.client = r.varUint(typist);
      rightOrigin.clock = r.varUint();
    }
    const std::string_view text = r.take(r.varUint());
    if (r.varUint() != 0 || !r.ok() || text.empty()) return false;  // a delete set, or a bad read
    // A keystroke is most often ASCII: valid, one unit a byte.
    bool ascii = true;
    for (const char ch : text) ascii &= static_cast<uint8_t>(ch) < 0x80;
    if (!ascii && !utf8::valid(text)) return false;
    const uint64_t length = ascii ? text.size() : utf8::utf16Length(text);
    if (length > kMaxSafeInteger - clock) return false;
    StructList* l = knownList(client);
    if (!l || l->empty()) return false;
    Item* left = l->back();
    if (left->clock() + left->length() != clock || left->gc || left->deleted || left->content.kind != ContentKind::String)
      return false;
    // In a list: a map entry would replace its key's value. (The list's
    // type is not deleted: its items, this one too, would be.)
    Type* parent = left->parent();
    if (!parent || left->parentSub()) return false;
    // integrated with no conflict to resolve: between the item and its right neighbour
    if (hasRight ? !(left->right && left->right->id() == rightOrigin) : left->right != nullptr) return false;
    // and mergeable into it
    if (!sameOrigin(left->hasRightOrigin, left->rightOrigin(), hasRight, rightOrigin)) return false;
    left->content.appendText(text);
    left->setLength(left->length() + length);
    parent->length += length;
    // The struct before it can merge with it only as its left neighbour,
    // not deleted either.
    if (Item* before = l->size() > 1 ? l->at(l->size() - 2) : nullptr;
        before && before->right == left && !before->deleted && !before->gc) {
      tryToMergeWithLefts(*l, l->size() - 1);
      recycle();
    }
    return true;
  }

  // Integrates the staged structs and applies `deletes`.
  void applyStaged(Transaction& tr, const DeleteList& deletes) {
    auto rest = integrateStructs(tr);
    bool retry = false;
    if (pendingStructs) {
      for (const auto& [client, clock] : pendingStructs->missing) {
        if (clock < state(client)) {
          retry = true;
          break;
        }
      }
      if (rest) {
        for (const auto& [client, clock] : rest->missing) {
          auto it = pendingStructs->missing.find(client);
          if (it == pendingStructs->missing.end() || it->second > clock) pendingStructs->missing[client] = clock;
        }
        auto merged = mergeUpdates({pendingStructs->update, rest->update});
        if (merged) pendingStructs->update = std::move(*merged);
      }
    } else {
      pendingStructs = std::move(rest);
    }
    auto dsRest = applyDeletes(tr, deletes);
    if (pendingDs) {
      std::optional<std::string> dsRest2;
      if (auto pd = decodeUpdate(*pendingDs)) dsRest2 = applyDeletes(tr, pd->deletes);
      if (dsRest && dsRest2) {
        auto merged = mergeUpdates({*dsRest, *dsRest2});
        pendingDs = merged ? std::optional<std::string>(std::move(*merged)) : std::nullopt;
      } else {
        pendingDs = dsRest ? std::move(dsRest) : std::move(dsRest2);
      }
    } else {
      pendingDs = std::move(dsRest);
    }
    if (retry) {
      std::string update = std::move(pendingStructs->update);
      pendingStructs.reset();
      DeleteList none;
      if (stage(update, none)) applyStaged(tr, none);
    }
  }

  // ---- cleanup after a transaction ----

  // Whether `right` merges into `left`, its neighbour in the client's list,
  // judged on the two items alone: a merge into `right` of what follows it
  // changes neither its origins, its clock nor its kind.
  static bool merges(const Item* left, const Item* right) {
    if (left->deleted != right->deleted || left->gc != right->gc) return false;
    if (left->gc) return true;
    return right->hasOrigin && right->originIs(left->lastId()) && left->right == right &&
           sameOrigin(left->hasRightOrigin, left->rightOrigin(), right->hasRightOrigin, right->rightOrigin()) &&
           left->client() == right->client() && left->clock() + left->length() == right->clock() &&
           left->content.mergesWith(right->content);
  }

  // Merges the run of structs that ends at `pos` into its first, as Yjs
  // merges each into its left from the end; returns how many went. Taken
  // from the first on, so a long text grows by appends where merging from
  // the end copied all the text merged so far at each step.
  size_t tryToMergeWithLefts(StructList& l, size_t pos) {
    size_t first = pos;
    while (first > 0 && merges(l.at(first - 1), l.at(first))) --first;
    if (first == pos) return 0;
    Item* into = l.at(first);
    for (size_t k = first + 1; k <= pos; ++k) {
      Item* right = l.at(k);
      if (!into->gc) {
        if (right->keep) into->keep = true;
        into->content.mergeWith(right->content);
      }
      into->setLength(into->length() + right->length());
      if (!right->gc && right->parentSub()) {
        auto it = right->parent()->map.find(*right->parentSub());
        if (it != right->parent()->map.end() && it->second == right) it->second = into;
      }
    }
    if (!into->gc) {
      into->right = l.at(pos)->right;
      if (into->right) into->right->left = into;
    }
    for (size_t k = pos; k > first; --k) garbage.push_back(l.at(k));
    const size_t merged = pos - first;
    l.erase(first + 1, merged);
    return merged;
  }

  // Replaces a deleted item's content for good; a type's whole subtree
  // becomes GC structs. Children first, each after its own subtree, with an
  // explicit stack so that no nesting depth can exhaust the real one.
  void gcItem(Item* item, bool parentGcd) {
    // Most deleted items hold no type: nothing below them, no stack to make.
    if (item->content.kind != ContentKind::Type || !item->type()) {
      gcOne(item, parentGcd);
      return;
    }
    struct Frame {
      Item* item;
      bool parentGcd;
      bool expanded = false;
    };
    std::vector<Frame> stack{{item, parentGcd}};
    std::vector<Item*> children;
    while (!stack.empty()) {
      Frame& f = stack.back();
      Item* it = f.item;
      if (!f.expanded && it->content.kind == ContentKind::Type && it->type()) {
        f.expanded = true;
        Type* t = it->type();
        children.clear();
        for (Item* c = t->start; c; c = c->right) children.push_back(c);
        for (auto& [key, head] : t->map)
          for (Item* c = head; c; c = c->left) children.push_back(c);
        t->start = nullptr;
        t->map.clear();
        t->keyOrder.clear();
        // reversed, so the first child is collected first
        for (auto c = children.rbegin(); c != children.rend(); ++c) stack.push_back({*c, true});
        continue;
      }
      const bool gcd = f.parentGcd;
      stack.pop_back();
      gcOne(it, gcd);
    }
  }

  void gcOne(Item* item, bool parentGcd) {
    if (parentGcd) {
      auto& l = list(item->client());
      size_t i = 0;
      if (l.lookup(item->clock(), i) != item) return;
      Item* g = alloc();
      g->place(item->id(), item->length());
      g->gc = true;
      g->deleted = true;
      l.set(i, g);
      garbage.push_back(item);
    } else if (item->content.kind == ContentKind::Deleted) {
      // Already a deleted run (read as one, most of a whole state's
      // deletions): only its length to settle, no content to replace.
      item->content.deletedLength = item->length();
    } else {
      item->content = Content{};
      item->content.kind = ContentKind::Deleted;
      item->content.deletedLength = item->length();
      item->resetType();
    }
  }

  // The first clock of a client's structs added by the transaction (none
  // added: no clock).
  static uint64_t newFrom(const Transaction& tr, uint64_t client) {
    return tr.before.find(client).value_or(UINT64_MAX);
  }

  // The delete set's part of the cleanup: replaces deleted content for
  // good, then merges what became adjacent.
  void cleanupDeleted(Transaction& tr) {
    sortAndMerge(tr.ds);
    for (auto& [client, dels] : tr.ds) {
      if (dels.empty()) continue;
      auto& l = list(client);
      for (size_t di = dels.size(); di-- > 0;) {
        const DeleteRange& d = dels[di];
        const uint64_t end = d.clock + d.length;
        const size_t si = l.find(d.clock);
        if (si == StructList::npos) continue;
        // Collecting replaces structs of a type's subtree, never adds or removes one.
        l.forEachFromWhile(si, [&](Item* s) {
          if (s->clock() >= end) return false;
          if (!s->gc && s->deleted && !s->keep) gcItem(s, false);
          return true;
        });
      }
    }
    // Merging is closed under order: every adjacent pair that can merge
    // ends merged whichever pair is tried first. The walk over each client's
    // new structs below tries every pair from the transaction's first new
    // struct on, so the ranges and split points at or after it need no walk
    // of their own.
    for (auto& [client, dels] : tr.ds) {
      if (dels.empty()) continue;
      auto& l = list(client);
      const uint64_t fresh = newFrom(tr, client);
      for (size_t di = dels.size(); di-- > 0;) {
        const DeleteRange& d = dels[di];
        if (d.clock >= fresh) continue;
        const size_t last = l.find(d.clock + d.length - 1);
        if (last == StructList::npos) continue;
        auto si = static_cast<std::ptrdiff_t>(std::min(l.size() - 1, last + 1));
        while (si > 0 && l.at(static_cast<size_t>(si))->clock() >= d.clock)
          si -= 1 + static_cast<std::ptrdiff_t>(tryToMergeWithLefts(l, static_cast<size_t>(si)));
      }
    }
  }

  // What mergeWith and tryToMergeWithLefts require of two neighbours before
  // anything else, read from the two items alone: most neighbours of a
  // whole state fail it, and the walk skips them without a look-up each.
  static bool mayMerge(const Item* left, const Item* right) {
    if (left->deleted != right->deleted || left->gc != right->gc) return false;
    if (left->gc) return true;
    return left->right == right && right->hasOrigin && right->originIs(left->lastId()) && left->content.kind == right->content.kind;
  }

  void cleanup(Transaction& tr) {
    if (tr.deletedAny()) cleanupDeleted(tr);
    for (const auto& [client, beforeClock] : tr.before) {
      auto& l = list(client);
      const size_t first = std::max<size_t>(l.find(beforeClock), 1);
      if (l.size() <= first) continue;
      // As trying every index from the last down to `first`: the indices
      // skipped are those where tryToMergeWithLefts would merge nothing.
      for (size_t i = l.size() - 1;;) {
        i = l.lastPairWhere(first, i, mayMerge);
        if (i == StructList::npos) break;
        const size_t step = 1 + tryToMergeWithLefts(l, i);
        if (i < first + step) break;
        i -= step;
      }
    }
    for (size_t k = tr.mergeStructs.size(); k-- > 0;) {
      const Id id = tr.mergeStructs[k];
      if (id.clock >= newFrom(tr, id.client)) continue;
      auto& l = list(id.client);
      const size_t pos = l.find(id.clock);
      if (pos == StructList::npos) continue;
      if (pos + 1 < l.size() && tryToMergeWithLefts(l, pos + 1) > 1) continue;
      if (pos > 0) tryToMergeWithLefts(l, pos);
    }
  }

  // ---- encoding ----

  // The var-uint of the client whose structs are being written, made once:
  // most origins name that same client, and a random 32-bit id takes five
  // bytes, each a turn of the var-uint loop. The other client named last is
  // kept too: where clients edit together, the rest name mostly one other.
  class OwnClient {
   public:
    struct Encoded {
      uint64_t client = 0;
      uint64_t bytes = 0;  // the encoding, little end first
      unsigned size = 0;   // 0: longer than one word, written the usual way
      explicit Encoded(uint64_t id) : client(id) {
        char buf[16];
        const auto n = static_cast<unsigned>(Writer::putVarUint(buf, id) - buf);
        if (n <= 8) {
          std::memcpy(&bytes, buf, 8);
          size = n;
        }
      }
      [[gnu::always_inline]] char* put(char* p) const {
        if (size == 0) [[unlikely]]
          return Writer::putVarUint(p, client);
        std::memcpy(p, &bytes, 8);
        return p + size;
      }
    };
    explicit OwnClient(uint64_t id) : own_(id), other_(id) {}
    [[gnu::always_inline]] char* putOwn(char* p) const { return own_.put(p); }
    [[gnu::always_inline]] char* put(char* p, uint64_t id) {
      if (id == own_.client) [[likely]]
        return own_.put(p);
      if (id != other_.client) other_ = Encoded(id);
      return other_.put(p);
    }

   private:
    Encoded own_, other_;
  };

  void writeItem(Writer& w, const Item* s, uint64_t offset, OwnClient& own) const {
    // Every fixed field of a struct at once: one check for room, then plain
    // stores (a struct is a dozen bytes, and a state holds many).
    constexpr size_t kFixed = 1 + 5 * 10;
    if (s->gc) {
      char* p = w.room(kFixed);
      *p++ = 0;
      w.advance(Writer::putVarUint(p, s->length() - offset));
      return;
    }
    const bool withOrigin = offset > 0 || s->hasOrigin;
    const bool withParent = !withOrigin && !s->hasRightOrigin;
    const bool text = s->content.kind == ContentKind::String && offset == 0;
    size_t need = kFixed + 10;
    if (withParent) {
      if (s->parent()->root) need += s->parent()->name.size() + 10;
      if (s->parentSub()) need += s->parentSub()->size() + 10;
    }
    if (text) need += s->content.str().size();
    char* p = w.room(need);
    *p++ = static_cast<char>((static_cast<uint8_t>(s->content.kind) & 0x1f) | (withOrigin ? 0x80 : 0) |
                             (s->hasRightOrigin ? 0x40 : 0) | (s->parentSub() ? 0x20 : 0));
    if (withOrigin) {
      const Id o = offset > 0 ? Id{s->client(), s->clock() + offset - 1} : s->origin();
      p = own.put(p, o.client);
      p = Writer::putVarUint(p, o.clock);
    }
    if (s->hasRightOrigin) {
      const Id r = s->rightOrigin();
      p = own.put(p, r.client);
      p = Writer::putVarUint(p, r.clock);
    }
    if (withParent) {
      if (s->parent()->root) {
        *p++ = 1;
        p = Writer::putVarString(p, s->parent()->name);
      } else {
        *p++ = 0;
        p = Writer::putVarUint(p, s->parent()->item->client());
        p = Writer::putVarUint(p, s->parent()->item->clock());
      }
      if (s->parentSub()) p = Writer::putVarString(p, *s->parentSub());
    }
    if (text) return w.advance(Writer::putVarString(p, s->content.str()));
    if (s->content.kind == ContentKind::Deleted)
      return w.advance(Writer::putVarUint(p, s->content.deletedLength - offset));
    w.advance(p);
    writeContent(w, s->content, offset);
  }

  // The usual struct, written whole: an item placed by an origin, holding
  // text or a deleted run. Where text and deleted runs alternate, branches
  // on the kind or on the lengths of numbers and texts mispredict from one
  // struct to the next: here they are selects and fixed-size stores.
  // Anything else goes to writeItem. The cursor stays in registers from one
  // struct to the next (`out`, up to `limit`); the writer learns of it only
  // when it must grow.
  struct Cursor {
    char* at;
    char* limit;
  };
  [[gnu::always_inline]] void writeWhole(Writer& w, Cursor& out, const Item* s, OwnClient& own) const {
    const ContentKind kind = s->content.kind;
    const bool text = kind == ContentKind::String;
    // A map entry (its key in the out-of-line fields) is not the usual one.
    if (s->gc || !(s->hasOrigin || s->hasRightOrigin) || !(text || kind == ContentKind::Deleted) ||
        s->parentSub()) [[unlikely]] {
      w.advance(out.at);
      writeItem(w, s, 0, own);
      out = {w.room(0), w.limit()};
      return;
    }
    const std::string_view t = s->content.textInPlace();
    const size_t n = text ? t.size() : 0;
    // the info byte, two ids, the length, and the text with 16 bytes to spare
    const size_t need = 1 + 4 * 10 + 10 + 16 + n;
    if (static_cast<size_t>(out.limit - out.at) < need) [[unlikely]] {
      w.advance(out.at);
      out = {w.room(need), nullptr};
      out.limit = w.limit();
    }
    char* p = out.at;
    *p++ = static_cast<char>(static_cast<uint8_t>(kind) | (s->hasOrigin ? 0x80 : 0) | (s->hasRightOrigin ? 0x40 : 0));
    // Both origins most often name the client written (whose items these
    // are) at a clock kept in place: its encoding then, with no other test.
    auto putOrigin = [&](bool inPlace, uint64_t clock, const auto& whole) __attribute__((always_inline)) {
      if (inPlace) [[likely]] {
        p = own.putOwn(p);
        p = Writer::putVarUintShort(p, clock);
      } else {
        const Id o = whole();
        p = own.put(p, o.client);
        p = Writer::putVarUint(p, o.clock);
      }
    };
    if (s->hasOrigin) putOrigin(s->originInPlace(), s->originClock(), [s] { return s->origin(); });
    if (s->hasRightOrigin) putOrigin(s->rightOriginInPlace(), s->rightOriginClock(), [s] { return s->rightOrigin(); });
    p = Writer::putVarUintShort(p, text ? n : s->content.deletedLength);
    // A short text is copied as 16 bytes: a string's buffer holds at least
    // that many (inline, or more than 16 once on the heap; a borrowed text
    // is followed by enough), and what lies past the text is overwritten by
    // the next struct or cut by take().
    if (n <= 16) [[likely]]
      std::memcpy(p, t.data(), 16);
    else
      std::memcpy(p, t.data(), n);
    out.at = p + n;
  }



  std::string encodeIntegrated(const StateVector& remote) const {
    std::vector<std::pair<uint64_t, uint64_t>> sm;
    for (const auto& [client, clock] : remote)
      if (state(client) > clock) sm.emplace_back(client, clock);
    for (const auto& [client, l] : clients)
      if (!l.empty() && !remote.contains(client)) sm.emplace_back(client, 0);
    std::sort(sm.begin(), sm.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    Writer w;
    w.reserve(remote.empty() ? std::max<size_t>(4096, largestUpdate + largestUpdate / 8) : 4096);
    // The delete set: every run of deleted structs, clients by decreasing
    // id. A client written from its first struct has its runs gathered in
    // the same walk (each item is read once).
    std::map<uint64_t, std::vector<DeleteRange>, std::greater<>> runsOf;
    auto addRun = [](std::vector<DeleteRange>& runs, bool& open, const Item* s) {
      if (s->deleted) {
        if (open) runs.back().length += s->length();
        else runs.push_back({s->clock(), s->length()});
        open = true;
      } else {
        open = false;
      }
    };
    w.varUint(sm.size());
    for (const auto& entry : sm) {
      const StructList& l = clients.at(entry.first);
      const uint64_t client = entry.first;
      const uint64_t clock = std::max(entry.second, l.front()->clock());
      const size_t start = l.find(clock);
      w.varUint(l.size() - start);
      w.varUint(client);
      w.varUint(clock);
      OwnClient own(client);
      // The first struct may start before `clock`: written from its middle.
      const Item* head = l.at(start);
      writeItem(w, head, clock - head->clock(), own);
      if (start == 0) {
        auto& runs = runsOf[client];
        bool open = false;
        addRun(runs, open, head);
        Cursor out{w.room(0), w.limit()};
        l.forEachFrom(1, [&](const Item* s) __attribute__((always_inline)) {
          writeWhole(w, out, s, own);
          addRun(runs, open, s);
        });
        w.advance(out.at);
      } else {
        Cursor out{w.room(0), w.limit()};
        l.forEachFrom(start + 1, [&](const Item* s) __attribute__((always_inline)) { writeWhole(w, out, s, own); });
        w.advance(out.at);
      }
    }
    for (const auto& [client, l] : clients) {
      if (l.empty() || runsOf.contains(client)) continue;
      auto& runs = runsOf[client];
      bool open = false;
      l.forEachFrom(0, [&](const Item* s) { addRun(runs, open, s); });
    }
    std::vector<std::pair<uint64_t, const std::vector<DeleteRange>*>> ds;
    for (const auto& [client, runs] : runsOf)
      if (!runs.empty()) ds.emplace_back(client, &runs);
    w.varUint(ds.size());
    for (const auto& [client, runs] : ds) {
      w.varUint(client);
      w.varUint(runs->size());
      for (const auto& r : *runs) {
        w.varUint(r.clock);
        w.varUint(r.length);
      }
    }
    return w.take();
  }

  std::string encode(const StateVector& remote) const {
    std::string state = encodeIntegrated(remote);
    if (!pendingDs && !pendingStructs) return state;
    std::vector<std::string> parts{std::move(state)};
    if (pendingDs) parts.push_back(*pendingDs);
    if (pendingStructs) {
      auto diff = diffUpdate(pendingStructs->update, remote);
      if (diff) parts.push_back(std::move(*diff));
    }
    if (parts.size() == 1) return std::move(parts[0]);
    std::vector<std::string_view> views(parts.begin(), parts.end());
    auto merged = mergeUpdates(views);
    return merged ? std::move(*merged) : std::move(parts[0]);
  }
};

Doc::Doc() : impl_(std::make_unique<Impl>()) {}
Doc::~Doc() = default;
Doc::Doc(Doc&&) noexcept = default;
Doc& Doc::operator=(Doc&&) noexcept = default;

Result<ApplyReport> Doc::apply(std::string_view bytes) {
  if (impl_->empty() && !impl_->generalOnly) {
    Impl& d = *impl_;
    d.largestUpdate = std::max(d.largestUpdate, bytes.size());
    Result<ApplyReport> out = ApplyReport{};
    const Impl::Streamed how = d.stream(bytes, d.deletes, out);
    if (how == Impl::Streamed::Applied) {
      d.trimBuffers();
      return out;
    }
    // Back to a fresh document, as before the update; a redo takes the general way.
    auto fresh = std::make_unique<Impl>();
    fresh->largestUpdate = d.largestUpdate;
    impl_ = std::move(fresh);
    if (how == Impl::Streamed::Refused) return out;
  }
  Impl& d = *impl_;
  d.largestUpdate = std::max(d.largestUpdate, bytes.size());
  if (d.appendKeystroke(bytes)) return ApplyReport{.stateVectorChanged = true, .deleted = false};
  if (auto done = d.stage(bytes, d.deletes); !done) return fail(done.error());
  ApplyReport report = d.applyUpdate(d.deletes);
  d.trimBuffers();
  return report;
}

ApplyReport Doc::apply(Update decoded) {
  impl_->stage(decoded);
  ApplyReport report = impl_->applyUpdate(decoded.deletes);
  impl_->trimBuffers();
  return report;
}

std::string Doc::encodeStateAsUpdate() const { return impl_->encode({}); }
std::string Doc::encodeStateAsUpdate(const StateVector& remote) const { return impl_->encode(remote); }

Result<std::string> Doc::encodeDiff(std::string_view encodedStateVector) const {
  auto sv = decodeStateVector(encodedStateVector);
  if (!sv) return fail(sv.error());
  return impl_->encode(*sv);
}

StateVector Doc::stateVector() const { return impl_->stateVector(); }
std::string Doc::encodeStateVector() const { return crdt::encodeStateVector(impl_->stateVector()); }
void Doc::generalPathOnly(bool on) { impl_->generalOnly = on; }
bool Doc::hasPending() const { return impl_->pendingStructs || impl_->pendingDs; }

const Type* Doc::root(std::string_view name) const {
  auto it = impl_->roots.find(name);
  return it == impl_->roots.end() ? nullptr : it->second.get();
}

std::vector<std::string> Doc::rootNames() const {
  std::vector<std::string> names;
  for (const auto& [name, t] : impl_->roots) names.push_back(name);
  return names;
}

}  // namespace ombrel::crdt
