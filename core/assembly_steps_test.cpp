/*
 * Checks the text helpers on small literal inputs: SQL quoting, collection of target ids, CSV
 * escaping, conversion of property values to text, and assembly of header and row fields. The row
 * test builds on the two CSV tests before it, since a column's field is the value's text with the
 * escaping applied to it. When several tests fail together, start with those two.
 */
#include "core/assembly_steps.hpp"

#include <gtest/gtest.h>

#include "core/csv.hpp"
#include "json/record.hpp"

namespace ombrel {
namespace {

using Fields = std::vector<std::string>;

TEST(AssemblySteps, QuoteValueKinds) {
  EXPECT_EQ(quote_value_kinds({}, std::nullopt), Fields{});
  EXPECT_EQ(quote_value_kinds({}, "multi_select"), Fields{"'multi_select'"});
  EXPECT_EQ(quote_value_kinds({"text", "url", "single_select"}, "multi_select"),
            (Fields{"'text'", "'url'", "'single_select'", "'multi_select'"}));
  EXPECT_EQ(quote_value_kinds({"it's"}, std::nullopt), Fields{"'it''s'"});  // stays one literal
}

// Varies only the target id and fixes the definition id, the one other field set, so the cases
// differ in nothing else.
RetypingPlanLine line(std::optional<std::string> target) {
  return {.definition_id = "d", .target_definition_id = std::move(target)};
}

TEST(AssemblySteps, CollectTakenTargetDefinitions) {
  using Set = std::set<std::string, std::less<>>;
  EXPECT_EQ(collect_taken_target_definitions({}, {}), Set{});
  // "a" occurs in both lists and is kept once; the line without a target adds nothing, not even an
  // empty string.
  EXPECT_EQ(collect_taken_target_definitions({line("a"), line(std::nullopt)}, {line("a"), line("b")}),
            (Set{"a", "b"}));
  EXPECT_EQ(collect_taken_target_definitions({line(std::nullopt)}, {line(std::nullopt)}), Set{});
}

TEST(Csv, EscapeField) {
  struct Case {
    std::string_view text, escaped;
  };
  // A comma, a double quote, a line feed or a carriage return puts the field in quotes, and inner
  // quotes are doubled. A semicolon or non-ASCII text does not, and an empty field stays empty
  // without quotes.
  const Case cases[] = {
      {"Nom", "Nom"},         {"Type", "Type"},           {"", ""},
      {"a,b", "\"a,b\""},     {"dit \"oui\"", "\"dit \"\"oui\"\"\""},
      {"l1\nl2", "\"l1\nl2\""}, {"cr\r", "\"cr\r\""},    {"é;ü", "é;ü"},
  };
  for (const auto& c : cases) EXPECT_EQ(csv_escape_field(c.text), c.escaped) << c.text;
}

TEST(Csv, PropertyValueText) {
  using json::Value;
  struct Case {
    Value value;
    std::string text;
  };
  Value object = Value::object();
  // "b" is added before "a" so that the expected text proves the sorting. Its inner quote comes
  // out with a JSON backslash, not doubled, because CSV escaping is a separate step.
  object.push_member("b", Value("x\"y"));
  object.push_member("a", Value(1));
  // A null alone gives empty text, but inside an array it is written as `null`. Array items are
  // joined with "; ": strings directly in the array lose their quotes, while a nested array is
  // written as JSON and keeps them. The largest unsigned 64-bit value would not survive a detour
  // through a signed integer or a double.
  const Case cases[] = {
      {Value(), ""},
      {Value(true), "true"},
      {Value(false), "false"},
      {Value(-3), "-3"},
      {Value(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
      {Value(1.5), "1.5"},
      {Value("texte"), "texte"},
      {Value(Value::Array{Value("a"), Value(2), Value(), Value(Value::Array{Value("n")})}), "a; 2; null; [\"n\"]"},
      {Value(Value::Array{}), ""},
      // Objects as their generic form writes them: keys sorted bytewise at
      // every level, a repeated key once with its last value.
      {object, "{\"a\":1,\"b\":\"x\\\"y\"}"},
      {*json::parse(R"({"z":{"b":1,"a":2},"z":{"d":[{"y":0,"x":1}],"c":3}})"), R"({"z":{"c":3,"d":[{"x":1,"y":0}]}})"},
      {*json::parse(R"([{"b":1,"a":2},"t"])"), R"({"a":2,"b":1}; t)"},
  };
  for (const auto& c : cases) EXPECT_EQ(property_value_to_csv_text(c.value), c.text) << c.text;
}

// Leading fields arrive already escaped: `"n,1"` keeps its quotes as given, and escaping it again
// would double them. An absent leading field takes up no place, whereas a column without a value
// still takes one.
TEST(AssemblySteps, CsvHeaderAndRows) {
  const std::vector<ExportColumn> columns = {
      {.type_id = "t1", .property_name = "Statut", .header = "Projet · Statut"},
      {.type_id = "t2", .property_name = "Statut", .header = "Lieu, ville"},
      {.type_id = "t1", .property_name = "Vide", .header = "Vide"},
      {.type_id = "t1", .property_name = "Tags", .header = "Tags"},
  };
  EXPECT_EQ(csv_header_fields("Nom", "Type", columns),
            (Fields{"Nom", "Type", "Projet · Statut", "\"Lieu, ville\"", "Vide", "Tags"}));
  EXPECT_EQ(csv_header_fields("Nom", std::nullopt, {}), Fields{"Nom"});
  EXPECT_EQ(csv_header_fields(std::nullopt, std::nullopt, {}), Fields{});

  Object object{.id = "o1", .object_type_id = "t1", .name = "n"};
  ValuesByName values;
  values.emplace("Statut", json::Value("en cours, presque"));
  // An empty string gives the same empty field as a missing value.
  values.emplace("Vide", json::Value(""));
  // The array becomes `a; b`, which stays unquoted because a semicolon needs no escaping.
  values.emplace("Tags", json::Value(json::Value::Array{json::Value("a"), json::Value("b")}));
  // The t2 column stays empty although the object has a "Statut" value.
  EXPECT_EQ(csv_row_fields("\"n,1\"", "Projet", columns, object, values),
            (Fields{"\"n,1\"", "Projet", "\"en cours, presque\"", "", "", "a; b"}));
  // With no values, the row still has one leading field plus four empty ones, five in all, so it
  // stays aligned with the header.
  EXPECT_EQ(csv_row_fields("n", std::nullopt, columns, object, {}), (Fields{"n", "", "", "", ""}));
  EXPECT_EQ(csv_row_fields("n", std::nullopt, {}, object, values), Fields{"n"});
  // A Type id that is a prefix of the column's does not match.
  Object other{.id = "o2", .object_type_id = "t", .name = "m"};
  EXPECT_EQ(csv_row_fields(std::nullopt, std::nullopt, columns, other, values), (Fields{"", "", "", ""}));
}

}  // namespace
}  // namespace ombrel
