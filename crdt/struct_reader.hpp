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
// Header-only, as the sinks are the callers' own; no state of its own.
#pragma once

#include <algorithm>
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
  // A short text copied as 16 bytes where the update holds that many
  // from it: a string's buffer takes 16 (inline, or 17 on the heap).
  if (text.size() <= 16 && text.size() + r.remaining() >= 16)
    // (the size given back is the text's: g++ 12 hands the callback
    // the capacity it allocated, not the size asked for)
    c.text.resize_and_overwrite(text.size(), [&](char* p, size_t) {
      std::memcpy(p, text.data(), 16);
      return text.size();
    });
  else
    c.text.assign(text);
  return units;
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
