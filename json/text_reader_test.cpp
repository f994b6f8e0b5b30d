/*
 * Pins the error text, category and position the JSON text reader reports, next to inputs it has
 * to accept. `parse` reads a text into a generic Value, while `from_text` and `from_text_into`
 * read it into the described struct Pair, where the value of an unknown key is skipped by looser
 * rules. The faults sit in tables of input and full message, so a changed wording or a column off
 * by one fails here. No test depends on another; they share just the small types at the top.
 */
#include "json/text_reader.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"

namespace ombrel::json {
namespace {

struct Pair {
  std::string a;
  std::string b;
};
// Only `b` has a default, so `a` has to be in the text: `{}` fails on `a`, while `{"a":"w"}` and
// the one-element array `["w"]` both read.
constexpr auto describe(std::type_identity<Pair>) {
  return record("Pair", field("a", &Pair::a), field("b", &Pair::b).with_default());
}

struct TextRow {
  std::string text;
  std::string display;  // expected error with position
};

// Syntax faults while parsing a generic value.
TEST(TextReader, SyntaxFaultsAndTheirPlaces) {
  const TextRow rows[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[\n1,\n  x]", "expected value at line 3 column 3"},
      {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xE2\x82\"", "invalid unicode code point at line 1 column 2"},
  };
  for (const TextRow& row : rows) {
    auto v = parse(row.text);
    // ASSERT rather than EXPECT: the next lines call `error()`, which needs a failed result, so a
    // row that is wrongly accepted ends the test here.
    ASSERT_FALSE(v) << row.text;
    EXPECT_EQ(v.error().display(), row.display) << row.text;
    EXPECT_EQ(v.error().category, Error::Category::Syntax) << row.text;
  }
}

TEST(TextReader, AcceptsStandardJsonWithAnyWhitespace) {
  const char* ok[] = {
      " \t\r\n{ \"a\" : [ 1 , -2 , 3.5e-1 , true , false , null , \"\\u00e9\\ud83d\\ude00\" ] } \n",
      "\"\xF0\x9F\x98\x80 \xC3\xA9\"", "-0", "0", "1E+2", "[]", "{}", "[[[]]]", "\"\\/\\b\\f\\n\\r\\t\\\"\\\\\"",
  };
  for (const char* text : ok) EXPECT_TRUE(parse(text)) << text;
  auto v = parse(R"("\u00e9\ud83d\ude00")");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->as_string(), "\xC3\xA9\xF0\x9F\x98\x80");
}

// 127 open containers read; the 128th fails at its bracket.
TEST(TextReader, DepthBudget) {
  auto nested = [](int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); };
  // Both sides of the limit are checked, 127 and 128, so moving it by one in either direction
  // fails the test.
  EXPECT_TRUE(parse(nested(127)));
  auto deep = parse(nested(128));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().display(), "recursion limit exceeded at line 1 column 128");
  // A million unclosed brackets would exhaust the stack if the reader recursed for each one. The
  // expected message is the limit's, not the end-of-input one, so reading has to stop before the
  // text runs out.
  auto hostile = parse(std::string(1'000'000, '['));
  ASSERT_FALSE(hostile);
  EXPECT_EQ(hostile.error().message, "recursion limit exceeded");
}

