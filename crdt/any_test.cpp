/*
 * Checks Any in both directions: values go through writeAny to bytes and back through readAny, and
 * JSON text goes through parseJson and is printed again. Decoding failures show in the Reader's
 * sticky error, JSON failures in the exact message and position of the Result.
 */
#include "crdt/any.hpp"

#include <gtest/gtest.h>

namespace ombrel::crdt {
namespace {

// Callers keep the result in a named string, because a Reader only views its bytes.
std::string encode(const Any& v) {
  Writer w;
  writeAny(w, v);
  return w.take();
}

TEST(Any, NumbersTakeTheSmallestLib0Form) {
  // 2147483647 still fits 31 bits, so it stays an integer; 0.1 changes when narrowed to float32
  // and 1e300 exceeds its range, so both need the float64 tag.
  const struct {
    double value;
    uint8_t tag;
  } cases[] = {
      {0, 125}, {-5, 125}, {2147483647.0, 125}, {2147483648.0, 124},  // 2^31 fits a float32
      {0.5, 124}, {0.1, 123}, {1e300, 123}, {9007199254740991.0, 123},
  };
  for (const auto& c : cases) {
    const std::string bytes = encode(Any::of(c.value));
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), c.tag) << c.value;
    Reader r(bytes);
    EXPECT_EQ(readAny(r).number, c.value);
  }
}

TEST(Any, ObjectsKeepJavaScriptPropertyOrder) {
  Any o = Any::ofKind(Any::Kind::Object);
  o.set("b", Any::of(1.0));
  o.set("2", Any::of(2.0));
  o.set("a", Any::of(3.0));
  o.set("1", Any::of(4.0));
  o.set("b", Any::of(5.0));  // replaces in place
  std::vector<std::string> keys;
  for (const auto& [k, v] : o.object) keys.push_back(k);
  // "1" arrives last yet sorts before "2", while the second "b" keeps its place ahead of "a".
  EXPECT_EQ(keys, (std::vector<std::string>{"1", "2", "b", "a"}));
  EXPECT_EQ(o.get("b")->number, 5.0);
}

TEST(Any, DecodedObjectsDropProtoAndRoundTrip) {
  // Object tag, two members: `__proto__` holding null, then `x` holding true. The dropped member's
  // value must still be consumed, or `x` would be misread.
  Writer w;
  w.u8(118);
  w.varUint(2);
  w.varString("__proto__");
  w.u8(126);
  w.varString("x");
  w.u8(120);
  const std::string bytes = w.take();
  Reader r(bytes);
  Any v = readAny(r);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(v.object.size(), 1u);
  EXPECT_EQ(v.object[0].first, "x");
  Any nested = Any::ofKind(Any::Kind::Array);
  nested.array = {Any::null(), Any::of(true), Any::of(std::string("é")), v, Any{}};
  const std::string encoded = encode(nested);
  Reader back(encoded);
  EXPECT_EQ(readAny(back), nested);
}

TEST(Any, UnknownTagsAndDeepNestingAreErrors) {
  const std::string unknown("\x10", 1);
  Reader bad(unknown);
  readAny(bad);
  EXPECT_FALSE(bad.ok());
  // Each byte serves as tag 117 or as a count of 117, so every two bytes open one more level.
  std::string deep(100000, '\x75');  // arrays of arrays...
  Reader r(deep);
  readAny(r);
  EXPECT_FALSE(r.ok());
}

TEST(Json, ParsesAsJsonParseDoes) {
  // `expected` is the canonical JSON of a value, or the error text.
  const struct {
    // Positions count from 0, after skipped blanks: in `{"a" 1}` the error falls on the 1, at 5.
    std::string text;
    bool ok;
    std::string expected;
  } cases[] = {
      {" {\"b\":[1,2.5,-0.0,1e2],\"a\":null} ", true, "{\"a\":null,\"b\":[1,2.5,0,100]}"},
      {"\"\\u00e9\\ud83d\\ude00\\n\"", true, "\"é😀\\n\""},
      {"{\"a\":1,\"a\":2}", true, "{\"a\":2}"},
      {"[1,]", false, "JSON invalide : caractère inattendu (position 3)"},
      {"01", false, "JSON invalide : caractère inattendu (position 1)"},
      {"{\"a\" 1}", false, "JSON invalide : ':' attendu (position 5)"},
      {"\"tab\there\"", false, "JSON invalide : caractère de contrôle dans une chaîne (position 4)"},
      {"nul", false, "JSON invalide : littéral inconnu (position 0)"},
      {"1 2", false, "JSON invalide : caractère inattendu (position 2)"},
  };
  for (const auto& c : cases) {
    auto v = parseJson(c.text);
    EXPECT_EQ(v.has_value(), c.ok) << c.text;
    EXPECT_EQ(v ? toJson(*v) : v.error().message, c.expected) << c.text;
  }
}

TEST(Json, NumbersPrintAsJavaScriptDoes) {
  // Exponents start at 1e21 and below 1e-6, so 1e20 and 0.000001 print in full.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"}, {123456.789, "123456.789"}, {1e21, "1e+21"}, {1e20, "100000000000000000000"},
      {1e-7, "1e-7"}, {0.000001, "0.000001"}, {-2.5e-10, "-2.5e-10"}, {9007199254740991.0, "9007199254740991"},
      {-0.0, "0"}, {1.5e300, "1.5e+300"},
  };
  for (const auto& c : cases) {
    std::string out;
    writeJsonNumber(out, c.value);
    EXPECT_EQ(out, c.text);
  }
}

}  // namespace
}  // namespace ombrel::crdt
