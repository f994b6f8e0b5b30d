/*
 * Reads JSON as a C++ type, writes the result back and compares the text, or the error message,
 * with an expected string. Input takes one of two paths: straight from text, where errors carry a
 * line and column, or parsed into a `Value` first, where they carry none. Several expectations
 * differ between the two for the same input. `Role` and `Node` get their codecs from the
 * `describe` overloads beside them. The tests share no state, so their order does not matter.
 */
#include "json/codec.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "json/enumeration.hpp"
#include "json/record.hpp"

namespace ombrel::json {
namespace {

// Reads `text` as T and gives the outcome as a line: the written value, or
// the error message (position included).
template <class T>
std::string outcome(std::string_view text, Options options = {}) {
  // A success is compared after being written again, so the expected text is the written form, not
  // the input: `-0` read as i64 comes back as `0`.
  auto r = from_text<T>(text, options);
  return r ? to_text(*r) : "error: " + r.error().display();
}

// Goes through a parsed value. `options` reach only the second step: parsing runs without them, so
// the value must already hold what they need, such as the digits of a number beyond 64 bits. The
// separate "parse error" prefix keeps malformed input from passing for a refusal by the codec.
template <class T>
std::string outcome_from_value(std::string_view text, Options options = {}) {
  auto v = parse(text);
  if (!v) return "parse error: " + v.error().display();
  auto r = from_value<T>(std::move(*v), options);
  return r ? to_text(*r) : "error: " + r.error().display();
}

struct Row {
  std::string text;
  std::string expected;
};

using TextPair = std::pair<std::string, std::string>;

// The limits fail in two ways. 9223372036854775808 still fits an unsigned 64-bit head, so it is an
// integer out of range (invalid value). -9223372036854775809 fits neither 64-bit type, arrives as
// a float and is an invalid type. `-0` is accepted through the negative-zero flag, which `-0.0`
// and `-0e0` do not get. `{}` is refused at column 1 because only its head has been taken.
TEST(Codec, SignedIntegers) {
  const Row rows[] = {
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-1", "-1"},
      {"0", "0"},
      {"9223372036854775808", "error: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
      {"-9223372036854775809", "error: invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 20"},
      {"1.0", "error: invalid type: floating point `1.0`, expected i64 at line 1 column 3"},
      {"-0", "0"},
      {"-0.0", "error: invalid type: floating point `-0.0`, expected i64 at line 1 column 4"},
      {"-0e0", "error: invalid type: floating point `-0.0`, expected i64 at line 1 column 4"},
      {"1e3", "error: invalid type: floating point `1000.0`, expected i64 at line 1 column 3"},
      {"\"1\"", "error: invalid type: string \"1\", expected i64 at line 1 column 3"},
      {"true", "error: invalid type: boolean `true`, expected i64 at line 1 column 4"},
      {"null", "error: invalid type: null, expected i64 at line 1 column 4"},
      {"{}", "error: invalid type: map, expected i64 at line 1 column 1"},
  };
  for (const Row& row : rows) EXPECT_EQ(outcome<std::int64_t>(row.text), row.expected) << row.text;
}

// A negative number for an unsigned type is an invalid value, not an invalid type: its head is an
// integer, merely outside the range. The u8 lists also pin that bytes are written as numbers, not
// characters.
TEST(Codec, UnsignedIntegers) {
  EXPECT_EQ(outcome<std::uint32_t>("4294967295"), "4294967295");
  EXPECT_EQ(outcome<std::uint32_t>("4294967296"), "error: invalid value: integer `4294967296`, expected u32 at line 1 column 10");
  EXPECT_EQ(outcome<std::uint32_t>("-1"), "error: invalid value: integer `-1`, expected u32 at line 1 column 2");
  EXPECT_EQ(outcome<std::uint64_t>("18446744073709551615"), "18446744073709551615");
  EXPECT_EQ(outcome<std::vector<std::uint8_t>>("[0,255]"), "[0,255]");
  EXPECT_EQ(outcome<std::vector<std::uint8_t>>("[0,256]"), "error: invalid value: integer `256`, expected u8 at line 1 column 6");
  EXPECT_EQ(outcome<std::vector<std::uint8_t>>("[1.5]"), "error: invalid type: floating point `1.5`, expected u8 at line 1 column 4");
}

TEST(Codec, FloatAndStringDescriptions) {
  const std::pair<double, std::string> floats[] = {
      {1.0, "1.0"}, {0.5, "0.5"}, {-0.0, "-0.0"}, {0.0, "0.0"}, {1e20, "1e20"}, {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"}, {1e16, "1e16"}, {0.00001, "0.00001"}, {123.456, "123.456"}, {-2.5e300, "-2.5e300"},
  };
  // With `false`, the switch to an exponent lies between 1e15 and 1e16 for large values, and
  // between 0.00001 and 1.5e-7 for small ones. 0.0 and -0.0 compare equal, yet their texts must
  // differ.
  for (const auto& [value, text] : floats) EXPECT_EQ(describe_float(value, false), text) << text;
  // With `true` the same 1e20 is spelled out in full, without an exponent.
  EXPECT_EQ(describe_float(1e20, true), "100000000000000000000.0");
  EXPECT_EQ(describe_float(2.0, true), "2.0");
  EXPECT_EQ(describe_string("a\"b\\c\td\ne\rf"), R"(string "a\"b\\c\td\ne\rf")");
  // The length 7 is needed: built from the pointer alone, the string would end at the embedded
  // zero byte and hold just `x`. The two bytes of `é` pass through unescaped, while control
  // characters do not.
  EXPECT_EQ(describe_string(std::string("x\0y\x01\x7f\xC3\xA9", 7)), R"(string "x\0y\u{1}\u{7f}é")");
}

TEST(Codec, TextBooleanOptionalAndLists) {
  const Row rows[] = {
      {R"("")", R"("")"},
      {"5", "error: invalid type: integer `5`, expected a string at line 1 column 1"},
  };
  for (const Row& row : rows) EXPECT_EQ(outcome<std::string>(row.text), row.expected);
  EXPECT_EQ(outcome<bool>("1"), "error: invalid type: integer `1`, expected a boolean at line 1 column 1");
  EXPECT_EQ(outcome<bool>("\"true\""), "error: invalid type: string \"true\", expected a boolean at line 1 column 6");
  EXPECT_EQ(outcome<std::optional<std::string>>("null"), "null");
  EXPECT_EQ(outcome<std::optional<std::string>>("\"a\""), "\"a\"");
  EXPECT_EQ(outcome<std::vector<std::string>>("[]"), "[]");
  EXPECT_EQ(outcome<std::vector<std::string>>("null"), "error: invalid type: null, expected a sequence at line 1 column 4");
  EXPECT_EQ(outcome<std::vector<std::string>>(R"(["a",null])"), "error: invalid type: null, expected a string at line 1 column 9");
  EXPECT_EQ(outcome<std::optional<std::vector<std::string>>>("null"), "null");
  EXPECT_EQ(outcome<TextPair>(R"(["a","b"])"), R"(["a","b"])");
  // The closing bracket at column 5 ends the array while the second slot is being sought, so the
  // length reported is 1.
  EXPECT_EQ(outcome<TextPair>(R"(["a"])"),
            "error: invalid length 1, expected a tuple of size 2 at line 1 column 5");
  // Both slots are filled before the surplus is noticed by `finish_sequence(2)`; column 10 is
  // where the third element opens.
  EXPECT_EQ(outcome<TextPair>(R"(["a","b","c"])"), "error: trailing characters at line 1 column 10");
  EXPECT_EQ(outcome<TextPair>(R"("a")"),
            "error: invalid type: string \"a\", expected a tuple of size 2 at line 1 column 3");
}

TEST(Codec, MapsKeepTheLastValueAndSetsSortAndDeduplicate) {
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments. The second `b` overwrites the first, and keys come out in map order rather than
  // document order.
  EXPECT_EQ((outcome<std::map<std::string, std::string>>(R"({"b":"1","a":"2","b":"3"})")), R"({"a":"2","b":"3"})");
  EXPECT_EQ((outcome<std::map<std::string, std::string>>("[]")), "error: invalid type: sequence, expected a map at line 1 column 1");
  EXPECT_EQ(outcome<std::set<std::string>>(R"(["b","a","b"])"), R"(["a","b"])");
  EXPECT_EQ((outcome<std::map<std::string, std::set<std::string>>>(R"({"k":["y","x"]})")), R"({"k":["x","y"]})");
}

enum class Role { Owner, Admin, Editor, Viewer };
// The `std::type_identity<Role>` argument lets lookup find this overload through the namespace of
// `Role`. It must be constexpr, since the codec binds the description as a constant.
constexpr auto describe(std::type_identity<Role>) {
  return enumeration<Role>("MemberRole",
                           {{"owner", Role::Owner}, {"admin", Role::Admin}, {"editor", Role::Editor}, {"viewer", Role::Viewer}});
}

// Names match exactly, including case, so `Owner` fails. In the object form the key is checked
// before its value: `boss` fails at column 7, the end of the key, whereas `{"owner":1}` gets as
// far as the 1.
TEST(Codec, Enumerations) {
  const Row rows[] = {
      {R"("editor")", R"("editor")"},
      {R"({"viewer":null})", R"("viewer")"},
      {R"("Owner")", "error: unknown variant `Owner`, expected one of `owner`, `admin`, `editor`, `viewer` at line 1 column 7"},
      {R"({"boss":null})", "error: unknown variant `boss`, expected one of `owner`, `admin`, `editor`, `viewer` at line 1 column 7"},
      {"5", "error: expected value at line 1 column 1"},
      {"null", "error: expected value at line 1 column 4"},
      {R"({"owner":1})", "error: invalid type: integer `1`, expected unit variant at line 1 column 10"},
  };
  for (const Row& row : rows) EXPECT_EQ(outcome<Role>(row.text), row.expected) << row.text;
  // The same 5 gives "expected value" from text, because the codec picks its wording by whether
  // the source reads text.
  EXPECT_EQ(outcome_from_value<Role>("5"), "error: invalid type: integer `5`, expected string or map");
  const std::string_view two[] = {"literal", "reference"};
  // Exactly two names are joined with "or"; the four of `Role` are listed after "one of".
  EXPECT_EQ(unknown_variant("x", two, 2), "unknown variant `x`, expected `literal` or `reference`");
}

// A vector may be declared with a still incomplete element type, which is what lets a node hold
// its own children; a `std::optional<Node>` member could not.
struct Node {
  std::string id;
  std::vector<Node> children;
  std::optional<std::string> note;
};
// `children` and `note` may both be missing, but they are written differently: empty children
// appear as `[]`, while an absent note leaves no key.
constexpr auto describe(std::type_identity<Node>) {
  return record("Node", field("id", &Node::id), field("children", &Node::children).with_default(),
                field("note", &Node::note).omitted_when_absent().with_default());
}

TEST(Codec, RecursiveRecordsAndKeysLeftOutWhileAbsent) {
  // `["c"]` is a record given by position: its one element fills `id`, and the other two fields
  // take their defaults.
  EXPECT_EQ(outcome<Node>(R"({"id":"a","children":[{"id":"b","note":"n"},["c"]]})"),
            R"({"id":"a","children":[{"id":"b","children":[],"note":"n"},{"id":"c","children":[]}]})");
}

// The variants that later readers configure.
TEST(Codec, OptionsOfTheReadersBuiltOnThisLayer) {
  Options commands;
  commands.null_found = "unit value";
  commands.float_found_plain = true;
  commands.surplus_says_fewer = true;
  EXPECT_EQ(outcome_from_value<std::string>("null", commands), "error: invalid type: unit value, expected a string");
  EXPECT_EQ(outcome_from_value<std::int64_t>("2.0", commands), "error: invalid type: floating point `2.0`, expected i64");
  EXPECT_EQ(outcome_from_value<TextPair>(R"(["a","b","c"])", commands),
            "error: invalid length 3, expected fewer elements in array");
  // Default options word the surplus differently, though both count all three elements; from text
  // the same input is "trailing characters".
  EXPECT_EQ(outcome_from_value<TextPair>(R"(["a","b","c"])"),
            "error: invalid length 3, expected 2 elements in sequence");
  // Set only here, so the checks above ran with it off.
  commands.negative_zero_is_float = true;
  EXPECT_EQ(outcome_from_value<std::int64_t>("-0", commands),
            "error: invalid type: floating point `-0.0`, expected i64");
  // From a parsed value `-0` and `-0.0` are one float: refused either way.
  EXPECT_EQ(outcome_from_value<std::uint32_t>("-0"), "error: invalid type: floating point `-0.0`, expected u32");
  // Text still tells `-0` from `-0.0`, so without the option it reads as 0 even for an unsigned
  // type.
  EXPECT_EQ(outcome<std::uint32_t>("-0"), "0");
  EXPECT_EQ(outcome<std::int64_t>("-0", commands),
            "error: invalid type: floating point `-0.0`, expected i64 at line 1 column 2");
}

// Where whole numbers beyond 64 bits are integers, an integer kind refuses them
// as out of range (from text and from a parsed value alike) and a type error
// describes them as integers; a number written as a float stays a float.
TEST(Codec, WholeNumbersBeyondBothRangesAsIntegersOutOfRange) {
  Options commands;
  commands.float_found_plain = true;
  commands.wide_integer_is_integer = true;
  // 9223372036854775808 is refused by the ordinary unsigned range check; the two rows after it
  // need the option. `1e20` equals 100000000000000000000 but is written with an exponent, so it
  // remains a float.
  const std::pair<std::string, std::string> i64_rows[] = {
      {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", "error: invalid value: integer `9223372036854775808`, expected i64"},
      {"100000000000000000000", "error: invalid value: integer `100000000000000000000`, expected i64"},
      {"-9223372036854775809", "error: invalid value: integer `-9223372036854775809`, expected i64"},
      {"2.5", "error: invalid type: floating point `2.5`, expected i64"},
      {"1e3", "error: invalid type: floating point `1000.0`, expected i64"},
      {"1e20", "error: invalid type: floating point `100000000000000000000.0`, expected i64"},
  };
  for (const auto& [text, expected] : i64_rows) {
    EXPECT_EQ(outcome_from_value<std::int64_t>(text, commands), expected) << text;
    // The number is consumed whole before it is refused, so the column equals the length of the
    // text.
    const std::string at_end = expected.starts_with("error") ? " at line 1 column " + std::to_string(text.size()) : "";
    EXPECT_EQ(outcome<std::int64_t>(text, commands), expected + at_end) << text;
  }
  EXPECT_EQ(outcome_from_value<std::uint64_t>("18446744073709551616", commands),
            "error: invalid value: integer `18446744073709551616`, expected u64");
  EXPECT_EQ(outcome_from_value<std::uint32_t>("-9223372036854775809", commands),
            "error: invalid value: integer `-9223372036854775809`, expected u32");
  EXPECT_EQ(outcome_from_value<std::string>("100000000000000000000", commands),
            "error: invalid type: integer `100000000000000000000`, expected a string");
  // A double takes the converted value and ignores the kept digits, so the option changes nothing
  // here.
  EXPECT_EQ(outcome_from_value<double>("100000000000000000000", commands), "1e20");
  // Without the option, as the records read them: a float.
  EXPECT_EQ(outcome_from_value<std::int64_t>("100000000000000000000"),
            "error: invalid type: floating point `1e20`, expected i64");
}

}  // namespace
}  // namespace ombrel::json
