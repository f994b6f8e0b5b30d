/*
 * Runs tagged reads over literal JSON and compares one string per input, holding either the kind
 * name and the buffered rest or the error with its position. `outcome` does the reading for both
 * tests.
 */
#include "json/tagged.hpp"

#include <gtest/gtest.h>

#include "json/record.hpp"

namespace ombrel::json {
namespace {

// `outcome` indexes this array with the returned kind, so its order and the count in `kRule` must
// stay in step.
constexpr std::string_view kKinds[] = {"upsert_tag", "delete_tag", "set_setting"};
constexpr TagRule kRule{"kind", kKinds, 3, "internally tagged enum Op"};

std::string outcome(std::string_view text) {
  TextReader reader(text);
  auto t = read_tagged(reader, kRule);
  if (t) {
    // Called after a successful read, so text left behind the value replaces the result, while a
    // failed read keeps its own error.
    if (auto s = reader.finish(); !s) return "error: " + s.error().display();
  }
  if (!t) return "error: " + t.error().display();
  return std::string(kKinds[t->kind]) + " " + to_text(t->rest);
}

TEST(Tagged, ObjectAndArrayForms) {
  const std::pair<const char*, const char*> rows[] = {
      {R"({"id":"x","kind":"delete_tag","id":"y"})", R"(delete_tag {"id":"x","id":"y"})"},
      {R"(["set_setting","k","v"])", R"(set_setting ["k","v"])"},
      {R"(["upsert_tag"])", "upsert_tag []"},
      {R"({"kind":"delete_tag","kind":"x"})", "error: duplicate field `kind` at line 1 column 27"},
      {R"({"kind":5})", "error: invalid type: integer `5`, expected variant identifier at line 1 column 9"},
      {R"({"kind":"Delete_tag","x":[)",
       "error: unknown variant `Delete_tag`, expected one of `upsert_tag`, `delete_tag`, `set_setting` at line 1 column 20"},
      {R"({"id":"x"})", "error: missing field `kind` at line 1 column 10"},
      {"[]", "error: missing field `kind` at line 1 column 2"},
      {"null", "error: invalid type: null, expected internally tagged enum Op at line 1 column 4"},
      {R"({"kind":"delete_tag"} x)", "error: trailing characters at line 1 column 23"},
      {R"({"kind":"delete_tag","id":"x",})", "error: trailing comma at line 1 column 31"},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(outcome(text), expected) << text;
}

TEST(Tagged, IgnoredMembersCountAgainstTheBudget) {
  // With the outer object this nests 128 containers. The 22 characters compared leave out the
  // position.
  std::string deep = std::string(127, '[') + std::string(127, ']');
  EXPECT_EQ(outcome(R"({"kind":"delete_tag","x":)" + deep + "}").substr(0, 22),
            "error: recursion limit");
}

}  // namespace
}  // namespace ombrel::json
