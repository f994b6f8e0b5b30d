#include "core/content/search_tokenizer.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/content/quick_access.hpp"
#include "core/content/search.hpp"
#include "core/db/rows.hpp"
#include "core/query/search.hpp"
#include "core/testing/legacy_database.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

using Words = std::vector<std::string>;

// Every letter that quick access folds, lower and upper case, and its form.
struct Folding {
  const char* letter;
  const char* plain;
};
constexpr Folding kFoldings[] = {
    {"à", "a"},  {"á", "a"},  {"â", "a"},  {"ã", "a"},  {"ä", "a"},  {"å", "a"},  {"æ", "ae"}, {"ç", "c"},
    {"è", "e"},  {"é", "e"},  {"ê", "e"},  {"ë", "e"},  {"ì", "i"},  {"í", "i"},  {"î", "i"},  {"ï", "i"},
    {"ñ", "n"},  {"ò", "o"},  {"ó", "o"},  {"ô", "o"},  {"õ", "o"},  {"ö", "o"},  {"ù", "u"},  {"ú", "u"},
    {"û", "u"},  {"ü", "u"},  {"ý", "y"},  {"ÿ", "y"},  {"œ", "oe"}, {"À", "a"},  {"Á", "a"},  {"Â", "a"},
    {"Ã", "a"},  {"Ä", "a"},  {"Å", "a"},  {"Æ", "ae"}, {"Ç", "c"},  {"È", "e"},  {"É", "e"},  {"Ê", "e"},
    {"Ë", "e"},  {"Ì", "i"},  {"Í", "i"},  {"Î", "i"},  {"Ï", "i"},  {"Ñ", "n"},  {"Ò", "o"},  {"Ó", "o"},
    {"Ô", "o"},  {"Õ", "o"},  {"Ö", "o"},  {"Ù", "u"},  {"Ú", "u"},  {"Û", "u"},  {"Ü", "u"},  {"Ý", "y"},
    {"Ÿ", "y"},  {"Œ", "oe"},
};

class FoldedTokens : public testing::MigratedWorkspace {};

TEST_F(FoldedTokens, WordsFoldAsQuickAccessFoldsThem) {
  auto words = search_tokens(conn(), "Œufs ÆTHER Crème brûlée, ÇA naïve Ñandú Hello 42");
  ASSERT_TRUE(words) << words.error().display();
  EXPECT_EQ(*words, (Words{"oeufs", "aether", "creme", "brulee", "ca", "naive", "nandu", "hello", "42"}));
  for (const auto& f : kFoldings) {
    auto one = search_tokens(conn(), std::string("x") + f.letter + "z");
    ASSERT_TRUE(one);
    EXPECT_EQ(*one, Words{std::string("x") + f.plain + "z"}) << f.letter;
  }
}

// Names, contents and text values, each word with one folded letter: the
// folded spelling finds the accented one and the accented spelling finds
// the folded one, through the full-text table as through the values.
class FoldedSearch : public testing::MigratedWorkspace {
 protected:
  void SetUp() override {
    MigratedWorkspace::SetUp();
    auto made = ensure_fts(conn());
    ASSERT_TRUE(made && *made);
    ASSERT_TRUE(conn().execute_batch(
        "INSERT INTO object_types (id, name, plural_name, is_built_in, position, created_at, updated_at) "
        "VALUES ('fiche', 'Fiche', 'Fiches', 0, 5, 0, 0);"
        "INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position) "
        "VALUES ('note', 'fiche', 'Note', 'text', 'single', 0);"));
  }

  void object(const std::string& id, const std::string& type) {
    ASSERT_TRUE(db::run(conn(),
                        "INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) "
                        "VALUES (?1, ?2, ?1, 0, 0, 0)",
                        {id, type}));
  }
  // An object whose indexed text holds `word` on its name line or in its
  // content, or a Fiche whose value holds it.
  void holding(const std::string& id, const std::string& where, const std::string& word) {
    if (where == "valeur") {
      object(id, "fiche");
      ASSERT_TRUE(db::run(conn(),
                          "INSERT INTO property_values (object_id, property_definition_id, value) "
                          "VALUES (?1, 'note', json_quote('Une note ' || ?2))",
                          {id, word}));
      return;
    }
    object(id, "page");
    const std::string text = where == "nom" ? word + " du jour" : "Titre\nIl y a " + word + " ici";
    ASSERT_TRUE(db::run(conn(), "INSERT INTO search_index (object_id, indexed_text, updated_at) VALUES (?1, ?2, 0)",
                        {id, text}));
  }
  std::set<std::string> found(const std::string& query) {
    auto r = search_objects_quick(conn(), query, {});
    EXPECT_TRUE(r) << query << ": " << r.error().display();
    std::set<std::string> ids;
    if (r)
      for (const auto& hit : *r) ids.insert(hit.object_id);
    return ids;
  }
};

