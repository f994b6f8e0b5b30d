/*
 * Checks the quoting helpers and the merging of hits on their own, then whole searches over a
 * seeded workspace. The search tests share one fixture that runs each body twice, with and without
 * the FTS5 index. SetUp builds that index, if the run wants it, before inserting the rows, and the
 * bodies go through search_objects_quick. Where the two ways may differ, a test states an expected
 * result for each. The order of results is part of what most comparisons check.
 */
#include "core/content/quick_access.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/content/search.hpp"
#include "core/db/rows.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

using Fields = std::vector<std::string>;

}  // namespace

// GoogleTest finds this by argument-dependent lookup, which looks in the namespace of
// QuickAccessResult itself. Inside the unnamed namespace it would not be found, and failures would
// print raw bytes.
void PrintTo(const QuickAccessResult& r, std::ostream* os) {
  *os << "{" << r.object_id << ", " << (r.excerpt ? *r.excerpt : "null") << ", ";
  if (r.property) *os << "{" << r.property->name << ", " << r.property->value.value_or("null") << "}";
  else *os << "null";
  *os << "}";
}

namespace {

TEST(QuickAccess, QuoteValueKinds) {
  // With no kinds and no extra kind the list is empty, not a list holding an empty literal.
  EXPECT_EQ(quote_value_kinds({}, std::nullopt), Fields{});
  EXPECT_EQ(quote_value_kinds({}, "multi_select"), Fields{"'multi_select'"});
  // The listed kinds keep their order and the optional one comes last.
  EXPECT_EQ(quote_value_kinds({"text", "url", "single_select"}, "multi_select"),
            (Fields{"'text'", "'url'", "'single_select'", "'multi_select'"}));
  EXPECT_EQ(quote_value_kinds({"it's"}, std::nullopt), Fields{"'it''s'"});  // stays one literal
}

TEST(QuickAccess, QuoteSearchTerms) {
  // The term is put in double quotes with inner quotes doubled, and the star stays outside the
  // closing quote, where FTS5 reads it as a prefix search: a"b becomes "a""b"*.
  EXPECT_EQ(quote_search_terms({"a\"b"}), Fields{"\"a\"\"b\"*"});
  // Unquoted, NEAR could be read as an operator; in quotes it is a word like any other.
  EXPECT_EQ(quote_search_terms({"été", "NEAR"}), (Fields{"\"été\"*", "\"NEAR\"*"}));
}

// The first excerpt and the first property match of an object win, and later hits fill only what
// is still absent. The third call gives "a" its property Q but leaves the excerpt; the fourth
// changes nothing, since Q counts as a match even without a value. Results stay in the order in
// which their objects first came.
TEST(QuickAccess, MergeKeepsOneResultPerObject) {
  std::unordered_map<std::string, std::size_t> index;
  std::vector<QuickAccessResult> results;
  merge_quick_access_hit(index, results, "a", "<b>x</b>", std::nullopt);
  merge_quick_access_hit(index, results, "b", std::nullopt, QuickAccessPropertyMatch{"P", "v"});
  merge_quick_access_hit(index, results, "a", "autre", QuickAccessPropertyMatch{"Q", std::nullopt});
  merge_quick_access_hit(index, results, "a", std::nullopt, QuickAccessPropertyMatch{"R", "w"});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], (QuickAccessResult{"a", "<b>x</b>", QuickAccessPropertyMatch{"Q", std::nullopt}}));
  EXPECT_EQ(results[1], (QuickAccessResult{"b", std::nullopt, QuickAccessPropertyMatch{"P", "v"}}));
}

