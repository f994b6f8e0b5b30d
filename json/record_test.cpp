/*
 * Checks record reading and writing end to end through four small record types, each with a
 * describe overload that json::record.hpp's templates find by the type's namespace. Texts go
 * through from_text, or through parse and then from_value, and the results are compared with exact
 * values, messages and positions. The two routes differ on purpose: text errors carry a line and
 * column, parsed-value errors do not, and surplus array elements are worded differently. Tests
 * share no state, so they may run in any order.
 */
#include "json/record.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ombrel::test_records {

struct Tag {
  std::string id;
  std::string name;
  std::string color;
  bool operator==(const Tag&) const = default;
};
// Must be constexpr, since the description is stored in a constexpr variable and the key texts are
// built from it at compile time.
constexpr auto describe(std::type_identity<Tag>) {
  return json::record("Tag", json::field("id", &Tag::id), json::field("name", &Tag::name),
                      json::field("color", &Tag::color));
}

// Shaped like the workspace object: optional texts, a trailing defaulted field.
struct Item {
  std::string id;
  std::string object_type_id;
  std::string name;
  std::optional<std::string> icon;
  bool is_template = false;
  std::optional<std::string> template_target_type_id;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::string> created_by;
  // Only this field has a default, so an array may end just before it; the other optionals may be
  // missing from an object but need their element in an array.
  std::optional<std::string> updated_by;
  bool operator==(const Item&) const = default;
};
// Errors name the record by the string given here, so they say "struct Object" and not Item.
constexpr auto describe(std::type_identity<Item>) {
  using json::field;
  return json::record("Object", field("id", &Item::id), field("object_type_id", &Item::object_type_id),
                      field("name", &Item::name), field("icon", &Item::icon), field("is_template", &Item::is_template),
                      field("template_target_type_id", &Item::template_target_type_id),
                      field("created_at", &Item::created_at), field("updated_at", &Item::updated_at),
                      field("created_by", &Item::created_by), field("updated_by", &Item::updated_by).with_default());
}

struct Case {
  std::string number_and_text;  // severity default "major", number default 0
  std::string severity;
  std::int64_t number = 0;
  bool operator==(const Case&) const = default;
};
// The key is the string, not the member's name: "title" fills number_and_text. The fallback
// "major" stays a character pointer in the description and becomes a std::string only when the
// field is settled.
constexpr auto describe(std::type_identity<Case>) {
  using json::field;
  return json::record("Case", field("title", &Case::number_and_text),
                      field("severity", &Case::severity).with_default("major"),
                      field("number", &Case::number).with_default());
}

struct Settings {
  std::string theme;
};
constexpr auto describe(std::type_identity<Settings>) {
  return json::record("Settings", json::field("theme", &Settings::theme).with_default("clair")).without_array_form();
}

namespace {

TEST(Record, ObjectOnlyRecordsRefuseArrays) {
  auto s = json::from_text<Settings>(R"(["sombre"])");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().display(), "invalid type: sequence, expected struct Settings at line 1 column 1");
  // An empty object is still accepted, as the single field settles to its default once the closing
  // brace is reached.
  auto d = json::from_text<Settings>("{}");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->theme, "clair");
}

TEST(Record, WritesEveryFieldInDeclarationOrderWithAbsentAsNull) {
  // The initializers follow the member order of Item. The default on updated_by affects reading
  // only; it is still written as null because the field is not marked omitted_when_absent.
  Item item{"o1", "page", "N", std::nullopt, false, std::nullopt, 1, 2, std::nullopt, std::nullopt};
  EXPECT_EQ(json::to_text(item),
            R"({"id":"o1","object_type_id":"page","name":"N","icon":null,"is_template":false,)"
            R"("template_target_type_id":null,"created_at":1,"updated_at":2,"created_by":null,"updated_by":null})");
}

