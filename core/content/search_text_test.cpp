/*
 * Compares the folding, matching, excerpt and escaping functions with literal results, calling
 * them directly with no database or other set-up. Table loops print the input, so a failing row
 * can be told from its neighbours. The excerpt cases pin the cut limits to exact character counts:
 * a new window size in the module means working these numbers out again.
 */
#include "core/content/search_text.hpp"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

using Terms = std::vector<std::string>;

TEST(SearchText, FoldingTable) {
  // Letters outside the table come through unchanged, so ß does not become ss. Ÿ reaches y in two
  // steps: lower-cased to ÿ, then mapped by the table.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Œuvre Ça ÉTÉ", "oeuvre ca ete"},
      {"Straße", "straße"},
      {"àáâãäå æ ç èéêë ìíîï ñ òóôõö ùúûü ý ÿ œ", "aaaaaa ae c eeee iiii n ooooo uuuu y y oe"},
      {"ÀÆŸ", "aaey"},
      {"ð ø þ", "ð ø þ"},
      {"İ", "i\xCC\x87"},  // full lower-case mapping: two characters
      {"ABC xyz 123", "abc xyz 123"},
  };
  for (const auto& [text, folded] : cases) EXPECT_EQ(fold_for_search(text), folded) << text;
}

TEST(SearchText, ContainsAllTerms) {
  EXPECT_TRUE(contains_all_terms("L'été à la plage", {"ete", "plage"}));
  EXPECT_FALSE(contains_all_terms("L'été à la plage", {"ete", "mer"}));
  EXPECT_TRUE(contains_all_terms("rien", {}));
}

// Plain ASCII texts go without folding: the answers stay those of the
// folded text.
TEST(SearchText, ContainsAllTermsAsTheFoldedTextDoes) {
  // The row aaab with aab needs a search that restarts inside a failed match: from 0 it reads aaa
  // and fails, from 1 it reads aab.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"The Quick BROWN fox", {"quick", "brown"}},
      {"The Quick BROWN fox", {"quick", "browner"}},
      {"aaab", {"aab"}},
      {"ab", {"abc"}},
      {"Zebra", {"zebra"}},
      {"[x] {y} @z", {"[x]", "@z"}},
      {"plain ascii", {"\xC3\xA9"}},
      {"Ecole", {"ecole"}},
      {"\xC3\x89" "cole", {"ecole"}},
      {"ISTANBUL \xC4\xB0", {"i\xCC\x87"}},
      {"", {"a"}},
  };
  for (const auto& [text, terms] : cases) {
    const std::string folded = fold_for_search(text);
    bool expected = true;
    for (const auto& term : terms) expected = expected && folded.find(term) != std::string::npos;
    EXPECT_EQ(contains_all_terms(text, terms), expected) << text;
  }
}

TEST(SearchText, BestLineExcerpts) {
  struct Case {
    std::string text;
    Terms terms;
    std::optional<std::string> excerpt;
  };
  // A line of 220 characters is shown whole; one more and it is cut to 220
  // from 60 before the match.
  const std::string before = std::string(100, 'x') + " ";
  // 101 characters before the match, 8 for the word and its space, and 111 after them make exactly
  // 220.
  const std::string at_limit = before + "rapport " + std::string(111, 'y');
  // The match starts at character 101, so the cut starts at 41, leaving 59 x and the space before
  // it. The window reaches past the end of the 221 characters, hence no ellipsis behind.
  const std::string cut_from = "\xE2\x80\xA6" + std::string(59, 'x') + " <b>rapport</b> ";
  const std::vector<Case> cases = {
      {"Vacances\nL'été à la plage", {"ete", "plage"}, "L&#39;<b>été</b> à la <b>plage</b>"},
      {"parapluie", {"rap"}, std::nullopt},
      {"un rapport", {"rap"}, "un <b>rapport</b>"},
      {"Rapport annuel\nautre", {"rap"}, "<b>Rapport</b> annuel"},            // only line 0 matches
      {"Rapport\ncontenu du rapport", {"rap"}, "contenu du <b>rapport</b>"},  // a content line wins the tie
      {"Nom\nun mot\nmot et rapport", {"mot", "rap"}, "<b>mot</b> et <b>rapport</b>"},
      {"  \n\n", {"a"}, std::nullopt},
      {"a<b & \"c\"", {"c"}, "a&lt;b &amp; &quot;<b>c</b>&quot;"},
      {at_limit, {"rap"}, before + "<b>rapport</b> " + std::string(111, 'y')},
      {at_limit + "y", {"rap"}, cut_from + std::string(112, 'y')},
  };
  for (const auto& c : cases) EXPECT_EQ(find_term_ranges(c.text, c.terms), c.excerpt) << c.text;
}

TEST(SearchText, LongLineIsCutAroundTheFirstMatch) {
  // 300 characters, the first match at character 100.
  std::string line(100, 'a');
  line[99] = ' ';
  line += "mot";
  while (line.size() < 300) line += 'z';
  auto excerpt = find_term_ranges(line, {"mot"});
  ASSERT_TRUE(excerpt);
  // The start is 100 - 60 = 40 and the end 260. The highlight covers the whole word, not just the
  // term: the 3 letters of mot and 157 z fill the 160 characters left, and the closing tag comes
  // before the ellipsis.
  std::string window = line.substr(40, 220);
  const std::string expected = "\xE2\x80\xA6" + window.substr(0, 60) + "<b>mot" + std::string(157, 'z') + "</b>" +
                               "\xE2\x80\xA6";
  EXPECT_EQ(*excerpt, expected);
}

TEST(SearchText, LikeExcerpts) {
  const std::string longer = std::string(50, 'a') + "Cible" + std::string(50, 'b');
  // These excerpts carry no ellipsis when cut, unlike those of find_term_ranges. In the fourth row
  // the < is character 91, beyond the 80 shown, so no entity appears.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {longer, "cible", std::string(40, 'a') + "<b>Cible</b>" + std::string(40, 'b')},
      {"50% de 500", "50%", "<b>50%</b> de 500"},
      {std::string(90, 'c'), "", std::string(80, 'c')},
      {std::string(90, 'c') + "<", "absent", std::string(80, 'c')},
      {"x \xEE\x80\x80<y>\xEE\x80\x81", "y", "x &lt;<b>y</b>&gt;"},  // stored markers never survive
  };
  for (const auto& [text, needle, excerpt] : cases) EXPECT_EQ(highlight_text_ranges(text, needle), excerpt) << text;
}

TEST(SearchText, EscapingTurnsMarkersIntoBold) {
  EXPECT_EQ(escape_snippet_html("a<&\"'"), "a&lt;&amp;&quot;&#39;");
  EXPECT_EQ(escape_snippet_html("\xEE\x80\x80x\xEE\x80\x81"), "<b>x</b>");
  EXPECT_EQ(escape_snippet_html("<img src=x onerror=alert(1)>"), "&lt;img src=x onerror=alert(1)&gt;");
}

TEST(SearchText, WordCharacters) {
  for (char32_t c : {U'a', U'Z', U'7', U'é', U'ж', U'漢', U'Ⅻ', U'½'}) EXPECT_TRUE(is_search_word_char(c)) << int(c);
  for (char32_t c : {U' ', U'\'', U'-', U'.', U'\u00a0', U'€'}) EXPECT_FALSE(is_search_word_char(c)) << int(c);
}

}  // namespace
}  // namespace ombrel
