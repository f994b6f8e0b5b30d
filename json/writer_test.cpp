/*
 * Checks the text the writers append, mostly against exact strings, and in two tests parses it
 * back to see that nothing was lost. Values go through write_any, and the pretty form is that
 * compact text laid out again by write_pretty. The last tests cover a described record, whose
 * fields keep their order, and a full round trip.
 */
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <string>

#include "json/record.hpp"

namespace ombrel::json {
namespace {

TEST(Writer, StringEscaping) {
  // The second row gives its length, 7, because the NUL inside would otherwise end the text early.
  // 0x7F and multi-byte characters pass unchanged.
  const std::pair<std::string, std::string> rows[] = {
      {"\"\\\n\x01/\xC3\xA9", R"("\"\\\n\u0001/é")"},
      {std::string("\b\t\n\f\r\0\x1f", 7), R"("\b\t\n\f\r\u0000\u001f")"},
      {"", R"("")"},
      {"\x7f", "\"\x7f\""},
      {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},
  };
  for (const auto& [text, written] : rows) {
    std::string out;
    write_string(out, text);
    EXPECT_EQ(out, written);
    auto back = parse(out);
    ASSERT_TRUE(back) << out;
    EXPECT_EQ(back->as_string(), text);
  }
}

TEST(Writer, Numbers) {
  std::string out;
  write_int(out, -1);
  out += ' ';
  // This minimum and the unsigned maximum below each take 20 characters, exactly the room
  // append_integer reserves.
  write_int(out, std::numeric_limits<std::int64_t>::min());
  out += ' ';
  write_uint(out, std::numeric_limits<std::uint64_t>::max());
  out += ' ';
  write_float(out, 1.0);
  out += ' ';
  write_float(out, 0.1);
  out += ' ';
  write_float(out, 1e300);
  out += ' ';
  write_float(out, std::numeric_limits<double>::infinity());
  EXPECT_EQ(out, "-1 -9223372036854775808 18446744073709551615 1.0 0.1 1e300 null");
  out.clear();
  // The values straddle the switch of notation: 1e15 is written out with its .0 while 1e16 gets an
  // exponent, and 0.00001 stays plain while 1.5e-7 does not.
  for (double v : {1e20, 1.5e-7, 1e16, 1e15, 0.00001, -0.0}) {
    write_float(out, v);
    out += ' ';
  }
  EXPECT_EQ(out, "1e20 1.5e-7 1e16 1000000000000000.0 0.00001 -0.0 ");
}

TEST(Writer, CompactPrettyAndSorted) {
  auto v = parse(R"({"b":[1,{"d":null,"c":true}],"a":{},"e":[],"b":-2.5})");
  ASSERT_TRUE(v);
  EXPECT_EQ(to_text(*v), R"({"b":[1,{"d":null,"c":true}],"a":{},"e":[],"b":-2.5})");
  // Sorted, the keys are a, b, b, e; the first b is skipped because its neighbour has the same
  // key, so its array vanishes and -2.5 remains.
  EXPECT_EQ(to_text(*v, {.pretty = false, .sort_keys = true}), R"({"a":{},"b":-2.5,"e":[]})");
  auto nested = parse(R"({"k":[{"z":1,"y":2,"z":3}],"k":{"b":{"d":1,"c":2},"a":0}})");
  ASSERT_TRUE(nested);
  EXPECT_EQ(to_text(*nested, {.pretty = false, .sort_keys = true}), R"({"k":{"a":0,"b":{"c":2,"d":1}}})");
  EXPECT_EQ(to_text(*nested), R"({"k":[{"z":1,"y":2,"z":3}],"k":{"b":{"d":1,"c":2},"a":0}})");
  EXPECT_EQ(to_text(*v, {.pretty = true, .sort_keys = true}),
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": -2.5,\n"
            "  \"e\": []\n"
            "}");
  auto once = parse(R"({"b":[1,{"d":null,"c":true}],"a":{}})");
  ASSERT_TRUE(once);
  EXPECT_EQ(to_text(*once, {.pretty = true, .sort_keys = true}),
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"c\": true,\n"
            "      \"d\": null\n"
            "    }\n"
            "  ]\n"
            "}");
}

struct Prefs {
  std::string theme;
  std::vector<std::string> words;
  std::vector<std::string> more;
};
// Sorted by name, more would come first, so the expected text can tell declaration order from key
// order.
constexpr auto describe(std::type_identity<Prefs>) {
  return record("Prefs", field("theme", &Prefs::theme), field("words", &Prefs::words), field("more", &Prefs::more));
}

TEST(Writer, PrettyRecordsKeepDeclarationOrder) {
  // Brackets, commas and colons inside a string must not cause line breaks. The final backslash is
  // written as two, and reading them as a pair keeps the closing quote from looking escaped.
  Prefs p{"a \"{[,:]}\" \\", {}, {"x", "y"}};
  EXPECT_EQ(to_pretty_text(p),
            "{\n"
            "  \"theme\": \"a \\\"{[,:]}\\\" \\\\\",\n"
            "  \"words\": [],\n"
            "  \"more\": [\n"
            "    \"x\",\n"
            "    \"y\"\n"
            "  ]\n"
            "}");
}

TEST(Writer, WritingThenReadingGivesTheSameValue) {
  // The raw literal holds the six characters of the escape, so the C string is not cut short; the
  // NUL exists only once parsed.
  const char* texts[] = {
      R"([0,-1,18446744073709551615,-9223372036854775808,1.5,-0.0,1e-300,"x\u0000y",{"k":[true,false,null]}])",
  };
  for (const char* text : texts) {
    auto v = parse(text);
    ASSERT_TRUE(v);
    auto again = parse(to_text(*v));
    ASSERT_TRUE(again);
    EXPECT_EQ(*v, *again);
  }
}

}  // namespace
}  // namespace ombrel::json