// Every search runs both ways: through FTS5, and through the LIKE scan of a
// database without `search_fts`.
class QuickAccessSearch : public testing::MigratedWorkspace, public ::testing::WithParamInterface<bool> {
 protected:
  bool fts() const { return GetParam(); }
  void SetUp() override {
    // The base comes first: the statements below need the tables and the built-in types it
    // provides, such as 'page' and 'task'.
    MigratedWorkspace::SetUp();
    if (fts()) {
      // An answer of false fails the test as much as an error does. Otherwise the run named Fts5
      // could go through the LIKE scan unnoticed. A fatal failure in SetUp also keeps the test
      // body from running.
      auto made = ensure_fts(conn());
      ASSERT_TRUE(made && *made);
    }
    // The updated_at values set the order of hits of one kind, latest first: a match on "Échéance"
    // gives p-both (40), proj-1 (30), proj-2 (20). The template 'tpl' and the archived 'task-arch'
    // hold "Vacances" so that tests can see them left out. The value '{not json' is malformed on
    // purpose: a search that meets it must still succeed. In indexed_text the name is the first
    // line and the content follows char(10).
    auto filled = conn().execute_batch(R"sql(
      INSERT INTO object_types (id, name, plural_name, is_built_in, position, created_at, updated_at)
        VALUES ('projet', 'Projet', 'Projets', 0, 5, 0, 0);
      INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) VALUES
        ('p-plage', 'page', 'Vacances', 0, 0, 10),
        ('p-50', 'page', 'Prix', 0, 0, 11),
        ('p-500', 'page', 'Tarif', 0, 0, 12),
        ('p-xss', 'page', '<img src=x onerror=alert(1)> & "q"', 0, 0, 13),
        ('p-decomp', 'page', 'Titre <i>', 0, 0, 14),
        ('tpl', 'page', 'Vacances modèle', 1, 0, 15),
        ('task-1', 'task', 'Tâche active', 0, 0, 16),
        ('task-arch', 'task', 'Vacances archivées', 0, 0, 17),
        ('proj-1', 'projet', 'Projet un', 0, 0, 30),
        ('proj-2', 'projet', 'Projet deux', 0, 0, 20),
        ('p-both', 'projet', 'Les deux', 0, 0, 40);
      INSERT INTO task_details (object_id, status_id, archived_at, status_changed_at) VALUES
        ('task-1', 'in_progress', NULL, 0), ('task-arch', 'in_progress', 99, 0);
      INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position) VALUES
        ('couleur', 'projet', 'Couleur', 'multi_select', 'multiple', 0),
        ('lien', 'projet', 'Lien <a>', 'url', 'single', 1),
        ('echeance', 'projet', 'Échéance', 'date', 'single', 2);
      INSERT INTO property_values (object_id, property_definition_id, value) VALUES
        ('proj-1', 'couleur', '["Rouge","Vert"]'),
        ('p-both', 'couleur', '["Vert"]'),
        ('proj-2', 'lien', json_quote('<img src=x onerror=alert(1)> & "q"')),
        ('p-both', 'lien', '{not json');
      INSERT INTO search_index (object_id, indexed_text, updated_at) VALUES
        ('p-plage', 'Vacances' || char(10) || 'L''été à la plage', 0),
        ('p-50', 'Prix' || char(10) || '50% de remise', 0),
        ('p-500', 'Tarif' || char(10) || '500 euros', 0),
        ('p-xss', '<img src=x onerror=alert(1)> & "q"' || char(10) || 'contenu <img src=x onerror=alert(1)> & ''q''', 0),
        ('p-decomp', 'Titre <i>' || char(10) || 'de' || char(0x301) || 'cor & cie', 0),
        ('tpl', 'Vacances modèle', 0),
        ('task-arch', 'Vacances archivées', 0),
        ('p-both', 'Les deux' || char(10) || 'Mot vert', 0);
    )sql");
    ASSERT_TRUE(filled) << filled.error().display();
  }
  // A failed search is recorded without stopping the test and gives an empty list, so callers can
  // compare the answer directly.
  std::vector<QuickAccessResult> search(std::string_view query, const QuickAccessFilters& filters = {}) {
    auto r = search_objects_quick(conn(), query, filters);
    // GoogleTest evaluates the streamed message only when the check fails, so error() is not read
    // on a success.
    EXPECT_TRUE(r) << query << ": " << r.error().display();
    return r ? *r : std::vector<QuickAccessResult>{};
  }
};

using Match = QuickAccessPropertyMatch;
using R = QuickAccessResult;

