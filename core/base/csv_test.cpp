#include "core/base/csv.hpp"

#include <gtest/gtest.h>

#include "json/record.hpp"

namespace ombrel {
namespace {

TEST(Csv, EscapeField) {
  struct Case {
    std::string_view text, escaped;
  };
  const Case cases[] = {
      {"Nom", "Nom"},
      {"Type", "Type"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"dit \"oui\"", "\"dit \"\"oui\"\"\""},
      {"l1\nl2", "\"l1\nl2\""},
      {"cr\r", "\"cr\r\""},
      {"é;ü", "é;ü"},
      // Spreadsheets evaluate a cell that begins with one of = + - @ tab
      // CR: a leading quote keeps it text.
      {"=1+1", "'=1+1"},
      {"+33 6", "'+33 6"},
      {"-2", "'-2"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"=HYPERLINK(\"u\",\"v\")", "\"'=HYPERLINK(\"\"u\"\",\"\"v\"\")\""},
      {"a=b", "a=b"},
      {" =x", " =x"},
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
  object.push_member("b", Value("x\"y"));
  object.push_member("a", Value(1));
  const Case cases[] = {
      {Value(), ""},
      {Value(true), "true"},
      {Value(false), "false"},
      {Value(-3), "-3"},
      {Value(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
      {Value(1.5), "1.5"},
      {Value("texte"), "texte"},
      {Value(Value::Array{Value("a"), Value(2), Value(), Value(Value::Array{Value("n")})}),
       "a; 2; null; [\"n\"]"},
      {Value(Value::Array{}), ""},
      // Objects as their generic form writes them: keys sorted bytewise at
      // every level, a repeated key once with its last value.
      {object, "{\"a\":1,\"b\":\"x\\\"y\"}"},
      {*json::parse(R"({"z":{"b":1,"a":2},"z":{"d":[{"y":0,"x":1}],"c":3}})"),
       R"({"z":{"c":3,"d":[{"x":1,"y":0}]}})"},
      {*json::parse(R"([{"b":1,"a":2},"t"])"), R"({"a":2,"b":1}; t)"},
  };
  for (const auto& c : cases) EXPECT_EQ(property_value_to_csv_text(c.value), c.text) << c.text;
}

}  // namespace
}  // namespace ombrel
