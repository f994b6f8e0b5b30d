/*
 * Checks the readers that take an already parsed JSON value. Small helpers parse a text, spend the
 * value on one reader and turn the result or its error into a string, which a single table then
 * compares. Two further tests call the record readers directly and measure how much a list
 * reserves ahead.
 */
#include "core/records/value_readers.hpp"
#include "core/records/journal.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace ombrel {
namespace {

// "ok " and the value written back, or "error " and the message.
template <class T>
std::string read(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  // The local `read` hides the function template of the same name from here on. The value is moved
  // because the reader spends it.
  auto read = read_content<T>(std::move(*value));
  return read ? "ok " + json::to_text(*read) : "error " + read.error().display();
}

// Appends the string as it is, without JSON quotes, so the input `"t1"` gives `ok t1`.
std::string string_of(std::string_view text) {
  auto read = core_string_from_content(json::parse(text).value());
  return read ? "ok " + *read : "error " + read.error().display();
}

// The quotes are added by hand to keep an empty string apart from an absent one: `ok ""` against
// `ok absent`.
std::string option_string_of(std::string_view text) {
  auto read = core_option_string_from_content(json::parse(text).value());
  if (!read) return "error " + read.error().display();
  return *read ? "ok \"" + **read + "\"" : "ok absent";
}

// Takes the reader as a function pointer, from which `T` is deduced. An absent optional list is
// written as `null`, so it differs from the `[]` of an empty one.
template <class T>
std::string list_of(json::Result<T> (*reader)(json::Value&&), std::string_view text) {
  auto read = reader(json::parse(text).value());
  return read ? "ok " + json::to_text(*read) : "error " + read.error().display();
}

std::string i64_of(std::string_view text) {
  auto read = core_option_i64_from_content(json::parse(text).value());
  if (!read) return "error " + read.error().display();
  return *read ? "ok " + std::to_string(**read) : "ok absent";
}

TEST(ContentReaders, Values) {
  struct Case {
    // One callable type for plain functions, lambdas that bind a reader to `list_of`, and
    // instances of `read<T>`, so they can share a table.
    std::function<std::string(std::string_view)> read;
    std::string_view input, outcome;
  };
  // 9223372036854775807 is the largest signed 64-bit integer; one more is still an integer, so it
  // is an invalid value and not an invalid type. A positional record with too many elements
  // reports its length here, where reading from text reports trailing characters. In the last case
  // two good events come first, yet the third, without `object_id`, fails the whole list.
  const Case cases[] = {
      {string_of, R"("t1")", "ok t1"},
      {string_of, "5", "error invalid type: integer `5`, expected a string"},
      {string_of, "null", "error invalid type: null, expected a string"},
      {i64_of, "null", "ok absent"},
      {i64_of, "-5", "ok -5"},
      {i64_of, "9223372036854775807", "ok 9223372036854775807"},
      {i64_of, "9223372036854775808", "error invalid value: integer `9223372036854775808`, expected i64"},
      {i64_of, "1.5", "error invalid type: floating point `1.5`, expected i64"},
      {i64_of, R"("5")", "error invalid type: string \"5\", expected i64"},
      {option_string_of, "null", "ok absent"},
      {option_string_of, R"("")", "ok \"\""},
      {option_string_of, "[]", "error invalid type: sequence, expected a string"},
      {[](auto t) { return list_of(core_string_list_from_content, t); }, "[]", "ok []"},
      {[](auto t) { return list_of(core_string_list_from_content, t); }, R"(["a","a"])", R"(ok ["a","a"])"},
      {[](auto t) { return list_of(core_string_list_from_content, t); }, "null", "error invalid type: null, expected a sequence"},
      {[](auto t) { return list_of(core_option_string_list_from_content, t); }, "null", "ok null"},
      {[](auto t) { return list_of(core_option_string_list_from_content, t); }, R"({})", "error invalid type: map, expected a sequence"},
      {[](auto t) { return list_of(core_property_value_list_from_content, t); }, R"([["o","d","v"]])",
       R"(ok [{"object_id":"o","property_definition_id":"d","value":"v"}])"},
      {[](auto t) { return list_of(core_relation_value_list_from_content, t); }, R"([null])",
       "error invalid type: null, expected struct RelationValue"},
      {[](auto t) { return list_of(core_object_event_list_from_content, t); }, R"(5)",
       "error invalid type: integer `5`, expected a sequence"},
      {read<bool>, "true", "ok true"},
      {read<bool>, "1", "error invalid type: integer `1`, expected a boolean"},
      {read<bool>, R"("true")", "error invalid type: string \"true\", expected a boolean"},
      {read<std::vector<std::string>>, R"(["a","b"])", R"(ok ["a","b"])"},
      {read<std::vector<std::string>>, R"(["a",1])", "error invalid type: integer `1`, expected a string"},
      {read<std::optional<std::vector<std::string>>>, "null", "ok null"},
      {read<std::optional<std::int64_t>>, "7", "ok 7"},
      {read<std::vector<RelationValue>>, R"([["o","r","t",0],{"object_id":"o","property_definition_id":"r","target_object_id":"u","position":1}])",
       R"(ok [{"object_id":"o","property_definition_id":"r","target_object_id":"t","position":0},{"object_id":"o","property_definition_id":"r","target_object_id":"u","position":1}])"},
      {read<std::vector<PropertyValue>>, R"([["o","d","1","x"]])",
       "error invalid length 4, expected 3 elements in sequence"},
      {read<std::vector<ObjectEvent>>,
       R"([["e1","o","name",null,null,null,null,"\"a\"",1,0,null,true,null],)"
       R"(["e2","o","name",null,null,null,null,"\"b\"",2,0,null,false,null],)"
       R"({"id":"e3","event_kind":"name","changed_at_ms":3,"ordinal":0,"is_baseline":false}])",
       "error missing field `object_id`"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.input), c.outcome) << c.input;
}

