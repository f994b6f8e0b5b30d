/*
 * Checks that a path tracked during reading names the value at fault, and how a path is rendered.
 * `fault` runs a reader over nested records and joins path and error into one string for
 * comparison.
 */
#include "json/value_path.hpp"

#include <gtest/gtest.h>

#include "json/record.hpp"

namespace ombrel::json {
namespace {

struct Owner {
  std::string id;
  std::string email;
};
// Neither field has a default, so leaving out `email` is a fault of the owner object itself: the
// path stops at `owner`.
constexpr auto describe(std::type_identity<Owner>) {
  return record("OwnerInfo", field("id", &Owner::id), field("email", &Owner::email));
}
struct Request {
  Owner owner;
  std::string token;
};
constexpr auto describe(std::type_identity<Request>) {
  return record("CreateWorkspaceRequest", field("owner", &Request::owner), field("token", &Request::token));
}

// Reads `text` as T with a tracked path; gives "path | error".
template <class T>
std::string fault(std::string_view text) {
  ValuePath path;
  TextReader reader(text);
  reader.track_path(&path);
  T out{};
  auto s = read_next(reader, out);
  // Trailing text is looked for only after a good read, so the first error is the one reported.
  if (s) s = reader.finish();
  if (s) return "read";
  return path.render() + " | " + s.error().display();
}

TEST(ValuePath, NamesTheValueAtFault) {
  const std::pair<const char*, const char*> rows[] = {
      {R"({"owner":{"id":"a"},"token":"t"})", "owner | missing field `email` at line 1 column 19"},
      {R"({"owner":{"id":"a","email":5},"token":"t"})", "owner.email | invalid type: integer `5`, expected a string at line 1 column 28"},
      {R"({"owner":["a","e"],"token":7})", "token | invalid type: integer `7`, expected a string at line 1 column 28"},
      {R"({"owner":["a",1]})", "owner[1] | invalid type: integer `1`, expected a string at line 1 column 15"},
      {R"({"extra":[1,],"owner":["a","e"],"token":"t"})", "extra | trailing comma at line 1 column 13"},
      {R"({"owner":["a","e"],"token":"t",})", "? | trailing comma at line 1 column 32"},
      {R"({"owner":["a","e"],"token":"t"})", "read"},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(fault<Request>(text), expected) << text;
  // The outer index, the member and the inner field are all still on the path, since a failed read
  // leaves its segments in place.
  EXPECT_EQ(fault<std::vector<Request>>(R"([{"owner":["a","e"],"token":"t"},{"owner":{"id":1}}])"),
            "[1].owner.id | invalid type: integer `1`, expected a string at line 1 column 49");
}

TEST(ValuePath, Rendering) {
  ValuePath p;
  EXPECT_TRUE(p.is_silent());
  p.push_non_text_key();
  EXPECT_TRUE(p.is_silent());
  // Without this the "?" of the non-text key would lead the rendering.
  p.clear();
  p.push_index(2);
  p.push_key("object");
  p.push_key("id");
  EXPECT_FALSE(p.is_silent());
  EXPECT_EQ(p.render(), "[2].object.id");
}

}  // namespace
}  // namespace ombrel::json