TEST_P(QuickAccessSearch, Queries) {
  struct Case {
    const char* query;
    std::vector<R> fts;   // through FTS5
    std::vector<R> like;  // through the LIKE scan
  };
  // "vert" finds p-both by its text and by its value, and gives one result carrying both; proj-1
  // has only the value. "cours" matches the label of a task's status, not its stored id
  // 'in_progress'. "echeance" matches the name of a property, so the three projects come back with
  // no value, though none has a date. "ete plage" shows the main difference: FTS5 folds accents
  // and finds the two words apart, while LIKE wants them as one run.
  const std::vector<Case> cases = {
      {"   ", {}, {}},
      {"a\"b", {}, {}},
      // FTS5 reads "50%" as the prefix 50 (its snippet shows 500); LIKE takes
      // the % literally.
      {"50%",
       {{"p-500", "Tarif\n<b>500</b> euros", std::nullopt}, {"p-50", "<b>50%</b> de remise", std::nullopt}},
       {{"p-50", "<b>50%</b> de remise", std::nullopt}}},
      // FTS5 reads `_` as a separator; LIKE takes it literally, not as any
      // one character (which "50% de" would match).
      {"50_ de", {{"p-50", "50% <b>de</b> remise", std::nullopt}}, {}},
      {"plage", {{"p-plage", "L&#39;été à la <b>plage</b>", std::nullopt}},
       {{"p-plage", "L&#39;été à la <b>plage</b>", std::nullopt}}},
      {"ete plage", {{"p-plage", "L&#39;<b>été</b> à la <b>plage</b>", std::nullopt}}, {}},
      {"vacances", {{"p-plage", "<b>Vacances</b>", std::nullopt}}, {{"p-plage", "<b>Vacances</b>", std::nullopt}}},
      {"vert",
       {{"p-both", "Mot <b>vert</b>", Match{"Couleur", "Vert"}}, {"proj-1", std::nullopt, Match{"Couleur", "Vert"}}},
       {{"p-both", "Mot <b>vert</b>", Match{"Couleur", "Vert"}}, {"proj-1", std::nullopt, Match{"Couleur", "Vert"}}}},
      {"cours", {{"task-1", std::nullopt, Match{"Statut", "En cours"}}},
       {{"task-1", std::nullopt, Match{"Statut", "En cours"}}}},
      {"echeance",
       {{"p-both", std::nullopt, Match{"Échéance", std::nullopt}},
        {"proj-1", std::nullopt, Match{"Échéance", std::nullopt}},
        {"proj-2", std::nullopt, Match{"Échéance", std::nullopt}}},
       {{"p-both", std::nullopt, Match{"Échéance", std::nullopt}},
        {"proj-1", std::nullopt, Match{"Échéance", std::nullopt}},
        {"proj-2", std::nullopt, Match{"Échéance", std::nullopt}}}},
  };
  // The vectors are compared in order, so each case also fixes the ranking.
  for (const auto& c : cases) EXPECT_EQ(search(c.query), fts() ? c.fts : c.like) << c.query;
}

// Markup typed into names, content and values never comes back as markup:
// excerpts are escaped HTML with <b> only, property values plain text.
TEST_P(QuickAccessSearch, ExcerptsAreEscapedOnEveryPath) {
  // The word stands in both the name and the content of p-xss, and the excerpt is taken from the
  // content. p-xss (updated at 13) comes before proj-2 (20), because hits in the text go ahead of
  // hits on properties alone.
  const auto found = search("onerror");
  const std::vector<R> expected = {
      {"p-xss", "contenu &lt;img src=x <b>onerror</b>=alert(1)&gt; &amp; &#39;q&#39;", std::nullopt},
      {"proj-2", std::nullopt, Match{"Lien <a>", "<img src=x onerror=alert(1)> & \"q\""}},
  };
  EXPECT_EQ(found, expected);
  // Decomposed accents: FTS5 strips the combining mark, the own excerpt does
  // not match, and the engine's snippet is escaped instead; the LIKE way
  // falls back to its own excerpt of the name.
  const auto decomposed = search(fts() ? "decor" : "<i>");
  // Fatal, since the lines below read the first element.
  ASSERT_EQ(decomposed.size(), 1u);
  ASSERT_TRUE(decomposed[0].excerpt);
  const std::string& excerpt = *decomposed[0].excerpt;
  EXPECT_NE(excerpt.find("<b>"), std::string::npos) << excerpt;
  // Once the bold tags are taken out, an angle bracket that remains can only be markup that was
  // not escaped.
  std::string without_bold = excerpt;
  for (const std::string tag : {"<b>", "</b>"}) {
    for (auto at = without_bold.find(tag); at != std::string::npos; at = without_bold.find(tag))
      without_bold.erase(at, tag.size());
  }
  EXPECT_EQ(without_bold.find('<'), std::string::npos) << excerpt;
  EXPECT_EQ(without_bold.find('>'), std::string::npos) << excerpt;
}

