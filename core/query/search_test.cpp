#include "core/query/search.hpp"

#include <gtest/gtest.h>

#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

using SearchReads = testing::MigratedWorkspace;

TEST(SnippetToHtml, EscapesAndMarksMatches) {
  struct Case {
    const char* text;
    const char* html;
  };
  const Case cases[] = {
      {"a < \xEE\x80\x80"
       "b\xEE\x80\x81",
       "a &lt; <b>b</b>"},
      {"\"l'&>\"", "&quot;l&#39;&amp;&gt;&quot;"},
      {"déjà…", "déjà…"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(snippet_to_html(c.text), c.html);
}

TEST_F(SearchReads, FullTextHitPrefersTheSearchModulesExcerpt) {
  auto read = [&](std::optional<std::string> own) {
    return db::read_one_row(conn(),
                            "SELECT 'o', 'a < \xEE\x80\x80"
                            "b\xEE\x80\x81', 'texte indexé'",
                            {}, [&](const db::Row& row) {
                              return read_full_text_hit(row, [&](std::string_view) { return own; });
                            });
  };
  EXPECT_EQ(*read(std::nullopt), (std::pair<std::string, std::string>{"o", "a &lt; <b>b</b>"}));
  EXPECT_EQ(*read("<b>texte</b>"), (std::pair<std::string, std::string>{"o", "<b>texte</b>"}));
  EXPECT_FALSE(*full_text_table_exists(conn()));
  EXPECT_FALSE(*read_search_text(conn(), "o"));
}

}  // namespace
}  // namespace ombrel
