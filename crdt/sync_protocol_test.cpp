/*
 * Checks the framing byte for byte, around the lengths where the varint grows, then the reading of
 * cut, over-long and oversized input through a table of buffers. Both tests spell their data with
 * bytes().
 */
#include "crdt/sync_protocol.hpp"

#include <gtest/gtest.h>

namespace ombrel::crdt {
namespace {

// Pushed one by one, so zero bytes stay in the string.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

TEST(SyncFrames, EncodeTheTypeTheSubTypeAndTheLength) {
  EXPECT_EQ(encode_sync_step1(""), bytes({0, 0, 0}));
  EXPECT_EQ(encode_sync_step2("x"), bytes({0, 1, 1, 'x'}));
  EXPECT_EQ(encode_sync_update(std::string(128, 'a')).substr(0, 4), bytes({0, 2, 0x80, 0x01}));
  // 300 has 0x2c in its low seven bits, sent as 0xac with the continuation bit, then 300 >> 7 = 2.
  EXPECT_EQ(encode_sync_update(std::string(300, 'a')).substr(0, 4), bytes({0, 2, 0xac, 0x02}));
  EXPECT_EQ(encode_sync_update(std::string(300, 'a')).size(), 304u);
  std::string v;
  write_var_uint(v, 16384);
  EXPECT_EQ(v, bytes({0x80, 0x80, 0x01}));
}

TEST(SyncFrames, ReadVarBytesClampsAndNeverFails) {
  struct Case {
    std::string buffer;
    std::size_t offset;
    std::string payload;
    std::size_t consumed;
  };
  // The tenth byte still asks for more, so the 1 after it is never reached: value 0, ten bytes
  // consumed.
  std::string ten_then_one(10, static_cast<char>(0x80));
  ten_then_one.push_back(1);
  const Case cases[] = {
      {bytes({0, 0, 0}), 2, "", 1},
      {bytes({0, 2, 0x80, 0x01}), 2, "", 2},
      {bytes({5, 'a', 'b', 'c'}), 0, "abc", 4},
      {bytes({3, 'a', 'b', 'c', 'd'}), 0, "abc", 4},
      {bytes({0x80}), 0, "", 1},
      {bytes({0x80}), 5, "", 0},
      {ten_then_one, 0, "", 10},
      // The largest length: the sum with the offset saturates at the end.
      {bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01, 'z'}), 0, "z", 11},
  };
  for (const auto& c : cases) {
    const auto got = read_var_bytes(c.buffer, c.offset);
    EXPECT_EQ(std::string(got.payload), c.payload) << c.offset;
    EXPECT_EQ(got.consumed, c.consumed) << c.offset;
  }
  EXPECT_EQ(read_var_uint(ten_then_one, 0).value, 0u);
  EXPECT_EQ(read_var_uint(bytes({0xac, 0x02}), 0).value, 300u);
}

}  // namespace
}  // namespace ombrel::crdt