// An unknown key's value is passed over without counting levels or recursing.
TEST(TextReader, SkippedValuesDoNotCountAgainstTheBudget) {
  std::string deep = std::string(100'000, '[') + "{\"k\":\"\\u0000\"}" + std::string(100'000, ']');
  // The unknown key comes before `a` on purpose: `a` can be read only if the skip ends exactly at
  // the bracket matching the first one.
  auto p = from_text<Pair>("{\"x\":" + deep + ",\"a\":\"1\"}");
  ASSERT_TRUE(p) << p.error().display();
  EXPECT_EQ(p->a, "1");
  // Still well-formed JSON is required inside the skipped value.
  const TextRow rows[] = {
      {R"({"x":[1,],"a":"1"})", "trailing comma at line 1 column 9"},
      {R"({"x":{"k" 1},"a":"1"})", "expected `:` at line 1 column 11"},
      {R"({"x":{1:1},"a":"1"})", "key must be a string at line 1 column 7"},
      {R"({"x":[1 2],"a":"1"})", "expected `,` or `]` at line 1 column 9"},
      {R"({"x":"\q","a":"1"})", "invalid escape at line 1 column 8"},
      {R"({"x":01,"a":"1"})", "invalid number at line 1 column 7"},
      {R"({"x":[)", "EOF while parsing a list at line 1 column 6"},
      {R"({"x":tx})", "expected ident at line 1 column 7"},
  };
  // The messages and places follow the same pattern as for values that are kept: `[1,]` again
  // fails at its closing bracket, here column 9 because `{"x":` takes the first five.
  for (const TextRow& row : rows) {
    auto r = from_text<Pair>(row.text);
    ASSERT_FALSE(r) << row.text;
    EXPECT_EQ(r.error().display(), row.display) << row.text;
  }
  // Skipped strings are not checked for UTF-8 or surrogate pairing.
  EXPECT_TRUE(from_text<Pair>("{\"x\":\"\xFF\\uDC00\",\"a\":\"1\"}"));
}

TEST(TextReader, RecordPlaces) {
  const TextRow rows[] = {
      {"null", "invalid type: null, expected struct Pair at line 1 column 4"},
      {"{}", "missing field `a` at line 1 column 2"},
      {R"({"a":"w","a":"x"})", "duplicate field `a` at line 1 column 12"},
      {"[]", "invalid length 0, expected struct Pair with 2 elements at line 1 column 2"},
      {R"(["w","t","x"])", "trailing characters at line 1 column 10"},
      {R"(["w","t",])", "trailing comma at line 1 column 10"},
      {R"({"a":"w"} x)", "trailing characters at line 1 column 11"},
      {R"({"a":[1]})", "invalid type: sequence, expected a string at line 1 column 6"},
      {"{\n\"a\": 5}", "invalid type: integer `5`, expected a string at line 2 column 6"},
  };
  for (const TextRow& row : rows) {
    auto r = from_text<Pair>(row.text);
    ASSERT_FALSE(r) << row.text;
    EXPECT_EQ(r.error().display(), row.display) << row.text;
    // The expected category is derived from the message: a row starting with "trailing" is a
    // Syntax fault, each other row a Data fault. A new row with a different syntax message would
    // need this condition widened.
    EXPECT_EQ(r.error().category, row.display.starts_with("trailing") ? Error::Category::Syntax : Error::Category::Data);
  }
  // An array fills the fields in the order of the description, and `b` falls back to its default
  // when the array ends early.
  EXPECT_TRUE(from_text<Pair>("[\"w\"]"));
  EXPECT_TRUE(from_text<Pair>("{\"a\":\"w\"}\n \r"));
  // A key written with an escape is the same key.
  auto escaped = from_text<Pair>(R"({"\u0061":"w"})");
  // Keys therefore have to be compared after their escapes are resolved; matching the raw bytes
  // would treat this one as unknown and report `a` as missing.
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->a, "w");
}

// Integers are exact up to the 64-bit limits on both sides; beyond, or "-0",
// they read as floats.
TEST(TextReader, IntegersAtTheirLimits) {
  // `written` is what `to_text` gives back, which can differ from `text`: `12e1` returns as
  // `120.0`, and 18446744073709551616, one past the unsigned maximum, as its nearest double.
  struct Number {
    std::string text;
    Value::Kind kind;
    std::string written;
  };
  const Number rows[] = {
      {"0", Value::Kind::UInt, "0"},
      {"7", Value::Kind::UInt, "7"},
      {"-7", Value::Kind::Int, "-7"},
      {"-0", Value::Kind::Float, "-0.0"},
      {"1700000000", Value::Kind::UInt, "1700000000"},
      {"123456789012345678", Value::Kind::UInt, "123456789012345678"},
      {"1234567890123456789", Value::Kind::UInt, "1234567890123456789"},
      {"18446744073709551615", Value::Kind::UInt, "18446744073709551615"},
      {"18446744073709551616", Value::Kind::Float, "1.8446744073709552e19"},
      {"-123456789012345678", Value::Kind::Int, "-123456789012345678"},
      {"-9223372036854775808", Value::Kind::Int, "-9223372036854775808"},
      {"-9223372036854775809", Value::Kind::Float, "-9.223372036854776e18"},
      {"12.5", Value::Kind::Float, "12.5"},
      {"12e1", Value::Kind::Float, "120.0"},
  };
  for (const Number& row : rows) {
    // The same number stands as the whole text, as an element and as a member, so it is ended in
    // turn by the end of input, by `]` and by `}`.
    for (const std::string& text : {row.text, "[" + row.text + "]", "{\"k\":" + row.text + "}"}) {
      auto v = parse(text);
      ASSERT_TRUE(v) << text << ": " << v.error().display();
      // Each branch is an lvalue inside `v`, so the reference binds without a copy and is valid as
      // long as `v` is.
      const Value& number = v->kind() == Value::Kind::Array    ? v->as_array()[0]
                            : v->kind() == Value::Kind::Object ? v->as_object()[0].value
                                                               : *v;
      EXPECT_EQ(number.kind(), row.kind) << text;
      EXPECT_EQ(to_text(number), row.written) << text;
    }
  }
}