TEST_F(FoldedSearch, EveryFoldedLetterMatchesItsPlainFormBothWays) {
  int n = 0;
  for (const auto& f : kFoldings) {
    for (const std::string where : {"nom", "contenu", "valeur"}) {
      // A word of its own per case, so that no other case answers.
      // Appended piece by piece: g++ 12 sees a false overlap in "k" + std::string.
      std::string stem = "k";
      stem += std::to_string(n++);
      stem += 'x';
      const std::string accented = stem + f.letter + "q";
      const std::string plain = stem + f.plain + "q";
      holding(stem + "-a", where, accented);
      holding(stem + "-p", where, plain);
      const std::set<std::string> both{stem + "-a", stem + "-p"};
      EXPECT_EQ(found(plain), both) << where << " " << f.letter;
      EXPECT_EQ(found(accented), both) << where << " " << f.letter;
    }
  }
}

TEST_F(FoldedSearch, TheExcerptHighlightsTheWordAsWritten) {
  holding("p-oeuf", "nom", "Œufs");
  holding("p-durs", "contenu", "oeufs durs");
  auto r = search_objects_quick(conn(), "oeuf", {});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  std::set<std::string> excerpts;
  for (const auto& hit : *r) excerpts.insert(hit.excerpt.value_or(""));
  EXPECT_EQ(excerpts, (std::set<std::string>{"<b>Œufs</b> du jour", "Il y a <b>oeufs</b> durs ici"}));
  // The engine's own snippet (used when the own excerpt finds nothing) marks
  // the original characters too.
  auto snippets = db::read_all_rows(conn(),
                                    "SELECT snippet(search_fts, 0, '[', ']', '…', 8) FROM search_fts "
                                    "WHERE search_fts MATCH 'oeuf*' ORDER BY rowid",
                                    {}, db::column_text);
  ASSERT_TRUE(snippets);
  EXPECT_EQ(*snippets, (Words{"[Œufs] du jour", "Titre\nIl y a [oeufs] durs ici"}));
}

// A workspace whose full-text table was made before the folding: the
// migration drops it, the next build makes it again with the folding
// tokenizer from the rows of `search_index`, and nothing of the index is lost.
TEST(FoldedIndexMigration, AnOldFullTextTableIsMadeAgainWithTheFolding) {
  ombrel::testing::TempDir dir;
  auto conn = ombrel::testing::database_at(dir / "w.db", 56);
  ASSERT_TRUE(conn.execute_batch(
      "CREATE VIRTUAL TABLE search_fts USING fts5(indexed_text, content=search_index, content_rowid=rowid);"
      "CREATE TRIGGER search_index_ai AFTER INSERT ON search_index BEGIN "
      "  INSERT INTO search_fts(rowid, indexed_text) VALUES (new.rowid, new.indexed_text); END;"
      "INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) "
      "VALUES ('p-oeuf', 'page', 'Œuf', 0, 0, 0);"
      "INSERT INTO search_index (object_id, indexed_text, updated_at) VALUES ('p-oeuf', 'Œuf', 0);"));
  ASSERT_TRUE(migrate_workspace_db(conn));
  auto present = full_text_table_exists(conn);
  ASSERT_TRUE(present);
  EXPECT_FALSE(*present);
  ASSERT_TRUE(rebuild_search_index(conn, false));
  auto found = search_objects_quick(conn, "oeuf", {});
  ASSERT_TRUE(found) << found.error().display();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].object_id, "p-oeuf");
  auto sql = db::read_one_row(conn, "SELECT sql FROM sqlite_master WHERE name = 'search_fts'", {}, db::column_text);
  ASSERT_TRUE(sql);
  EXPECT_NE(sql->find("ombrel_folded"), std::string::npos) << *sql;
}

}  // namespace
}  // namespace ombrel