// Only success is checked, not what is found: passed on unquoted, many of these would be syntax
// errors or operators for FTS5, and "col:x" would name a column.
TEST_P(QuickAccessSearch, OperatorsOfTheMatchSyntaxAreTakenAsText) {
  for (const char* query : {"\"", "-", "*", "^", "NEAR", "a\"b", "NEAR(", "(", ":", "OR", "AND NOT", "col:x"}) {
    auto r = search_objects_quick(conn(), query, {});
    EXPECT_TRUE(r) << query << ": " << (r ? "" : r.error().display());
  }
}

// A pasted text longer than SQLite's bound on a LIKE pattern (50,000 bytes)
// is searched by its first 1,000 characters, on both ways.
TEST_P(QuickAccessSearch, AQueryOfAnyLengthIsSearchedByItsBeginning) {
  // The loop ends at 120,000 bytes. The first 1,000 characters are "plage ", 248 times "été " and
  // then "ét" (6 + 992 + 2). The last term is thus cut short, yet as a prefix it still finds
  // "été".
  std::string pasted = "plage ";
  while (pasted.size() < 120'000) pasted += "été ";  // two-byte characters across the cut
  auto r = search_objects_quick(conn(), pasted, {});
  ASSERT_TRUE(r) << r.error().display();
  // The full-text way finds both words; the LIKE way looks for the text as
  // one run, which no object holds.
  EXPECT_EQ(r->size(), fts() ? 1u : 0u);
  // Past the first 1,000 characters nothing counts.
  std::string cut = "plage" + std::string(995, ' ') + "introuvable";
  // 5 letters and 995 spaces make exactly 1,000 characters, so "introuvable" is dropped whole. The
  // blanks left at the end must go too, or the LIKE way would look for "plage" followed by 995
  // spaces and find nothing.
  EXPECT_EQ(search(cut), (std::vector<R>{{"p-plage", "L&#39;été à la <b>plage</b>", std::nullopt}}));
  // The 1,000th character still counts: a two-byte one that no object holds.
  std::string last = "plage" + std::string(994, ' ') + "ж";
  // Here 5 + 994 = 999, so "ж" is the 1,000th character and takes bytes 1,000 and 1,001. A limit
  // counted in bytes would split it.
  EXPECT_EQ(search(last), std::vector<R>{});
}

TEST_P(QuickAccessSearch, FiltersRestrictEveryKindOfHit) {
  QuickAccessFilters only_pages;
  only_pages.object_type_ids = {"page"};
  // Without the filter "vert" gives p-both by text and proj-1 by value; both are projects, so both
  // kinds of hit must obey it.
  EXPECT_EQ(search("vert", only_pages), std::vector<R>{});
  QuickAccessFilters projects;
  projects.object_type_ids = {"projet"};
  projects.updated_after = 30;
  // The lower bound is inclusive: proj-1, updated at exactly 30, stays beside p-both at 40, and
  // proj-2 at 20 goes.
  EXPECT_EQ(search("echeance", projects).size(), 2u);
  projects.updated_before = 35;
  // The upper bound of 35 then drops p-both.
  EXPECT_EQ(search("echeance", projects), (std::vector<R>{{"proj-1", std::nullopt, Match{"Échéance", std::nullopt}}}));
}

// A filter list longer than SQLite's limit on bound parameters: 32,766 in
// the upstream build (the one the Windows program links), which the test
// sets because Debian's build raises it.
TEST_P(QuickAccessSearch, FilterListsOfAnyLength) {
  sqlite3_limit(conn().handle(), SQLITE_LIMIT_VARIABLE_NUMBER, 32766);
  QuickAccessFilters many;
  for (int i = 0; i < 40000; ++i) many.object_type_ids.push_back("type-" + std::to_string(i));
  // The one type that exists comes last, after 40,000 unknown ones, so a list cut at the limit
  // would lose the three hits expected below.
  many.object_type_ids.push_back("projet");
  // Both lists are now over the limit, each on its own.
  many.created_by = many.object_type_ids;
  many.created_by.push_back("");
  auto r = search_objects_quick(conn(), "echeance", many);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->size(), 0u);  // no object has a created_by in the list
  many.created_by.clear();
  r = search_objects_quick(conn(), "echeance", many);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->size(), 3u);
}

