/*
 * Turns updates, delete sets and state vectors into bytes and back, and merges or cuts updates
 * without building a document. Decoding runs one Reader over the structs and then the delete set;
 * a failure stays in the Reader and becomes a Result at the end. mergeUpdates() and diffUpdate()
 * flatten the decoded groups into LazyReader, pass what they keep through LazyWriter, then append
 * a delete set to the Writer it hands back. Writing mirrors reading field by field, so the two
 * must change together.
 */
#include "crdt/update.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "crdt/struct_reader.hpp"

namespace ombrel::crdt {

namespace {

constexpr uint8_t kBit8 = 0x80, kBit7 = 0x40, kBit6 = 0x20, kBits5 = 0x1f;

// Doc options as a subdocument stores them: only what differs from the
// defaults survives a round trip (gc: false, autoLoad: true, meta).
Any normalizeDocOptions(const Any& given, std::string& guid) {
  Any opts;
  opts.kind = Any::Kind::Object;
  // Anything but an object counts as no options, and guid stays as the caller read it.
  if (given.kind != Any::Kind::Object) return opts;
  if (const Any* g = given.get("guid"); g && g->kind == Any::Kind::String) guid = g->string;
  if (const Any* gc = given.get("gc"); gc && gc->kind != Any::Kind::Undefined && !gc->truthy())
    opts.object.emplace_back("gc", Any::of(false));
  if (const Any* al = given.get("autoLoad"); al && al->truthy()) opts.object.emplace_back("autoLoad", Any::of(true));
  if (const Any* meta = given.get("meta");
      meta && meta->kind != Any::Kind::Undefined && meta->kind != Any::Kind::Null)
    opts.object.emplace_back("meta", *meta);
  return opts;
}

void checkJson(Reader& r, std::string_view text) {
  if (!r.ok()) return;
  if (auto v = parseJson(text); !v) r.setError(v.error().message);
}

}  // namespace

// offset is the number of leading clock units to leave out, at most the content's length, as it is
// subtracted unsigned. Five values with offset 2 go out as a count of 3 and the values at 2 to 4.
// Kinds that don't look at offset are written whole.
void writeContent(Writer& w, const Content& c, uint64_t offset) {
  switch (c.kind) {
    case ContentKind::Deleted: w.varUint(c.deletedLength - offset); break;
    case ContentKind::Json:
      w.varUint(c.json().size() - offset);
      for (size_t i = offset; i < c.json().size(); ++i) w.varString(c.json()[i]);
      break;
    case ContentKind::Binary: w.varBytes(c.str()); break;
    case ContentKind::String:
      if (offset == 0) w.varString(c.str());
      else w.varString(utf8::tail(c.str(), offset));
      break;
    case ContentKind::Embed: w.varString(c.str()); break;
    case ContentKind::Format:
      w.varString(c.key());
      w.varString(c.str());
      break;
    case ContentKind::Type:
      w.varUint(static_cast<uint8_t>(c.typeRef));
      if (c.typeRef == TypeRef::XmlElement || c.typeRef == TypeRef::XmlHook) w.varString(c.str());
      break;
    case ContentKind::Any:
      w.varUint(c.values().size() - offset);
      for (size_t i = offset; i < c.values().size(); ++i) writeAny(w, c.values()[i]);
      break;
    case ContentKind::Doc:
      w.varString(c.str());
      // The reader expects a value after the guid, so one is written even when none is held.
      writeAny(w, c.values().empty() ? Any{} : c.values()[0]);
      break;
  }
}

Content readContent(Reader& r, uint8_t info) {
  Content c;
  readContentInto(r, info, c);
  return c;
}

// Refusals are left in r, not in the returned length, so the caller must check r.ok() before
// keeping c. The lists of c are appended to, not replaced, so it should come in fresh.
uint64_t readContentInto(Reader& r, uint8_t info, Content& c) {
  const uint8_t ref = info & kBits5;
  switch (ref) {
    case 1:
      return readDeletedContent(r, c);
    case 2: {
      c.kind = ContentKind::Json;
      const uint64_t n = r.varUint();
      // n comes from the data and is not used to reserve memory; a count too large ends when the
      // reader runs out.
      for (uint64_t i = 0; i < n && r.ok(); ++i) {
        std::string s = r.varString();
        // The bare word undefined is not JSON, yet it is accepted as an element here and kept as
        // it stands.
        if (s != "undefined") checkJson(r, s);
        c.json().push_back(std::move(s));
      }
      break;
    }
    case 3:
      c.kind = ContentKind::Binary;
      c.setText(r.varBytes());
      break;
    case 4:
      return readTextContent(r, c);
    case 5:
      c.kind = ContentKind::Embed;
      c.setText(r.varStringView());
      checkJson(r, c.str());
      break;
    case 6:
      c.kind = ContentKind::Format;
      c.key() = r.varString();
      c.setText(r.varStringView());
      checkJson(r, c.str());
      break;
    case 7: {
      c.kind = ContentKind::Type;
      const uint64_t t = r.varUint();
      if (r.ok() && t > 6) r.setError("type partagé inconnu " + std::to_string(t));
      c.typeRef = static_cast<TypeRef>(t);
      if (c.typeRef == TypeRef::XmlElement || c.typeRef == TypeRef::XmlHook) c.setText(r.varStringView());
      break;
    }
    case 8: {
      c.kind = ContentKind::Any;
      const uint64_t n = r.varUint();
      for (uint64_t i = 0; i < n && r.ok(); ++i) c.values().push_back(readAny(r));
      break;
    }
    case 9: {
      c.kind = ContentKind::Doc;
      std::string guid = r.varString();
      Any given = readAny(r);
      c.values().push_back(normalizeDocOptions(given, guid));
      c.setText(guid);
      break;
    }
    default: r.setError("contenu inconnu " + std::to_string(ref));
  }
  return c.length();
}

// Writes the struct without its first offset units. Its own clock is not written: a reader adds up
// lengths from the group's clock, so the structs of a group must follow one another without a gap.
void Struct::write(Writer& w, uint64_t offset) const {
  if (kind == StructKind::Gc || kind == StructKind::Skip) {
    w.u8(kind == StructKind::Gc ? 0 : 10);
    w.varUint(length - offset);
    return;
  }
  // An item cut at the front always has an origin, the unit just before the cut: at clock 10 with
  // offset 3, the origin is clock 12 of the same client.
  const bool withOrigin = offset > 0 || hasOrigin;
  // The content kind's number is the ref that readContentInto() switches on.
  const uint8_t info = (static_cast<uint8_t>(content.kind) & kBits5) | (withOrigin ? kBit8 : 0) |
                       (hasRightOrigin ? kBit7 : 0) | (hasParentSub ? kBit6 : 0);
  w.u8(info);
  if (withOrigin) {
    const Id o = offset > 0 ? Id{id.client, id.clock + offset - 1} : origin;
    w.varUint(o.client);
    w.varUint(o.clock);
  }
  if (hasRightOrigin) {
    w.varUint(rightOrigin.client);
    w.varUint(rightOrigin.clock);
  }
  // With either origin present no parent is written, nor parentSub although its bit is set;
  // readStructGroups() looks at that bit only in the same case.
  if (!withOrigin && !hasRightOrigin) {
    if (parent.kind == ParentRef::Kind::Root) {
      w.varUint(1);
      w.varString(parent.root);
    } else {
      w.varUint(0);
      w.varUint(parent.item.client);
      w.varUint(parent.item.clock);
    }
    if (hasParentSub) w.varString(parentSub);
  }
  writeContent(w, content, offset);
}

std::vector<ClientStructs> readStructs(Reader& r) {
  std::vector<ClientStructs> groups;
  readStructsInto(r, groups);
  return groups;
}

void readStructsInto(Reader& r, std::vector<ClientStructs>& groups) {
  // Groups already there are refilled in place, keeping their buffers;
  // structs are read in place (a struct is large, and most updates hold many).
  struct Sink {
    std::vector<ClientStructs>& groups;
    size_t used = 0;
    ClientStructs* current = nullptr;
    void group(uint64_t client, uint64_t clock, uint64_t countHint) {
      if (used == groups.size()) groups.emplace_back();
      // Taken again for each group, since growing the vector may move the earlier ones.
      current = &groups[used++];
      current->structs.clear();
      current->client = client;
      current->clock = clock;
      current->structs.reserve(countHint);
    }
    // The reference holds until the next struct is added; the reader fills it before commit() sets
    // the other fields.
    Content& begin() { return current->structs.emplace_back().content; }
    void drop() { current->structs.pop_back(); }
    void commit(const StructFields& f) {
      Struct& s = current->structs.back();
      s.kind = f.kind;
      s.id = f.id;
      s.length = f.length;
      s.hasOrigin = f.hasOrigin;
      s.origin = f.origin;
      s.hasRightOrigin = f.hasRightOrigin;
      s.rightOrigin = f.rightOrigin;
      s.parent.kind = f.parentKind;
      s.parent.root = f.parentRoot;
      s.parent.item = f.parentItem;
      s.hasParentSub = f.hasParentSub;
      s.parentSub = f.parentSub;
    }
  };
  Sink sink{groups};
  readStructGroups(r, sink);
  groups.resize(sink.used);
}

void addToDeleteSet(DeleteSet& ds, uint64_t client, uint64_t clock, uint64_t length) {
  ds[client].push_back({clock, length});
}

// Leaves each client's ranges in clock order, with overlapping or touching ones joined: {0,5},
// {3,4}, {10,2} become {0,7}, {10,2}.
void sortAndMerge(DeleteSet& ds) {
  for (auto& [client, dels] : ds) {
    const auto byClock = [](const DeleteRange& a, const DeleteRange& b) { return a.clock < b.clock; };
    // Mostly added in order already (a delete set is applied range after
    // range): a stable sort would still allocate its buffer and merge.
    if (!std::is_sorted(dels.begin(), dels.end(), byClock)) std::stable_sort(dels.begin(), dels.end(), byClock);
    size_t j = 1;
    for (size_t i = 1; i < dels.size(); ++i) {
      DeleteRange& left = dels[j - 1];
      const DeleteRange right = dels[i];
      if (left.clock + left.length >= right.clock) {
        left.length = std::max(left.length, right.clock + right.length - left.clock);
      } else {
        dels[j++] = right;
      }
    }
    // j starts at 1, so resizing an empty list would add a range.
    if (!dels.empty()) dels.resize(j);
  }
}

void writeDeleteSet(Writer& w, const DeleteSet& ds) {
  w.varUint(ds.size());
  for (auto it = ds.rbegin(); it != ds.rend(); ++it) {
    w.varUint(it->first);
    w.varUint(it->second.size());
    for (const auto& d : it->second) {
      w.varUint(d.clock);
      w.varUint(d.length);
    }
  }
}

DeleteList readDeleteList(Reader& r) {
  DeleteList list;
  readDeleteListInto(r, list);
  return list;
}

void readDeleteListInto(Reader& r, DeleteList& list) {
  struct NoneKnown {
    void client(uint64_t) {}
    bool covers(uint64_t, uint64_t) { return false; }
  } none;
  readDeleteListInto(r, list, none);
}

// Clients without ranges are left out, and a client listed twice gets its ranges gathered under
// one entry, not sorted.
DeleteSet toDeleteSet(const DeleteList& list) {
  DeleteSet ds;
  for (const auto& [client, dels] : list) {
    if (dels.empty()) continue;
    auto& into = ds[client];
    into.insert(into.end(), dels.begin(), dels.end());
  }
  return ds;
}

Result<Update> decodeUpdate(std::string_view bytes) {
  Update u;
  if (auto done = decodeUpdateInto(bytes, u); !done) return fail(done.error());
  return u;
}

// Refills into, reusing its groups and buffers. On failure it holds whatever was read before the
// error, so only a successful result makes it usable.
Result<void> decodeUpdateInto(std::string_view bytes, Update& into) {
  Reader r(bytes);
  // The structs come first in the format; after a failure here the delete set's loop doesn't run,
  // so one check at the end is enough.
  readStructsInto(r, into.clients);
  readDeleteListInto(r, into.deletes);
  if (!r.ok()) return fail("mise à jour CRDT invalide : " + r.error());
  return {};
}

std::string encodeUpdate(const Update& update) {
  Writer w;
  w.varUint(update.clients.size());
  for (const auto& g : update.clients) {
    w.varUint(g.structs.size());
    w.varUint(g.client);
    w.varUint(g.clock);
    for (const auto& s : g.structs) s.write(w, 0);
  }
  w.varUint(update.deletes.size());
  for (const auto& [client, dels] : update.deletes) {
    w.varUint(client);
    w.varUint(dels.size());
    for (const auto& d : dels) {
      w.varUint(d.clock);
      w.varUint(d.length);
    }
  }
  return w.take();
}

Result<StateVector> decodeStateVector(std::string_view bytes) {
  Reader r(bytes);
  StateVector sv;
  const uint64_t n = r.varUint();
  for (uint64_t i = 0; i < n && r.ok(); ++i) {
    const uint64_t client = r.varUint();
    const uint64_t clock = r.varUint();
    // Stored only when both numbers were read; a repeated client keeps its last clock.
    if (r.ok()) sv[client] = clock;
  }
  if (!r.ok()) return fail("vecteur d'état invalide : " + r.error());
  return sv;
}

std::string encodeStateVector(const StateVector& sv) {
  Writer w;
  w.varUint(sv.size());
  for (auto it = sv.rbegin(); it != sv.rend(); ++it) {
    w.varUint(it->first);
    w.varUint(it->second);
  }
  return w.take();
}

namespace {

// Structs of one update in message order, as Yjs's lazy reader yields them.
struct LazyReader {
  std::vector<Struct> structs;
  size_t i = 0;
  Struct* curr() { return i < structs.size() ? &structs[i] : nullptr; }
  Struct* next() {
    ++i;
    return curr();
  }
};

// Moves the structs out of groups, keeping their order. Merging drops Skips, as it makes its own
// for the gaps that remain; diffing keeps them, since a Skip between written structs holds the
// clocks after it in place.
LazyReader flatten(std::vector<ClientStructs>&& groups, bool filterSkips) {
  LazyReader reader;
  for (auto& g : groups)
    for (auto& s : g.structs)
      if (!filterSkips || s.kind != StructKind::Skip) reader.structs.push_back(std::move(s));
  return reader;
}

// Collects structs into per-client runs, then lays them out as an update.
class LazyWriter {
 public:
  void write(const Struct& s, uint64_t offset) {
    if (written_ > 0 && client_ != s.id.client) flush();
    if (written_ == 0) {
      client_ = s.id.client;
      w_.varUint(s.id.client);
      w_.varUint(s.id.clock + offset);
    }
    s.write(w_, offset);
    ++written_;
  }
  Writer finish() {
    flush();
    Writer out;
    out.varUint(parts_.size());
    // The count comes before a run's bytes but is known only once the run ends, hence the separate
    // parts.
    for (auto& [count, bytes] : parts_) {
      out.varUint(count);
      out.raw(bytes);
    }
    return out;
  }

