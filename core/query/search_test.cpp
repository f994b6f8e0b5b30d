/*
 * Checks the HTML conversion of snippets on a table of cases, and the answers of the search reads
 * when there is nothing to find.
 */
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
  // The literal is split before the b because a hex escape takes every hex digit that follows:
  // written together, \x80b would be one escape.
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

TEST_F(SearchReads, AbsentTableAndRow) {
  EXPECT_FALSE(*full_text_table_exists(conn()));
  // The star unwraps the Result, so what is tested is the empty optional.
  EXPECT_FALSE(*read_search_text(conn(), "o"));
}

}  // namespace
}  // namespace ombrel
