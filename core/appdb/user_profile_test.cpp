/*
 * Reads a profile from JSON text in a table of cases, turning each outcome, the rewritten record
 * or the error message, into one string to compare.
 */
#include "core/appdb/app_db.hpp"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

TEST(ProfileRecord, ReadsObjectAndArrayForms) {
  struct Case {
    const char* text;
    const char* result;  // the written form, or the error text
  };
  // Members may come in any order, and `email` and `avatar` may be left out, but `color` may not.
  // Error columns count from 1 and show where reading stopped: `{}` gives 2, its closing brace,
  // and the repeated `id` gives 14, the closing quote of the second key.
  const Case cases[] = {
      {R"({"id":"p","name":"Ana","color":"#f00"})", R"({"id":"p","name":"Ana","email":null,"avatar":null,"color":"#f00"})"},
      {R"({"color":"#f00","avatar":"a.png","email":"a@b.c","name":"Ana","id":"p"})",
       R"({"id":"p","name":"Ana","email":"a@b.c","avatar":"a.png","color":"#f00"})"},
      {R"(["p","Ana",null,null,"#f00"])", R"({"id":"p","name":"Ana","email":null,"avatar":null,"color":"#f00"})"},
      {R"({"id":"p","name":"Ana","email":null,"avatar":null})", "missing field `color` at line 1 column 50"},
      {R"({})", "missing field `id` at line 1 column 2"},
      {R"(["p","Ana"])", "invalid length 2, expected struct UserProfile with 5 elements at line 1 column 11"},
      {R"({"id":"p","id":"q","name":"Ana","color":"c"})", "duplicate field `id` at line 1 column 14"},
  };
  for (const auto& c : cases) {
    auto read = json::from_text<UserProfile>(c.text);
    const std::string got = read ? json::to_text(*read) : read.error().display();
    EXPECT_EQ(got, c.result) << c.text;
  }
}

}  // namespace
}  // namespace ombrel