TEST(ContentReaders, RecordsFromListElements) {
  auto list = json::parse(R"([{"object_id":"o","property_definition_id":"d","value":"[1]","x":{}}])").value();
  // Moves a single element out of the parsed array, as a list reader would meet it. The unknown
  // key `x` is skipped.
  auto value = PropertyValue::deserialize_content(std::move(list.as_array()[0]));
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, (PropertyValue{"o", "d", "[1]"}));
  EXPECT_EQ(RelationValue::deserialize_content(json::Value("x")).error().display(),
            "invalid type: string \"x\", expected struct RelationValue");
  // An empty array is taken as a positional record with no fields, so the error is about length
  // and not about type.
  EXPECT_EQ(ObjectEvent::deserialize_content(json::parse("[]").value()).error().display(),
            "invalid length 0, expected struct ObjectEvent with 13 elements");
}

// A list reserves what its array holds, but no more than about 1 MiB of
// elements ahead: a long list grows past that as it is read.
TEST(ContentReaders, ListsReserveTheirCountWithinABound) {
  auto small = core_string_list_from_content(json::parse(R"(["a","b","c"])").value());
  ASSERT_TRUE(small);
  // Three strings are far below the cap, so the reserve matches the count exactly.
  EXPECT_EQ(small->capacity(), 3u);
  constexpr std::size_t kMany = 100000;  // 3.2 MB of strings
  // Keeps the test meaningful: if the cap were raised above this list's size, the build would stop
  // here.
  static_assert(kMany * sizeof(std::string) > json::kListReserveBytes);
  // Builds the array directly as a value, without going through JSON text.
  auto many = core_string_list_from_content(json::Value(json::Value::Array(kMany, json::Value("x"))));
  ASSERT_TRUE(many);
  EXPECT_EQ(many->size(), kMany);
  // A full reserve would leave the capacity at the count. With strings of 32 bytes, a cap of about
  // 1 MiB reserves some 32,768 of them, and growth by doubling then ends near 131,072 instead of
  // 100,000.
  EXPECT_NE(many->capacity(), kMany);
}

}  // namespace
}  // namespace ombrel
