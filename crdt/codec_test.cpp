#include "crdt/codec.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace ombrel::crdt {
namespace {

TEST(Codec, VarUintRoundTripsAndMatchesLib0Bytes) {
  const struct {
    uint64_t value;
    std::string bytes;
  } cases[] = {
      {0, std::string("\x00", 1)},
      {127, "\x7f"},
      {128, "\x80\x01"},
      {300, "\xac\x02"},
      {kMaxSafeInteger, "\xff\xff\xff\xff\xff\xff\xff\x0f"},
  };
  for (const auto& c : cases) {
    Writer w;
    w.varUint(c.value);
    EXPECT_EQ(w.take(), c.bytes) << c.value;
    Reader r(c.bytes);
    EXPECT_EQ(r.varUint(), c.value);
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.atEnd());
  }
}

// The reads and writes have quick paths (a number ending near the start of
// a long rest, the bytes of an expected id, short numbers): each must give
// what the plain loop gives, wherever the number sits in the data.
TEST(Codec, VarUintQuickPathsAgreeWithTheLoop) {
  const uint64_t values[] = {0, 1, 127, 128, 16383, 16384, 2097151, 2097152, 0x9e3779b9,
                             (uint64_t{1} << 49) - 1, uint64_t{1} << 49, kMaxSafeInteger};
  for (uint64_t v : values) {
    char buf[16];
    const std::string enc(buf, static_cast<size_t>(Writer::putVarUint(buf, v) - buf));
    char shortBuf[16];
    EXPECT_EQ(std::string(shortBuf, static_cast<size_t>(Writer::putVarUintShort(shortBuf, v) - shortBuf)), enc) << v;
    for (size_t before : {0, 3}) {
      for (size_t after = 0; after <= 9; ++after) {
        const std::string bytes = std::string(before, '\x01') + enc + std::string(after, '\x7f');
        // plain; expecting v; expecting ids whose encoding differs in the first or only a later byte
        for (int mode = 0; mode < 4; ++mode) {
          Reader r(bytes);
          for (size_t i = 0; i < before; ++i) r.u8();
          const uint64_t got = mode == 0   ? r.varUint()
                               : mode == 1 ? r.varUint(Reader::expect(v))
                               : mode == 2 ? r.varUint(Reader::expect(v + 1))
                                           : r.varUint(Reader::expect(v + 128));
          EXPECT_TRUE(r.ok()) << v << " " << after << " " << mode;
          EXPECT_EQ(got, v) << after << " " << mode;
          EXPECT_EQ(r.pos(), before + enc.size()) << v << " " << after << " " << mode;
        }
      }
      // cut short: the same error, at the same offset, as the loop gives
      for (size_t keep = 0; keep + 1 < enc.size(); ++keep) {
        const std::string bytes = std::string(before, '\x01') + enc.substr(0, keep);
        Reader r(bytes);
        for (size_t i = 0; i < before; ++i) r.u8();
        r.varUint(Reader::expect(v));
        EXPECT_EQ(r.error(), "fin inattendue des données (octet " + std::to_string(bytes.size()) + ")") << v;
      }
    }
  }
}

TEST(Codec, VarIntKeepsSignAndNegativeZero) {
  for (double v : {0.0, -0.0, 1.0, -1.0, 63.0, -64.0, 2147483647.0, -9007199254740991.0}) {
    Writer w;
    w.varInt(v);
    const std::string bytes = w.take();
    Reader r(bytes);
    const double back = r.varInt();
    EXPECT_EQ(back, v);
    EXPECT_EQ(std::signbit(back), std::signbit(v));
  }
}

TEST(Codec, BadNumbersFailWithTheSameText) {
  const std::string cases[] = {
      "\x80\x80",                              // unterminated
      "\xff\xff\xff\xff\xff\xff\xff\xff\x7f",  // beyond 2^53
      "",
  };
  for (const auto& bytes : cases) {
    Reader a(bytes), b(bytes);
    a.varUint();
    b.varUint();
    EXPECT_FALSE(a.ok());
    EXPECT_EQ(a.error(), b.error());
  }
}

TEST(Codec, TakeRefusesLengthsBeyondTheInput) {
  const std::string bytes = "\xff\xff\xff\x0f" "abc";  // claims ~32 MB
  Reader r(bytes);
  EXPECT_TRUE(r.varBytes().empty());
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error().find("fin inattendue"), std::string::npos);
}

TEST(Codec, StringsMustBeWellFormedUtf8) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"plain", true},           {"\xc3\xa9t\xc3\xa9", true},  {"\xf0\x9f\x98\x80", true},
      {"\xef\xbb\xbf" "bom", true}, {"\xc3", false},             {"\xed\xa0\x80", false},  // surrogate
      {"\xc0\xaf", false},       {"\xf4\x90\x80\x80", false},  {"\xff", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::valid(c.bytes), c.valid) << c.bytes;
    Writer w;
    w.varBytes(c.bytes);
    const std::string encoded = w.take();
    Reader r(encoded);
    const std::string s = r.varString();
    EXPECT_EQ(r.ok(), c.valid);
    if (c.valid) {
      EXPECT_EQ(s, c.bytes);
    }
  }
}

// Long ASCII runs are read eight bytes at a time: what follows or precedes
// them, at every alignment, is still checked and counted one code point at a
// time.
TEST(Codec, LongAsciiRunsAroundOtherTextKeepTheirChecksAndLengths) {
  const struct {
    std::string inner;
    bool valid;
    uint64_t units;
  } cases[] = {
      {"", true, 0}, {"\xc3\xa9", true, 1}, {"\xf0\x9f\x98\x80", true, 2},
      {"\xc3", false, 0}, {"\xed\xa0\x80", false, 0}, {"\x80", false, 0},
  };
  for (const auto& c : cases) {
    for (size_t before = 0; before < 17; ++before) {
      for (size_t after : {size_t{0}, size_t{3}, size_t{8}, size_t{13}}) {
        const std::string text = std::string(before, 'a') + c.inner + std::string(after, 'b');
        EXPECT_EQ(utf8::valid(text), c.valid) << before << " " << after;
        if (c.valid) {
          EXPECT_EQ(utf8::utf16Length(text), before + c.units + after);
        }
        // The reader's measuring form agrees, with the same refusal, the
        // text last in the data or followed by bytes that are not ASCII
        // (read with a short text, never counted in it).
        for (const std::string& trailer : {std::string(), std::string(16, '\xff')}) {
          Writer w;
          w.varString(text);
          const std::string encoded = w.take() + trailer;
          Reader r(encoded);
          uint64_t units = 99;
          const std::string_view read = r.varStringView(units);
          EXPECT_EQ(r.ok(), c.valid) << before << " " << after << " " << trailer.size();
          EXPECT_EQ(units, c.valid ? before + c.units + after : 0);
          if (c.valid) EXPECT_EQ(read, text);
          else EXPECT_NE(r.error().find("UTF-8 invalide"), std::string::npos);
        }
      }
    }
  }
}

}  // namespace
}  // namespace ombrel::crdt