// Strings are read in blocks: a fault or a special character is found, and
// placed, wherever it stands in the block.
TEST(TextReader, StringFaultsAtEveryOffset) {
  // (Joined by hand: g++ 12 warns wrongly on chains of string `+`.)
  auto cat = [](std::initializer_list<std::string_view> parts) {
    // The views are read only during the call, so callers may pass temporaries such as the result
    // of `std::to_string`.
    std::string out;
    for (std::string_view part : parts) out.append(part);
    return out;
  };
  // Kept apart from the special bytes because `b` is a hex digit: written in one literal,
  // `\x01bbb` would be read as a single longer escape.
  const std::string_view tail = "bbbbbbbbbbbbbbbbbbbb";
  for (std::size_t before = 0; before < 40; ++before) {
    const std::string a(before, 'a');
    // The opening quote takes column 1 and the letters the next `before`, so the special byte
    // stands at `before + 2`: with 3 letters, column 5. `\q` is placed one further, at the q, and
    // the unclosed string one earlier, at its last letter.
    const std::string column = std::to_string(before + 2);
    const TextRow rows[] = {
        {cat({"\"", a, "\x01", tail, "\""}),
         cat({"control character (\\u0000-\\u001F) found while parsing a string at line 1 column ", column})},
        {cat({"\"", a, "\xC3\x28", tail, "\""}), cat({"invalid unicode code point at line 1 column ", column})},
        {cat({"\"", a, "\xFF", tail, "\""}), cat({"invalid unicode code point at line 1 column ", column})},
        {cat({"\"", a, "\\q", tail, "\""}), cat({"invalid escape at line 1 column ", std::to_string(before + 3)})},
        {cat({"\"", a}), cat({"EOF while parsing a string at line 1 column ", std::to_string(before + 1)})},
    };
    for (const TextRow& row : rows) {
      auto v = parse(row.text);
      ASSERT_FALSE(v) << row.text;
      EXPECT_EQ(v.error().display(), row.display) << row.text;
    }
    // Accented letters, escapes and four-byte characters at the same places.
    for (std::string_view special : {"\xC3\xA9", "\\n", "\xF0\x9F\x93\x84"}) {
      // The 20-letter tail keeps this text from ever equalling `a` or `b`, so as a key below it is
      // unknown and its value 1 is skipped.
      const std::string text = cat({a, special, tail});
      // Only the escape changes when read: backslash and n, two characters, become one newline.
      // The UTF-8 sequences come through byte for byte.
      const std::string resolved = special == "\\n" ? cat({a, "\n", tail}) : text;
      auto v = parse(cat({"[\"", text, "\"]"}));
      ASSERT_TRUE(v) << text;
      EXPECT_EQ(v->as_array()[0].as_string(), resolved);
      // The same as a key, and as a record's text.
      auto p = from_text<Pair>(cat({"{\"", text, "\":1,\"a\":\"", text, "\"}"}));
      ASSERT_TRUE(p) << text << ": " << p.error().display();
      EXPECT_EQ(p->a, resolved);
    }
  }
}

// A list that is the whole text, long enough for its room to be made from the
// text: read whole, read again into a longer list, and placed where it fails.
TEST(TextReader, LongListsAsTheWholeText) {
  std::string text = "[";
  for (int i = 0; i < 1000; ++i) {
    if (i) text += ',';
    text += R"({"a":"v)";
    text += std::to_string(i);
    text += R"("})";
  }
  text += "]";
  // Longer than the text's list and filled with other values, so leftovers would show: the read
  // has to cut 1500 elements to 1000.
  std::vector<Pair> list(1500, Pair{"old", "old"});
  ASSERT_TRUE(from_text_into(text, list));
  ASSERT_EQ(list.size(), 1000u);
  EXPECT_EQ(list[999].a, "v999");
  // No element names `b`, so an empty string here means the default replaced "old" in the reused
  // element.
  EXPECT_EQ(list[999].b, "");
  auto fresh = from_text<std::vector<Pair>>(text);
  ASSERT_TRUE(fresh);
  // Compared as text because Pair has no `operator==`.
  EXPECT_EQ(to_text(*fresh), to_text(list));
  // With its quotes the pattern matches one value only. The replacement starts at the same offset,
  // so `at` still marks the fault; it counts from 0 and columns from 1, hence `at + 1` below.
  const std::size_t at = text.find(R"("v700")");
  text.replace(at, 6, "7");
  auto bad = from_text<std::vector<Pair>>(text);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "invalid type: integer `7`, expected a string at line 1 column " + std::to_string(at + 1));
}

}  // namespace
}  // namespace ombrel::json
