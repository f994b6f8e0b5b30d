/*
 * Checks the update encoding by value, with no document involved: updates are built or spelled out
 * as bytes, passed through decode, encode, merge or diff, and compared as bytes or field by field.
 * textUpdate() supplies single-item updates to the round-trip, reuse, merge, diff and text-size
 * tests, while the refusal and delete-merging tests start from literal bytes so that they don't
 * depend on the encoder. The tests share no state. The refusal test also pins the exact error
 * texts and byte offsets, so rewording a message or reporting it from another position breaks it.
 */
#include "crdt/update.hpp"

#include <gtest/gtest.h>

namespace ombrel::crdt {
namespace {

// Encodes one string item of one client. An item at clock 0 names the root type "t" as its parent;
// a later one gives the clock just before it as its origin instead, even when no struct in this
// update covers that clock, which is how the merge test gets a gap.
std::string textUpdate(uint64_t client, uint64_t clock, std::string text, DeleteList deletes = {}) {
  Struct s;
  s.id = {client, clock};
  s.content.kind = ContentKind::String;
  s.content.setText(text);
  // Measured from the content, so it must follow setText(). The unit is UTF-16 code units, not
  // bytes: the "h\xc3\xa9llo" used below is 6 bytes but has length 5.
  s.length = s.content.length();
  if (clock == 0) {
    s.parent = {ParentRef::Kind::Root, "t", {}};
  } else {
    s.hasOrigin = true;
    s.origin = {client, clock - 1};
  }
  Update u;
  u.clients.push_back({client, clock, {std::move(s)}});
  u.deletes = std::move(deletes);
  return encodeUpdate(u);
}

TEST(Update, DecodeEncodeRoundTrips) {
  const std::string bytes = textUpdate(3, 0, "h\xc3\xa9llo", {{3, {{1, 2}}}});
  auto u = decodeUpdate(bytes);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->clients.at(0).structs.at(0).length, 5u);
  EXPECT_EQ(encodeUpdate(*u), bytes);
}

TEST(Update, DecodingIntoAReusedUpdateForgetsThePreviousOne) {
  // Larger then smaller: groups, structs and delete ranges left over from
  // an earlier update must not survive into the next one.
  const std::string two = mergeUpdates({textUpdate(1, 0, "ab", {{4, {{0, 1}, {3, 2}}}, {5, {{1, 1}}}}),
                                        textUpdate(2, 0, "cd")})
                              .value();
  // Cuts inside the delete set, which comes after the struct groups, so the failed decode has
  // already read structs into the reused value.
  const std::string bad = two.substr(0, two.size() - 3);
  // The large update comes first and third, so the vectors are refilled right after a failure,
  // shrink, grow again and shrink once more. The last case holds an empty item, which both
  // decoders must refuse alike.
  const std::string cases[] = {two, textUpdate(7, 0, "x"), two, textUpdate(7, 0, "y", {{8, {{2, 1}}}}),
                               textUpdate(9, 0, "")};
  Update into;
  ASSERT_TRUE(decodeUpdateInto(two, into));
  EXPECT_FALSE(decodeUpdateInto(bad, into));
  for (const std::string& bytes : cases) {
    auto fresh = decodeUpdate(bytes);
    auto reused = decodeUpdateInto(bytes, into);
    ASSERT_EQ(fresh.has_value(), reused.has_value());
    if (!fresh) continue;
    EXPECT_EQ(encodeUpdate(into), encodeUpdate(*fresh));
    EXPECT_EQ(into.clients.size(), fresh->clients.size());
    EXPECT_EQ(into.deletes.size(), fresh->deletes.size());
  }
}

// The inputs go in with the later clock first, so the merge has to order them itself. "ab" covers
// clocks 0 and 1 and "c" starts at 5, which leaves a Skip at clock 2 of length 3. The delete
// ranges [4, 6) and [5, 8) overlap and become [4, 8), length 4.
TEST(Update, MergeFillsGapsWithSkipsAndMergesDeleteSets) {
  const std::string a = textUpdate(1, 0, "ab", {{9, {{4, 2}}}});
  const std::string b = textUpdate(1, 5, "c", {{9, {{5, 3}}}});
  auto merged = mergeUpdates({b, a});
  ASSERT_TRUE(merged);
  auto u = decodeUpdate(*merged);
  ASSERT_TRUE(u);
  ASSERT_EQ(u->clients.size(), 1u);
  const auto& structs = u->clients[0].structs;
  ASSERT_EQ(structs.size(), 3u);
  EXPECT_EQ(structs[1].kind, StructKind::Skip);
  EXPECT_EQ(structs[1].id.clock, 2u);
  EXPECT_EQ(structs[1].length, 3u);
  ASSERT_EQ(u->deletes.size(), 1u);
  ASSERT_EQ(u->deletes[0].second.size(), 1u);
  EXPECT_EQ(u->deletes[0].second[0].clock, 4u);
  EXPECT_EQ(u->deletes[0].second[0].length, 4u);
  // One update comes back as it was.
  EXPECT_EQ(mergeUpdates({a}).value(), a);
}

TEST(Update, DiffKeepsOnlyWhatThePeerLacks) {
  const std::string full = textUpdate(1, 0, "abc");
  // The state vector holds the next expected clock, so 1 means the peer has "a" alone. The item is
  // cut there: "bc" starts at clock 1 and gains the origin {1, 0}, which the whole item did not
  // have.
  auto diff = diffUpdate(full, {{1, 1}});
  ASSERT_TRUE(diff);
  auto u = decodeUpdate(*diff);
  ASSERT_TRUE(u);
  const Struct& s = u->clients.at(0).structs.at(0);
  EXPECT_EQ(s.id.clock, 1u);
  EXPECT_EQ(s.content.str(), "bc");
  EXPECT_TRUE(s.hasOrigin);
  EXPECT_EQ(s.origin, (Id{1, 0}));
  // Clock 3 equals the end of the item, so nothing is left and the client's group is dropped
  // rather than written empty.
  auto none = decodeUpdate(diffUpdate(full, {{1, 3}}).value());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->clients.empty());
}