 private:
  void flush() {
    if (written_ > 0) {
      parts_.emplace_back(written_, w_.take());
      w_ = Writer{};
      written_ = 0;
    }
  }
  uint64_t client_ = 0;
  uint64_t written_ = 0;
  Writer w_;
  std::vector<std::pair<uint64_t, std::string>> parts_;
};

// Gives the part of left from diff on; diff must lie above 0 and below the length. An item at
// clock 10 with length 5 and diff 2 gives clock 12, length 3, origin 11.
Struct sliceStruct(const Struct& left, uint64_t diff) {
  Struct s;
  s.kind = left.kind;
  s.id = {left.id.client, left.id.clock + diff};
  s.length = left.length - diff;
  if (left.kind == StructKind::Item) {
    s.hasOrigin = true;
    s.origin = {left.id.client, left.id.clock + diff - 1};
    s.hasRightOrigin = left.hasRightOrigin;
    s.rightOrigin = left.rightOrigin;
    s.parent = left.parent;
    s.hasParentSub = left.hasParentSub;
    s.parentSub = left.parentSub;
    Content copy = left.content;
    s.content = copy.splice(diff);
  }
  return s;
}

// Array.prototype.sort as V8 runs it on short arrays (one run found by
// CountAndMakeRun, then binary insertion). Yjs sorts its readers with a
// comparator that is not consistent when a GC and an item start at the same
// clock, so which one wins depends on exactly these steps.
template <class T, class Cmp>
void jsSort(std::vector<T>& v, Cmp cmp) {
  const size_t n = v.size();
  if (n < 2) return;
  if (n >= 64) {
    std::stable_sort(v.begin(), v.end(), [&](const T& a, const T& b) { return cmp(a, b) < 0; });
    return;
  }
  size_t run = 2;
  const bool descending = cmp(v[1], v[0]) < 0;
  for (size_t i = 2; i < n; ++i) {
    const int order = cmp(v[i], v[i - 1]);
    // A descending run must be strict, so that reversing it never swaps equals: 3, 2, 2, 1 gives a
    // run of two.
    if (descending ? order >= 0 : order < 0) break;
    ++run;
  }
  if (descending) std::reverse(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(run));
  for (size_t start = run; start < n; ++start) {
    T pivot = v[start];
    size_t left = 0, right = start;
    while (left < right) {
      const size_t mid = left + ((right - left) >> 1);
      if (cmp(pivot, v[mid]) < 0) right = mid;
      else left = mid + 1;
    }
    for (size_t p = start; p > left; --p) v[p] = v[p - 1];
    v[left] = pivot;
  }
}

// GC and Skip structs absorb a following struct of their own kind; items
// read from an update never merge here.
bool mergeDecoded(Struct& left, const Struct& right) {
  if (left.kind == StructKind::Item || left.kind != right.kind) return false;
  left.length += right.length;
  return true;
}

}  // namespace

Result<std::string> mergeUpdates(const std::vector<std::string_view>& updates) {
  // A single update is decoded only to check it and comes back byte for byte, neither sorted nor
  // merged.
  if (updates.size() == 1) {
    if (auto u = decodeUpdate(updates[0]); !u) return fail(u.error());
    return std::string(updates[0]);
  }
  std::vector<LazyReader> readers;
  std::vector<DeleteSet> dss;
  for (auto bytes : updates) {
    auto u = decodeUpdate(bytes);
    if (!u) return fail(u.error());
    readers.push_back(flatten(std::move(u->clients), true));
    dss.push_back(toDeleteSet(u->deletes));
  }
  std::vector<LazyReader*> active;
  // Only once readers is full: growing it could move the elements pointed to.
  for (auto& r : readers) active.push_back(&r);

  LazyWriter out;
  bool haveWrite = false;
  Struct currWrite;
  while (true) {
    // The comparison below reads curr() of each reader without a null check.
    std::erase_if(active, [](LazyReader* r) { return r->curr() == nullptr; });
    // Highest client first, then lowest clock, so active[0] holds the struct to take next.
    jsSort(active, [](LazyReader* a, LazyReader* b) -> int {
      const Struct& x = *a->curr();
      const Struct& y = *b->curr();
      if (x.id.client == y.id.client) {
        if (x.id.clock == y.id.clock) {
          if (x.kind == y.kind) return 0;
          return x.kind == StructKind::Skip ? 1 : -1;
        }
        return x.id.clock < y.id.clock ? -1 : 1;
      }
      return y.id.client < x.id.client ? -1 : 1;
    });
    if (active.empty()) break;
    LazyReader* dec = active[0];
    const uint64_t firstClient = dec->curr()->id.client;
    if (haveWrite) {
      Struct* curr = dec->curr();
      bool iterated = false;
      while (curr && curr->id.clock + curr->length <= currWrite.id.clock + currWrite.length &&
             curr->id.client >= currWrite.id.client) {
        curr = dec->next();
        iterated = true;
      }
      // The reader has run out, changed client or jumped over a gap, so another may now come
      // first: sort again.
      if (!curr || curr->id.client != firstClient ||
          (iterated && curr->id.clock > currWrite.id.clock + currWrite.length))
        continue;
      if (firstClient != currWrite.id.client) {
        out.write(currWrite, 0);
        currWrite = std::move(*curr);
        dec->next();
      } else if (currWrite.id.clock + currWrite.length < curr->id.clock) {
        if (currWrite.kind == StructKind::Skip) {
          currWrite.length = curr->id.clock + curr->length - currWrite.id.clock;
        } else {
          out.write(currWrite, 0);
          // currWrite ending at 5 and curr at 8 give a Skip at 5 of length 3. curr is not
          // consumed: the loop at the end of this turn finds it right after the Skip.
          const uint64_t diff = curr->id.clock - currWrite.id.clock - currWrite.length;
          Struct skip;
          skip.kind = StructKind::Skip;
          skip.id = {firstClient, currWrite.id.clock + currWrite.length};
          skip.length = diff;
          currWrite = std::move(skip);
        }
      } else {
        // Units of curr already in currWrite: when that ends at 10 and curr is at 8 with length 5,
        // diff is 2 and the slice starts at 10 with length 3.
        const uint64_t diff = currWrite.id.clock + currWrite.length - curr->id.clock;
        Struct sliced;
        const Struct* c = curr;
        if (diff > 0) {
          if (currWrite.kind == StructKind::Skip) {
            currWrite.length -= diff;
          } else {
            sliced = sliceStruct(*curr, diff);
            c = &sliced;
          }
        }
        // After a join curr stays in its reader; a later turn passes over it as covered.
        if (!mergeDecoded(currWrite, *c)) {
          out.write(currWrite, 0);
          currWrite = c == &sliced ? std::move(sliced) : std::move(*curr);
          dec->next();
        }
      }
    } else {
      currWrite = std::move(*dec->curr());
      haveWrite = true;
      dec->next();
    }
    // While this reader goes on exactly where currWrite ends, its structs are taken without
    // sorting again.
    for (Struct* next = dec->curr();
         next && next->id.client == firstClient && next->id.clock == currWrite.id.clock + currWrite.length &&
         next->kind != StructKind::Skip;
         next = dec->next()) {
      out.write(currWrite, 0);
      currWrite = std::move(*next);
    }
  }
  if (haveWrite) out.write(currWrite, 0);
  Writer w = out.finish();

  // Ranges from several updates can repeat or overlap, so they are pooled by client before sorting
  // and joining.
  DeleteSet merged;
  for (auto& ds : dss)
    for (auto& [client, dels] : ds) merged[client].insert(merged[client].end(), dels.begin(), dels.end());
  sortAndMerge(merged);
  writeDeleteSet(w, merged);
  return w.take();
}

Result<std::string> diffUpdate(std::string_view update, const StateVector& sv) {
  auto u = decodeUpdate(update);
  if (!u) return fail(u.error());
  LazyReader reader = flatten(std::move(u->clients), false);
  LazyWriter out;
  while (Struct* curr = reader.curr()) {
    const uint64_t client = curr->id.client;
    auto it = sv.find(client);
    // A client missing from sv is unknown to the peer, so its structs are sent from the start.
    const uint64_t svClock = it == sv.end() ? 0 : it->second;
    // Only Skips met before the first struct sent for a client are dropped here; later ones are
    // written below.
    if (curr->kind == StructKind::Skip) {
      reader.next();
      continue;
    }
    if (curr->id.clock + curr->length > svClock) {
      // The first struct may be known in part: clock 10, length 5 and sv at 12 give offset 2.
      out.write(*curr, svClock > curr->id.clock ? svClock - curr->id.clock : 0);
      for (Struct* s = reader.next(); s && s->id.client == client; s = reader.next()) out.write(*s, 0);
    } else {
      // The current struct meets this condition, so the outer loop always advances.
      for (Struct* s = reader.curr(); s && s->id.client == client && s->id.clock + s->length <= svClock;
           s = reader.next()) {
      }
    }
  }
  Writer w = out.finish();
  // A state vector says nothing about deletions, so the whole delete set goes along.
  writeDeleteSet(w, toDeleteSet(u->deletes));
  return w.take();
}

}  // namespace ombrel::crdt
