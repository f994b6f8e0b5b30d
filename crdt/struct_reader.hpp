// Reading the struct part of a v1 update into whatever a caller keeps:
// decodeUpdate() builds Struct values, a Doc builds its items directly.
// Both go through this one reader, so what is accepted, and the error text
// of what is not, cannot differ between them.
//
// A sink provides:
//   void group(uint64_t client, uint64_t clock, uint64_t countHint);
//   Content& begin();                   // a fresh content for the next struct
//   void commit(const StructFields& f); // the struct read (content in begin()'s)
//   void drop();                        // the struct begun is invalid: reading stops
// and, to be handed the usual struct of a whole state read in one go:
//   bool takesUsual(uint64_t clock);    // whether it wants the next one so
//   void usual(const UsualStruct& u);   // the struct read (the group's client, at clock)
// Header-only, as the sinks are the callers' own; no state of its own.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "crdt/codec.hpp"
#include "crdt/update.hpp"

namespace ombrel::crdt {

// One struct's fields; the strings point into the bytes being read.
struct StructFields {
  StructKind kind = StructKind::Item;
  Id id;
  uint64_t length = 0;
  bool hasOrigin = false, hasRightOrigin = false, hasParentSub = false;
  Id origin, rightOrigin;
  ParentRef::Kind parentKind = ParentRef::Kind::None;
  std::string_view parentRoot;
  Id parentItem;
  std::string_view parentSub;
};

// The commonest struct of a text's whole state, read in one go by a sink
// that asks for it: an item whose origin, and right origin if any, name
// the group's own client at earlier clocks, holding a deleted run or ASCII
// text (with an origin, no parent is named). Its numbers each fit the few
// bytes read here at once, and the update goes on for some way past it.
struct UsualStruct {
  uint64_t originClock = 0, rightClock = 0;
  uint64_t length = 0;  // clock units
  bool hasRight = false;
  bool text = false;  // ASCII text, or else a deleted run
  std::string_view chars;  // the text, followed by at least 16 bytes of the data
};

namespace usual {

// Room the struct must leave before the end of the data: its fields take at
// most 8 bytes each and the copy of a short text reads 16, so every word
// read here lies inside the data.
inline constexpr size_t kRoom = 64;

inline uint64_t word(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// A var-uint of at most 4 bytes at p (a clock below 2^28), its size in
// `size`; false for a longer one. The size found by branches, not computed
// from the bytes: the clocks of a state mostly take as many bytes as the
// one before, which predicts well, and where the next field starts then
// need not wait for this one's bytes (computed, it put a struct's fields
// one after another on one chain of loads).
[[gnu::always_inline]] inline bool varUint(const char* p, uint64_t& value, size_t& size) {
  const uint64_t w = word(p);
  unsigned bytes;
  if (!(w & 0x80)) bytes = 1;
  else if (!(w & 0x8000)) bytes = 2;
  else if (!(w & 0x800000)) [[likely]] bytes = 3;
  else if (!(w & 0x80000000)) bytes = 4;
  else return false;
  const unsigned bits = 8 * bytes;
  uint64_t x = w & ((uint64_t{1} << bits) - 1);
  // the 7-bit groups joined in pairs, then the pairs
  x = (x & 0x007f007f) | ((x & 0x7f007f00) >> 1);
  value = (x & 0x3fff) | ((x & 0x3fff0000) >> 2);
  size = bytes;
  return true;
}

}  // namespace usual

// Reads the struct at r's position as a UsualStruct if it is one (little
// endian only, `own` from Reader::expect of the group's client); else reads
// nothing and the general reading takes it, refusals and their texts
// included. What it accepts, the general reading accepts with the same
// fields.
[[gnu::always_inline]] inline bool readUsualStruct(Reader& r, const Reader::Expected& own, uint64_t clock,
                                                   UsualStruct& u) {
  constexpr uint8_t kOrigin = 0x80, kRightOrigin = 0x40, kRef = 0x1f;
  if (std::endian::native != std::endian::little || own.size == 0 || r.remaining() < usual::kRoom) return false;
  const char* const start = r.cursor();
  const auto info = static_cast<uint8_t>(start[0]);
  const uint8_t ref = info & kRef;
  if (!(info & kOrigin) || (ref != 1 && ref != 4)) return false;
  const char* p = start + 1;
  size_t n = 0;
  if (((usual::word(p) ^ own.bytes) & own.keep) != 0) return false;
  p += own.size;
  if (!usual::varUint(p, u.originClock, n) || u.originClock >= clock) return false;
  p += n;
  u.hasRight = info & kRightOrigin;
  if (u.hasRight) {
    if (((usual::word(p) ^ own.bytes) & own.keep) != 0) return false;
    p += own.size;
    if (!usual::varUint(p, u.rightClock, n) || u.rightClock >= clock) return false;
    p += n;
  }
  // a content's length most often takes one byte
  uint64_t length = static_cast<uint8_t>(*p);
  if (length < 0x80) [[likely]] {
    ++p;
  } else {
    if (!usual::varUint(p, length, n)) return false;
    p += n;
  }
  if (length == 0) return false;
  u.text = ref == 4;
  if (u.text) {
    // the text and the 16 bytes its copy may read lie within the data
    const size_t left = r.remaining() - static_cast<size_t>(p - start);
    if (length > left || left - length < 16) return false;
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) high |= usual::word(p + i);
    if (i < length) high |= usual::word(p + i) & ((uint64_t{1} << (8 * (length - i))) - 1);
    if (high & 0x8080808080808080ull) return false;
    u.chars = {p, length};
    p += length;
  }
  if (length > kMaxSafeInteger - clock) return false;
  u.length = length;
  r.skip(static_cast<size_t>(p - start));
  return true;
}

// A string's text stored in its content, a short one copied as a block
// where `readable` (from the text's start) holds 16 bytes.
[[gnu::always_inline]] inline void storeText(Content& c, std::string_view text, size_t readable) {
  // Nothing to copy: a text read past the end of the data (the reading then
  // fails) is a view of no bytes at all, not even 16 readable ones.
  if (text.empty()) [[unlikely]]
    return c.setText({});
  c.setText(text, readable);
}

// A deleted run's content (ref 1); returns its length.
inline uint64_t readDeletedContent(Reader& r, Content& c) {
  c.kind = ContentKind::Deleted;
  c.deletedLength = r.varUint();
  return c.deletedLength;
}

// A string's content (ref 4); returns its length in UTF-16 units.
inline uint64_t readTextContent(Reader& r, Content& c) {
  c.kind = ContentKind::String;
  uint64_t units = 0;
  const std::string_view text = r.varStringView(units);
  storeText(c, text, text.size() + r.remaining());
  return units;
}

// The delete set at r's position, into `list`, less the ranges `known`
// says need nothing (the same reading, refusals and their texts, as
// without it). `known` provides:
//   void client(uint64_t client);                // the ranges of `client` follow
//   bool covers(uint64_t clock, uint64_t length);  // whether the range is left out
template <class Known>
void readDeleteListInto(Reader& r, DeleteList& list, Known& known) {
  const uint64_t clients = r.varUint();
  size_t used = 0;
  for (uint64_t i = 0; i < clients && r.ok(); ++i) {
    const uint64_t client = r.varUint();
    const uint64_t n = r.varUint();
    if (!r.ok()) break;
    if (used == list.size()) list.emplace_back();
    auto& [c, dels] = list[used++];
    c = client;
    dels.clear();
    known.client(client);
    // each range takes two bytes at the least: a count beyond that fails below
    dels.reserve(std::min<uint64_t>(n, r.remaining() / 2));
    for (uint64_t k = 0; k < n && r.ok(); ++k) {
      const uint64_t clock = r.varUint();
      const uint64_t len = r.varUint();
      if (len > kMaxSafeInteger - clock) r.setError("horloge hors limites");
      if (!r.ok()) break;
      if (!known.covers(clock, len)) dels.push_back({clock, len});
    }
  }
  list.resize(used);
}

template <class Sink>
void readStructGroups(Reader& r, Sink& sink) {
  constexpr uint8_t kBit8 = 0x80, kBit7 = 0x40, kBit6 = 0x20, kBits5 = 0x1f;
  const uint64_t groupCount = r.varUint();
  for (uint64_t g = 0; g < groupCount && r.ok(); ++g) {
    const uint64_t count = r.varUint();
    const uint64_t client = r.varUint();
    uint64_t clock = r.varUint();
    const Reader::Expected own = Reader::expect(client);  // most origins name the group's own client
    // each struct takes at least one byte: a count beyond that is refused below
    sink.group(client, clock, std::min<uint64_t>(count, r.remaining()));
    StructFields s;
    for (uint64_t i = 0; i < count && r.ok(); ++i) {
      if constexpr (requires(UsualStruct u) { sink.usual(u); }) {
        UsualStruct u;
        if (sink.takesUsual(clock) && readUsualStruct(r, own, clock, u)) {
          sink.usual(u);
          clock += u.length;
          continue;
        }
      }
      // Reset field by field: a fresh StructFields each turn is cleared as
      // one block store, slow for its hundred bytes. Each field from
      // constants, not one from another (`a = b = {}`): that reads b back
      // whole just after its halves were stored, and the processor cannot
      // hand the two stores to the one load, a stall each turn.
      s.kind = StructKind::Item;
      s.hasOrigin = false;
      s.hasRightOrigin = false;
      s.hasParentSub = false;
      s.origin = Id{};
      s.rightOrigin = Id{};
      s.parentItem = Id{};
      s.parentKind = ParentRef::Kind::None;
      s.parentRoot = {};
      s.parentSub = {};
      s.id = {client, clock};
      Content& content = sink.begin();
      const uint8_t info = r.u8();
      const uint8_t ref = info & kBits5;
      if (ref == 0 || ref == 10) {
        s.kind = ref == 0 ? StructKind::Gc : StructKind::Skip;
        s.length = r.varUint();
      } else {
        if (info & kBit8) {
          s.hasOrigin = true;
          s.origin.client = r.varUint(own);
          s.origin.clock = r.varUint();
        }
        if (info & kBit7) {
          s.hasRightOrigin = true;
          s.rightOrigin.client = r.varUint(own);
          s.rightOrigin.clock = r.varUint();
        }
        if ((info & (kBit7 | kBit8)) == 0) {
          const bool byName = r.varUint() == 1;
          if (byName) {
            s.parentKind = ParentRef::Kind::Root;
            s.parentRoot = r.varStringView();
          } else {
            s.parentKind = ParentRef::Kind::Item;
            s.parentItem.client = r.varUint();
            s.parentItem.clock = r.varUint();
          }
          if (info & kBit6) {
            s.hasParentSub = true;
            s.parentSub = r.varStringView();
          }
        }
        // The two contents of almost every struct of a text read here, no
        // call for each (readContentInto reads them the same way).
        if (ref == 1) s.length = readDeletedContent(r, content);
        else if (ref == 4) s.length = readTextContent(r, content);
        else s.length = readContentInto(r, info, content);
        // A struct can only build on earlier structs of its own client.
        const bool future = (s.hasOrigin && s.origin.client == client && s.origin.clock >= clock) ||
                            (s.hasRightOrigin && s.rightOrigin.client == client && s.rightOrigin.clock >= clock) ||
                            (s.parentKind == ParentRef::Kind::Item && s.parentItem.client == client &&
                             s.parentItem.clock >= clock);
        if (future && r.ok()) r.setError("référence à une horloge future du même client");
      }
      if (r.ok() && s.length == 0) r.setError("struct de longueur nulle");
      if (r.ok() && s.length > kMaxSafeInteger - clock) r.setError("horloge hors limites");
      if (!r.ok()) {
        sink.drop();
        break;
      }
      sink.commit(s);
      clock += s.length;
    }
  }
}

}  // namespace ombrel::crdt
