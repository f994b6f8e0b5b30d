/*
 * Parses short texts and checks what the resulting Value holds: the kind a number gets, the order
 * of members, nesting limits and error positions. Other cases build a Value by hand, write it with
 * to_text, or read it into a vector of strings to see whether texts move or are copied. The tests
 * share no state except the thread's locale, which one of them switches and puts back.
 */
#include "json/value.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include <locale.h>

#include "json/record.hpp"

namespace ombrel::json {
namespace {

TEST(Value, NumbersKeepTheirKind) {
  // The rows sit on both sides of the range edges: 18446744073709551615 is 2^64-1 and still UInt,
  // one more is Float; -9223372036854775808 is -2^63 and still Int, one less is Float. A fraction
  // or exponent makes a Float even of a whole amount such as 1e2.
  const std::pair<const char*, Value::Kind> rows[] = {
      {"0", Value::Kind::UInt},
      {"18446744073709551615", Value::Kind::UInt},
      {"18446744073709551616", Value::Kind::Float},
      {"-1", Value::Kind::Int},
      {"-9223372036854775808", Value::Kind::Int},
      {"-9223372036854775809", Value::Kind::Float},
      {"-0", Value::Kind::Float},
      {"1.0", Value::Kind::Float},
      {"1e2", Value::Kind::Float},
      {"1e-400", Value::Kind::Float},
  };
  for (const auto& [text, kind] : rows) {
    auto v = parse(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(v->kind(), kind) << text;
  }
  EXPECT_EQ(parse("-9223372036854775808")->as_int(), std::numeric_limits<std::int64_t>::min());
  // -0.0 == 0.0 holds, so only signbit can tell that the sign survived.
  EXPECT_TRUE(std::signbit(parse("-0")->as_float()));
  EXPECT_EQ(parse("1e-400")->as_float(), 0.0);
}

// A whole number beyond both ranges keeps its digits beside its double; a
// float, "-0" and a number in range keep none, and equality is by value.
TEST(Value, WholeNumbersBeyondBothRangesKeepTheirDigits) {
  const std::pair<const char*, const char*> rows[] = {
      {"18446744073709551616", "18446744073709551616"},
      {"-9223372036854775809", "-9223372036854775809"},
      {"100000000000000000000", "100000000000000000000"},
      {"1e20", ""},
      {"100000000000000000000.0", ""},
      {"-0", ""},
      {"2.5", ""},
  };
  for (const auto& [text, digits] : rows) {
    auto v = parse(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(v->kind(), Value::Kind::Float) << text;
    EXPECT_EQ(v->wide_integer_digits(), digits) << text;
  }
  EXPECT_EQ(*parse("100000000000000000000"), *parse("1e20"));
  EXPECT_EQ(parse("100000000000000000000")->as_float(), 1e20);
  // The digits stay with the element inside an array, yet write_any hands write_float only the
  // double, so the text becomes 1e20.
  Value copy = *parse("[100000000000000000000]");
  EXPECT_EQ(copy.as_array()[0].wide_integer_digits(), "100000000000000000000");
  EXPECT_EQ(to_text(copy), "[1e20]");
}

TEST(Value, ObjectsKeepDocumentOrderAndRepeatedKeys) {
  auto v = parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(v);
  const auto& members = v->as_object();
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].key, "b");
  EXPECT_EQ(members[1].key, "a");
  EXPECT_EQ(members[2].key, "b");
  EXPECT_EQ(members[2].value.as_uint(), 3u);
  // find stops at the first of a repeated key, unlike sorted writing, which keeps the last.
  EXPECT_EQ(v->find("b")->as_uint(), 1u);
  EXPECT_EQ(v->find("z"), nullptr);
  v->sort_members();
  EXPECT_EQ(v->as_object()[0].key, "a");
  EXPECT_EQ(v->as_object()[1].value.as_uint(), 1u);  // stable: document order among equal keys
}

TEST(Value, BuiltByHand) {
  Value v = Value::object();
  v.push_member("n", Value(std::int64_t{-3}));
  // A signed 3 is stored as UInt; only a negative number gets the kind Int.
  v.push_member("u", Value(std::int64_t{3}));
  v.push_member("s", "x");
  v.push_member("a", Value(Value::Array{Value(true), Value()}));
  EXPECT_EQ(v.as_object()[0].value.kind(), Value::Kind::Int);
  EXPECT_EQ(v.as_object()[1].value.kind(), Value::Kind::UInt);
  EXPECT_EQ(to_text(v), R"({"n":-3,"u":3,"s":"x","a":[true,null]})");
}

// Reading from a spent value moves its texts; from a kept value copies them.
TEST(Value, ReadersMoveFromSpentValuesOnly) {
  // 64 characters are too many for the buffer inside a std::string, so the text lives on the heap
  // and a move keeps its address.
  const std::string long_text(64, 'x');
  Value kept(Value::Array{Value(long_text)});
  auto copied = from_value<std::vector<std::string>>(kept);
  ASSERT_TRUE(copied);
  EXPECT_EQ(kept.as_array()[0].as_string(), long_text);
  Value spent = kept;
  const char* storage = spent.as_array()[0].as_string().data();
  auto moved = from_value<std::vector<std::string>>(std::move(spent));
  ASSERT_TRUE(moved);
  EXPECT_EQ((*moved)[0].data(), storage);
}

// Numbers too small for a double read as zero of their sign, also while the
// thread runs under a locale whose decimal mark is a comma (a French desktop).
TEST(Value, UnderflowReadsAsSignedZeroUnderAnyLocale) {
  locale_t comma = nullptr;
  for (const char* name : {"fr_FR.UTF-8", "fr_FR.utf8", "de_DE.UTF-8"})
    if ((comma = newlocale(LC_ALL_MASK, name, nullptr))) break;
  locale_t previous = comma ? uselocale(comma) : nullptr;
  auto small = parse("[1.5e-400,-2.5e-400,0.000001e-330,1e-400]");
  // Restored before the first ASSERT, which could leave the test early, and before freelocale,
  // since a locale still in use must not be freed.
  if (comma) {
    uselocale(previous);
    freelocale(comma);
  }
  ASSERT_TRUE(small);
  const auto& a = small->as_array();
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].kind(), Value::Kind::Float) << i;
    EXPECT_EQ(a[i].as_float(), 0.0) << i;
    EXPECT_EQ(std::signbit(a[i].as_float()), i == 1) << i;
  }
  // Too small becomes zero, but too large is an error, reported here at the last of the 8
  // characters.
  auto huge = parse("-1.5e400");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().display(), "number out of range at line 1 column 8");
  EXPECT_FALSE(parse("1000000000000000000000000000000000000000e300"));
}

TEST(Value, DepthBudgetIsAnOption) {
  Options shallow;
  // A budget of 3 admits two nested arrays; the third bracket, at column 3, is refused.
  shallow.depth_budget = 3;
  EXPECT_TRUE(parse("[[]]", shallow));
  auto deep = parse("[[[]]]", shallow);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().display(), "recursion limit exceeded at line 1 column 3");
  // A budget of nothing opens nothing; it never wraps round into no limit.
  for (std::uint32_t none : {0u, 1u}) {
    Options closed;
    closed.depth_budget = none;
    EXPECT_TRUE(parse("7", closed)) << none;
    // The brackets are never closed, so an error at column 1 shows that the depth check fired on
    // the first one.
    auto refused = parse(std::string(1'000'000, '['), closed);
    ASSERT_FALSE(refused) << none;
    EXPECT_EQ(refused.error().display(), "recursion limit exceeded at line 1 column 1") << none;
  }
}

}  // namespace
}  // namespace ombrel::json