TEST(Update, StateVectorsRoundTripInDecreasingClientOrder) {
  const StateVector sv{{1, 10}, {300, 2}, {7, 0}};
  const std::string bytes = encodeStateVector(sv);
  // Byte 0 is the entry count. 300 takes two bytes, low seven bits first with the continuation bit
  // set: 0x2c | 0x80 = 0xac. The map iterates upwards, so the encoder has to reverse it.
  EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 0xac);  // 300 first
  EXPECT_EQ(decodeStateVector(bytes).value(), sv);
  // Announces two entries but ends after the first client id.
  EXPECT_FALSE(decodeStateVector("\x02\x01"));
}

TEST(Update, ContentThatCannotBeRepresentedIsRefused) {
  // One group of client 1 from clock 0 unless said otherwise. Each bound is
  // tried at its first refused value here and at its last accepted one below.
  const std::string kMaxClock("\xff\xff\xff\xff\xff\xff\xff\x0f", 8);  // 2^53 - 1
  const std::string kFuture =
      "mise à jour CRDT invalide : référence à une horloge future du même client (octet ";
  // Lengths are passed explicitly because the messages contain zero bytes. Literals are split
  // before "a" since a hex escape would otherwise take that letter as another digit.
  const struct {
    const char* name;
    std::string bytes;
    std::string error;
  } refused[] = {
      {"unknown content ref", std::string("\x01\x01\x01\x00\x0b\x01\x01t", 8),
       "mise à jour CRDT invalide : contenu inconnu 11 (octet 8)"},
      {"highest content ref", std::string("\x01\x01\x01\x00\x1f\x01\x01t", 8),
       "mise à jour CRDT invalide : contenu inconnu 31 (octet 8)"},
      {"embed that is not JSON", std::string("\x01\x01\x01\x00\x05\x01\x01t\x02{x\x00", 12),
       "mise à jour CRDT invalide : JSON invalide : clé attendue (position 1) (octet 11)"},
      {"unknown type ref", std::string("\x01\x01\x01\x00\x07\x01\x01t\x09\x00", 10),
       "mise à jour CRDT invalide : type partagé inconnu 9 (octet 9)"},
      {"first unknown type ref", std::string("\x01\x01\x01\x00\x07\x01\x01t\x07\x00", 10),
       "mise à jour CRDT invalide : type partagé inconnu 7 (octet 9)"},
      {"origin in its own future", std::string("\x01\x01\x01\x00\x84\x01\x05\x01" "a\x00", 10),
       kFuture + "9)"},
      {"origin is the item itself", std::string("\x01\x01\x01\x00\x84\x01\x00\x01" "a\x00", 10),
       kFuture + "9)"},
      {"right origin is the item itself", std::string("\x01\x01\x01\x00\x44\x01\x00\x01" "a\x00", 10),
       kFuture + "9)"},
      {"parent is the item itself", std::string("\x01\x01\x01\x00\x04\x00\x01\x00\x01" "a\x00", 11),
       kFuture + "10)"},
      {"delete range ending past 2^53 - 1", std::string("\x00\x01\x01\x01", 4) + kMaxClock + "\x02",
       "mise à jour CRDT invalide : horloge hors limites (octet 13)"},
      {"delete range ending at 2^53", std::string("\x00\x01\x01\x01", 4) + kMaxClock + "\x01",
       "mise à jour CRDT invalide : horloge hors limites (octet 13)"},
  };
  for (const auto& c : refused) {
    auto u = decodeUpdate(c.bytes);
    // An accepted message yields "accepted", which matches no expected error, so the case fails
    // under its own name and the loop goes on.
    EXPECT_EQ(u ? std::string("accepted") : u.error().message, c.error) << c.name;
  }
  // An origin must lie strictly before its item: clock 0 is refused for the item at clock 0 above,
  // but accepted here for the one at clock 1. Likewise a range of length 1 may start at 2^53 - 2
  // but not at 2^53 - 1.
  const struct {
    const char* name;
    std::string bytes;
  } accepted[] = {
      {"last type ref (XmlText)", std::string("\x01\x01\x01\x00\x07\x01\x01t\x06\x00", 10)},
      {"origin just before the item",
       std::string("\x01\x02\x01\x00\x04\x01\x01t\x01" "a\x84\x01\x00\x01" "b\x00", 16)},
      {"delete range ending at 2^53 - 1",
       std::string("\x00\x01\x01\x01\xfe\xff\xff\xff\xff\xff\xff\x0f\x01", 13)},
  };
  for (const auto& c : accepted) {
    auto u = decodeUpdate(c.bytes);
    EXPECT_TRUE(u) << c.name << ": " << (u ? "" : u.error().message);
  }
}