TEST(Record, ReadsObjectSkippingUnknownKeysAndWritesBackKnownOnes) {
  // The unknown key `x` comes twice, first with nested containers, so skipping has to consume a
  // whole value and must not count as a duplicate.
  auto tag = json::from_text<Tag>(R"({"color":"#ffffff","x":[{"a":1},{}],"name":"n","id":"t","x":2})");
  ASSERT_TRUE(tag) << tag.error().display();
  EXPECT_EQ(*tag, (Tag{"t", "n", "#ffffff"}));
  EXPECT_EQ(json::to_text(*tag), R"({"id":"t","name":"n","color":"#ffffff"})");
}

TEST(Record, Refusals) {
  struct Row {
    std::string text;
    std::string message;
  };
  // The column counts the bytes read so far on the line. A duplicate is refused right after its
  // key, before the value: the second "name" ends at byte 27. A missing field shows only at the
  // closing brace, byte 22. The surplus element is refused at its opening quote, byte 14, without
  // being read.
  const Row rows[] = {
      {R"({"id":"t","name":"n","name":"m","color":"c"})", "duplicate field `name` at line 1 column 27"},
      {R"({"id":"t","color":"c"})", "missing field `name` at line 1 column 22"},
      {R"(["t","n"])", "invalid length 2, expected struct Tag with 3 elements at line 1 column 9"},
      {R"(["t","n","c","d"])", "trailing characters at line 1 column 14"},
      {R"("t1")", "invalid type: string \"t1\", expected struct Tag at line 1 column 4"},
      {R"({"id":null})", "invalid type: null, expected a string at line 1 column 10"},
  };
  for (const Row& row : rows) {
    auto tag = json::from_text<Tag>(row.text);
    ASSERT_FALSE(tag) << row.text;
    EXPECT_EQ(tag.error().display(), row.message) << row.text;
  }
}

TEST(Record, ArrayFormMayStopBeforeDefaultedFieldsOnly) {
  auto nine = json::from_text<Item>(R"(["o","page","N",null,false,null,1,2,null])");
  ASSERT_TRUE(nine) << nine.error().display();
  EXPECT_FALSE(nine->updated_by);
  // The array ends at index 8, created_by. That field is optional but has no default, and the
  // array form looks only at defaults, so the length is refused.
  auto eight = json::from_text<Item>(R"(["o","page","N",null,false,null,1,2])");
  ASSERT_FALSE(eight);
  EXPECT_EQ(eight.error().message, "invalid length 8, expected struct Object with 10 elements");
  auto eleven = json::from_text<Item>(R"(["o","page","N",null,false,null,1,2,null,null,null])");
  ASSERT_FALSE(eleven);
  EXPECT_EQ(eleven.error().message, "trailing characters");
  auto positional_null = json::from_text<Item>(R"(["o","page","N",null,false,null,1,2,null,"u"])");
  ASSERT_TRUE(positional_null);
  EXPECT_EQ(positional_null->updated_by, "u");

  auto defaults = json::from_text<Case>(R"({"title":"t"})");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(*defaults, (Case{"t", "major", 0}));
  // A default stands in for a key that is not given, not for a null: severity counts as given
  // here, and null is then read as a string and fails.
  auto null_severity = json::from_text<Case>(R"({"title":"t","severity":null})");
  ASSERT_FALSE(null_severity);
  EXPECT_EQ(null_severity.error().message, "invalid type: null, expected a string");
}

TEST(Record, ReadsFromParsedValueWithInvalidLengthForSurplus) {
  auto value = json::parse(R"(["t","n","c","d","e"])");
  ASSERT_TRUE(value);
  // `*value` is an lvalue, so this picks the copying overload of from_value; the dereferenced
  // temporary further down picks the one that moves texts out. The length reported is the whole
  // count, 5, not the 2 surplus elements.
  auto tag = json::from_value<Tag>(*value);
  ASSERT_FALSE(tag);
  EXPECT_EQ(tag.error().display(), "invalid length 5, expected 3 elements in sequence");
  auto good = json::from_value<Tag>(*json::parse(R"({"id":"a","name":"b","color":"c"})"));
  ASSERT_TRUE(good);
  EXPECT_EQ(good->color, "c");
}

// From a parsed value, errors come in document order and carry no place.
TEST(Record, ParsedValueErrorsInDocumentOrder) {
  // The first row reports the bad `name` although `id` is missing too, because missing fields are
  // settled only after the last member. In the second, the repeated key is caught before its
  // integer value is looked at. Each text must be well-formed JSON, as the parse result is
  // dereferenced unchecked.
  const std::pair<const char*, const char*> rows[] = {
      {R"({"name":5})", "invalid type: integer `5`, expected a string"},
      {R"({"id":"a","id":1})", "duplicate field `id`"},
      {R"({"id":"a","name":"b"})", "missing field `color`"},
      {R"(["a",2])", "invalid type: integer `2`, expected a string"},
      {R"(["a","b"])", "invalid length 2, expected struct Tag with 3 elements"},
      {"1.5", "invalid type: floating point `1.5`, expected struct Tag"},
  };
  for (const auto& [text, message] : rows) {
    auto tag = json::from_value<Tag>(*json::parse(text));
    ASSERT_FALSE(tag) << text;
    EXPECT_EQ(tag.error().display(), message) << text;
    EXPECT_EQ(tag.error().line, 0u);
  }
}

TEST(Record, ReadingIntoAnExistingListReplacesItsContent) {
  std::vector<Tag> list{{"old", "o", "c"}, {"old2", "o", "c"}};
  ASSERT_TRUE(json::from_text_into(R"([["a","b","c"]])", list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "a");
  // The first element reads well and the second fails at byte 16. The list is not inspected
  // afterwards, since its content has no meaning after a failure.
  auto bad = json::from_text_into(R"([["a","b","c"],1])", list);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "invalid type: integer `1`, expected struct Tag at line 1 column 16");
}

TEST(Record, GenericValueListsKeysAlphabetically) {
  Tag tag{"t", "n", "c"};
  // Tag declares id, name, color; to_value sorts its members, so color comes first here, unlike in
  // to_text on the record itself.
  EXPECT_EQ(json::to_text(json::to_value(tag)), R"({"color":"c","id":"t","name":"n"})");
}

}  // namespace
}  // namespace ombrel::test_records
