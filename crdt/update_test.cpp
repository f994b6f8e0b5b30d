#include "crdt/update.hpp"

#include <gtest/gtest.h>

namespace ombrel::crdt {
namespace {

std::string textUpdate(uint64_t client, uint64_t clock, std::string text, DeleteList deletes = {}) {
  Struct s;
  s.id = {client, clock};
  s.content.kind = ContentKind::String;
  s.content.text = std::move(text);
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
  auto diff = diffUpdate(full, {{1, 1}});
  ASSERT_TRUE(diff);
  auto u = decodeUpdate(*diff);
  ASSERT_TRUE(u);
  const Struct& s = u->clients.at(0).structs.at(0);
  EXPECT_EQ(s.id.clock, 1u);
  EXPECT_EQ(s.content.text, "bc");
  EXPECT_TRUE(s.hasOrigin);
  EXPECT_EQ(s.origin, (Id{1, 0}));
  auto none = decodeUpdate(diffUpdate(full, {{1, 3}}).value());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->clients.empty());
}

TEST(Update, StateVectorsRoundTripInDecreasingClientOrder) {
  const StateVector sv{{1, 10}, {300, 2}, {7, 0}};
  const std::string bytes = encodeStateVector(sv);
  EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 0xac);  // 300 first
  EXPECT_EQ(decodeStateVector(bytes).value(), sv);
  EXPECT_FALSE(decodeStateVector("\x02\x01"));
}

TEST(Update, ContentThatCannotBeRepresentedIsRefused) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"unknown content ref", std::string("\x01\x01\x01\x00\x0b\x01\x01t", 8)},
      {"embed that is not JSON", std::string("\x01\x01\x01\x00\x05\x01\x01t\x02{x\x00", 12)},
      {"unknown type ref", std::string("\x01\x01\x01\x00\x07\x01\x01t\x09\x00", 10)},
      {"origin in its own future", std::string("\x01\x01\x01\x00\x84\x01\x05\x01" "a\x00", 10)},
  };
  for (const auto& c : cases) {
    auto u = decodeUpdate(c.bytes);
    EXPECT_FALSE(u) << c.name;
  }
}

}  // namespace
}  // namespace ombrel::crdt