// A hex fixture as bytes.
std::string updateBytesOf(std::string_view hex) {
  std::string out;
  // Takes two digits at a time; an odd last digit is dropped, and a pair that does not start with
  // a hex digit makes std::stoi throw.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Two updates from yjs 13.6.33, one per deleted character of "abc" (client
// 1), and what Y.mergeUpdates makes of them: the touching ranges [0, 1) and
// [1, 2) become one. Made by crdt/compat/unit-fixtures.mjs.
// A short text is copied as one 16-byte block when the update holds that
// many bytes from its start: every size around the block, last in an update
// or followed by more, reads back whole, in a decoded update as in a document.
TEST(Update, TextsOfEverySizeReadBackWholeWhereverTheyEnd) {
  // n is an upper bound in bytes: the two-byte unit gives 14 bytes for both n = 14 and n = 15, so
  // a character is never split.
  for (size_t n = 0; n <= 40; ++n) {
    for (const std::string& unit : {std::string("a"), std::string("\xc3\xa9")}) {
      std::string text;
      while (text.size() + unit.size() <= n) text += unit;
      if (text.empty()) text = "z";  // an empty item is refused
      // With no deletes a single byte follows the text, so it needs 15 bytes for a 16-byte block
      // to fit in the update. The longer delete set adds 13 bytes, so 3 are enough.
      for (const DeleteList& after : {DeleteList{}, DeleteList{{7, {{0, 1}, {5, 300}, {900, 20000}}}}}) {
        SCOPED_TRACE(std::to_string(text.size()) + " bytes, " + std::to_string(after.size()) + " deletes");
        const std::string bytes = textUpdate(1, 0, text, after);
        auto u = decodeUpdate(bytes);
        ASSERT_TRUE(u.has_value());
        const Struct& s = u->clients.at(0).structs.at(0);
        EXPECT_EQ(s.content.str(), text);
        EXPECT_EQ(s.length, utf8::utf16Length(text));
        EXPECT_EQ(encodeUpdate(*u), bytes);
      }
    }
  }
}

TEST(Update, TouchingDeleteRangesMergeAsInYjs) {
  const std::string deleteA = updateBytesOf("000101010001");
  const std::string deleteB = updateBytesOf("000101010101");
  const std::string yjsMerged = updateBytesOf("000101010002");
  auto merged = mergeUpdates({deleteA, deleteB});
  ASSERT_TRUE(merged);
  EXPECT_EQ(*merged, yjsMerged);
  // The result must not depend on the order in which the updates arrive.
  EXPECT_EQ(mergeUpdates({deleteB, deleteA}).value(), yjsMerged);
}

}  // namespace
}  // namespace ombrel::crdt