TEST_P(QuickAccessSearch, AtMost150Results) {
  // The word stands in the text of lots 1 to 120, in a value of lots 121 to 240, and in the name
  // of a property that all 360 lots share. Text and value rows number 120 each, under 150, and
  // have no object in common, so a bound on each kind alone would let more than 150 through.
  ASSERT_TRUE(conn().execute_batch(R"sql(
    INSERT INTO object_types (id, name, plural_name, is_built_in, position, created_at, updated_at)
      VALUES ('lot', 'Lot', 'Lots', 0, 6, 0, 0);
    INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position)
      VALUES ('cap-name', 'lot', 'Capacité', 'number', 'single', 3), ('cap-text', 'lot', 'Note', 'text', 'single', 4);
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 360)
    INSERT INTO objects (id, object_type_id, name, created_at, updated_at) SELECT 'lot-' || i, 'lot', 'Lot ' || i, 0, i FROM n;
    INSERT INTO search_index (object_id, indexed_text, updated_at)
      SELECT id, 'capacité' || char(10) || 'capital', 0 FROM objects WHERE object_type_id = 'lot' AND updated_at <= 120;
    INSERT INTO property_values (object_id, property_definition_id, value)
      SELECT id, 'cap-text', '"capacité"' FROM objects WHERE object_type_id = 'lot' AND updated_at > 120 AND updated_at <= 240;
  )sql"));
  const auto found = search("capacite");
  EXPECT_EQ(found.size(), 150u);
}

// The answer has two layers: the outer one tells a failure, and the inner one tells a property
// that does not exist (nullopt) from a clause that no object meets (an empty list).
TEST_P(QuickAccessSearch, ObjectIdsOfOneClause) {
  auto missing = query_object_ids(conn(), PropertyFilterClause{"nulle-part", FilterValue::literal("x")});
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, std::nullopt);
  // The clause compares with the current object, and this call names none: the property exists, so
  // the answer is an empty list, not nullopt.
  auto host = query_object_ids(conn(), PropertyFilterClause{"couleur", FilterValue::current_object()});
  ASSERT_TRUE(host && *host);
  EXPECT_EQ(**host, Fields{});
  // The compared value is JSON text.
  auto vert = query_object_ids(conn(), PropertyFilterClause{"couleur", FilterValue::literal("\"Vert\"")});
  ASSERT_TRUE(vert) << vert.error().display();
  ASSERT_TRUE(*vert);
  auto ids = **vert;
  // Sorted here so that the test does not depend on the order of the answer. Both objects count,
  // since one equal element of a multiple value is enough: proj-1 holds "Rouge" and "Vert".
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (Fields{"p-both", "proj-1"}));
}

// The TEST_P bodies run only through this instantiation; the lambda puts Fts5 or Like in the test
// names instead of an index.
INSTANTIATE_TEST_SUITE_P(BothWays, QuickAccessSearch, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Fts5" : "Like"; });

}  // namespace
}  // namespace ombrel
