// Quick access against its statements as first written
// (core/testing/quick_access_as_written.hpp). The search finds its results
// another way; this table of queries holds it to the same hits, excerpts,
// order and limits, on data made to test them: equal ranks cut by the limit
// of 100, prefixes, accents, values of every searched kind, and more than 150
// objects found.
#include <gtest/gtest.h>

#include "core/content/quick_access.hpp"
#include "core/content/search.hpp"
#include "core/testing/migrated_workspace.hpp"
#include "core/testing/quick_access_as_written.hpp"
#include "core/workspace_db.hpp"

namespace ombrel {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of QuickAccessResult and outside the unnamed one below. It is declared before the assertions
// that compare results, because without a visible printer a failed comparison would show the
// objects' raw bytes.
void PrintTo(const QuickAccessResult& r, std::ostream* os);

namespace {

using Results = std::vector<QuickAccessResult>;

// 140 objects share one text (equal ranks, their rows written in the
// reverse order of their ids, so that row order and id order differ) and
// 120 a value; others carry accents, a decomposed accent, prefixes of one
// another, every searched value kind and values that are not searched.
constexpr std::string_view kWorkspace = R"sql(
  INSERT INTO object_types (id, name, plural_name, is_built_in, position, created_at, updated_at) VALUES
    ('fiche', 'Fiche', 'Fiches', 0, 5, 0, 0), ('lieu', 'Lieu', 'Lieux', 0, 6, 0, 0);
  INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at, created_by) VALUES
    ('ete', 'page', 'Vacances', 0, 0, 50, 'ana'),
    ('oeuvre', 'page', 'Œuvre complète', 0, 0, 51, 'ana'),
    ('ca', 'lieu', 'Ça a été', 0, 0, 52, 'bo'),
    ('decor', 'page', 'Titre', 0, 0, 53, 'bo'),
    ('para', 'page', 'Paramètres', 0, 0, 54, 'bo'),
    ('pluie', 'lieu', 'Parapluie', 0, 0, 55, 'ana'),
    ('rapport', 'page', 'Rapport', 0, 0, 56, 'ana'),
    ('long', 'page', 'Long', 0, 0, 57, 'ana'),
    ('deux', 'lieu', 'Plage plage', 0, 0, 58, 'bo'),
    ('tpl', 'fiche', 'Plage modèle', 1, 0, 59, 'ana'),
    ('tache', 'task', 'Plage à nettoyer', 0, 0, 60, 'ana'),
    ('archive', 'task', 'Plage archivée', 0, 0, 61, 'ana'),
    ('cinquante', 'page', 'Prix', 0, 0, 62, 'bo'),
    ('note', 'page', 'Carnet', 0, 0, 63, 'bo');
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 140)
  INSERT INTO objects (id, object_type_id, name, created_at, updated_at, created_by)
    SELECT printf('egal-%03d', i), CASE WHEN i % 3 = 0 THEN 'lieu' ELSE 'fiche' END, 'Égal ' || i, 0, i % 7, 'ana' FROM n;
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120)
  INSERT INTO objects (id, object_type_id, name, created_at, updated_at, created_by)
    SELECT printf('val-%03d', i), 'fiche', 'Valeur ' || i, 0, 100 + i % 5, 'bo' FROM n;
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6)
  INSERT INTO objects (id, object_type_id, name, created_at, updated_at, created_by)
    SELECT printf('tache-%d', i), 'task', 'Tâche ' || i, 0, 60 + i % 2, 'bo' FROM n;
  INSERT INTO task_details (object_id, status_id, archived_at, status_changed_at) VALUES
    ('tache-6', 'in_progress', NULL, 0), ('tache-5', 'todo', NULL, 0), ('tache-4', 'in_progress', NULL, 0),
    ('tache-3', 'in_progress', NULL, 0), ('tache-2', 'in_progress', NULL, 0), ('tache-1', 'done', NULL, 0),
    ('tache', 'in_progress', NULL, 0), ('archive', 'in_progress', 99, 0);
  INSERT INTO property_definitions (id, object_type_id, owner_object_id, name, value_kind, container_kind, position) VALUES
    ('resume', 'fiche', NULL, 'Résumé', 'text', 'single', 0),
    ('couleurs', 'fiche', NULL, 'Couleurs', 'multi_select', 'multiple', 1),
    ('site', 'lieu', NULL, 'Site de plage', 'url', 'single', 2),
    ('genre', 'lieu', NULL, 'Genre', 'single_select', 'single', 3),
    ('nombre', 'fiche', NULL, 'Plage horaire', 'number', 'single', 4),
    ('echeance', 'fiche', NULL, 'Échéance', 'date', 'single', 5),
    ('privee', NULL, 'note', 'Note privée', 'text', 'single', 6);
  INSERT INTO property_values (object_id, property_definition_id, value)
    SELECT id, 'resume', '"Compte rendu de la plage"' FROM objects WHERE id LIKE 'val-%';
  INSERT INTO property_values (object_id, property_definition_id, value)
    SELECT id, 'couleurs', CASE WHEN updated_at % 2 = 0 THEN '["Rouge","Vert"]' ELSE '["Bleu", 3, "vert d''eau"]' END
    FROM objects WHERE id LIKE 'val-%' AND CAST(substr(id, 5) AS INTEGER) % 4 = 0;
  INSERT INTO property_values (object_id, property_definition_id, value) VALUES
    ('ca', 'site', '"https://plage.example/été"'), ('pluie', 'genre', '"Été indien"'),
    ('pluie', 'site', '{pas du json'), ('deux', 'genre', '42'),
    ('egal-001', 'nombre', '"plage"'), ('tpl', 'resume', '"plage"'), ('archive', 'resume', '"plage"'),
    ('note', 'privee', '"carnet de plage"');
  INSERT INTO search_index (object_id, indexed_text, updated_at) VALUES
    ('ete', 'Vacances' || char(10) || 'L''été à la plage', 0),
    ('oeuvre', 'Œuvre complète' || char(10) || 'Une œuvre en été', 0),
    ('ca', 'Ça a été' || char(10) || 'ça va, la plage est à côté', 0),
    ('decor', 'Titre' || char(10) || 'de' || char(0x301) || 'cor & cie', 0),
    ('para', 'Paramètres' || char(10) || 'les paramètres de la plage', 0),
    ('pluie', 'Parapluie' || char(10) || 'parapluie rapporté', 0),
    ('rapport', 'Rapport' || char(10) || 'rap et rapport de plage', 0),
    ('long', 'Long' || char(10) || printf('%.300c', 'x') || ' plage ' || printf('%.300c', 'y'), 0),
    ('deux', 'Plage plage' || char(10) || 'plage plage plage', 0),
    ('tpl', 'Plage modèle', 0),
    ('tache', 'Plage à nettoyer', 0),
    ('archive', 'Plage archivée', 0),
    ('cinquante', 'Prix' || char(10) || '50% de remise, 500 euros', 0),
    ('note', 'Carnet' || char(10) || '"guillemets" <b>gras</b> & plage', 0);
  WITH RECURSIVE n(i) AS (SELECT 140 UNION ALL SELECT i - 1 FROM n WHERE i > 1)
  INSERT INTO search_index (object_id, indexed_text, updated_at)
    SELECT printf('egal-%03d', i), 'Égal' || char(10) || 'Sable et plage, été comme hiver', 0 FROM n;
)sql";

// The parameter chooses the way of searching: true builds the FTS5 index, false leaves the
// workspace to the LIKE scan. Each test therefore runs twice over the same rows, and a check that
// holds for one way only must ask GetParam() first.
class QuickAccessAsWritten : public testing::MigratedWorkspace, public ::testing::WithParamInterface<bool> {
 protected:
  // The base class goes first because conn() is used right after it. A fatal failure here makes
  // GoogleTest skip the test body, so no test runs on a half-filled workspace.
  void SetUp() override {
    MigratedWorkspace::SetUp();
    auto filled = conn().execute_batch(kWorkspace);
    ASSERT_TRUE(filled) << filled.error().display();
    if (GetParam()) {
      auto made = ensure_fts(conn());  // indexes the rows above
      // Two things can go wrong: an error, or a success that holds false. Both must stop the run,
      // since without the index the Fts5 variant would no longer test the full-text way.
      ASSERT_TRUE(made && *made);
    }
  }
  // Gives the reference answer for a query. A function that returns a value cannot use ASSERT, so
  // an error is recorded with EXPECT and an empty list is returned; the test is then already
  // marked failed, even if the search under test found nothing either.
  Results as_written(std::string_view query, const QuickAccessFilters& filters) {
    auto r = testing::search_objects_quick_as_written(conn(), query, filters);
    EXPECT_TRUE(r) << query << " : " << r.error().display();
    return r ? *r : Results{};
  }
};

// Crosses 6 filter sets with 42 queries, which makes 252 comparisons for each way of searching.
TEST_P(QuickAccessAsWritten, SameResultsForEveryQuery) {
  QuickAccessFilters none;
  QuickAccessFilters fiches;
  fiches.object_type_ids = {"fiche"};
  QuickAccessFilters recent;
  // Both bounds are inclusive and cut inside the generated groups. The egal- rows carry i % 7, so
  // those with 3 to 6 stay (80 of 140); the val- rows carry 100 + i % 5, so those with 100 to 102
  // stay (72 of 120). An off-by-one at either end changes the candidates.
  recent.updated_after = 3;
  recent.updated_before = 102;
  QuickAccessFilters by_bo;
  by_bo.created_by = {"bo"};
  QuickAccessFilters with_value;
  // The literal is JSON text and keeps its inner quotes, exactly as the 120 val- rows store their
  // value.
  with_value.property = PropertyFilterClause{"resume", FilterValue::literal("\"Compte rendu de la plage\"")};
  QuickAccessFilters unknown_clause;
  // No definition has this id. The search must still succeed, because the loop below asserts on
  // it, and must agree with the reference on what such a clause lets through.
  unknown_clause.property = PropertyFilterClause{"nulle-part", FilterValue::literal("x")};
  // The pairs point to the filter objects above, which must stay alive and unchanged through the
  // loops. The label serves only the failure message.
  const std::vector<std::pair<const char*, const QuickAccessFilters*>> filter_sets = {
      {"aucun", &none}, {"fiches", &fiches},     {"récents", &recent},
      {"bo", &by_bo},   {"valeur", &with_value}, {"clause inconnue", &unknown_clause},
  };
  // Besides plain words, the list holds input with a meaning for one of the engines: LIKE
  // wildcards, double quotes, the FTS5 keyword NEAR, and blanks alone. For example, \"50_ de\"
  // with its underscore left unescaped in a LIKE pattern would match the text \"50% de remise\".
  const char* queries[] = {
      "plage",     "PLAGE",        "  plage  ",   "pla",       "p",           "é",
      "été",       "ete",          "ete plage",   "plage ete", "Œuvre",       "oeuvre",
      "ca",        "ça va",        "decor",       "rap",       "rapport",     "para",
      "parapluie", "compte rendu", "rendu plage", "vert",      "rouge vert",  "vert d'eau",
      "indien",    "cours",        "en cours",    "echeance",  "note",        "carnet plage",
      "sable",     "égal",         "50%",         "50_ de",    "gras",        "\"",
      "a\"b",      "NEAR",         "x",           "y plage",   "introuvable", "   ",
  };
  for (const auto& [label, filters] : filter_sets) {
    for (const char* query : queries) {
      auto found = search_objects_quick(conn(), query, *filters);
      // Fatal, because the result is dereferenced below; the comparison itself is not, so one run
      // reports every query that differs.
      ASSERT_TRUE(found) << query << " : " << found.error().display();
      const Results expected = as_written(query, *filters);
      // Vector equality covers the number of results, their order, and each excerpt and property,
      // so the same objects in another order also fail.
      EXPECT_EQ(*found, expected) << "« " << query << " », filtres " << label;
    }
  }
}

// The table above must reach what it claims to test: the cuts at 100 text
// hits and 150 results, a tie cut by the limit, a value hit and a fallback
// to the engine's snippet.
TEST_P(QuickAccessAsWritten, TheTableReachesTheLimits) {
  // Only the reference statements are run here: this test checks the data, not the search. The 140
  // egal- texts alone overflow the 100 text hits, and the 120 val- values offer more than the 50
  // places left.
  const Results plage = as_written("plage", {});
  EXPECT_EQ(plage.size(), 150u);
  std::size_t with_excerpt = 0, with_value = 0;
  for (const auto& r : plage) {
    with_excerpt += r.excerpt ? 1 : 0;
    // A property without a value means that only its name matched, so such results are not
    // counted.
    with_value += r.property && r.property->value ? 1 : 0;
  }
  EXPECT_EQ(with_excerpt, 100u);
  EXPECT_GT(with_value, 0u);
  // What follows depends on ranks and on the engine's snippet, which the LIKE way does not have.
  if (!GetParam()) return;
  // 140 equal ranks cannot all fit in 100 text hits.
  std::size_t equal = 0;
  // The excerpt is required because an egal- object of type fiche can also be found through the
  // property name \"Plage horaire\", which says nothing about the text hits.
  for (const auto& r : plage) equal += r.object_id.starts_with("egal-") && r.excerpt ? 1 : 0;
  // Together the two bounds show that the cut falls inside the group of equal ranks: some of its
  // rows get in and some do not, so the order among ties decides which.
  EXPECT_GT(equal, 0u);
  EXPECT_LT(equal, 140u);
  const Results decor = as_written("decor", {});
  // Fatal, since the first element is read next. The only match is the text where the accent is a
  // separate combining character (\"de\", U+0301, \"cor\").
  ASSERT_EQ(decor.size(), 1u);
  EXPECT_NE(decor[0].excerpt->find("<b>"), std::string::npos);
}

// The ranking keeps the rows' lengths between searches: a write between two
// searches, committed or rolled back, must still give the order of the
// statements as written.
TEST_P(QuickAccessAsWritten, TheOrderFollowsTheWritesBetweenSearches) {
  // The writes add up, each one acting on what the previous ones left. They shorten a row,
  // lengthen one, add one and remove one, which also moves the average length that bm25 divides
  // by; the last is rolled back and leaves the rows as they were.
  const char* writes[] = {
      "UPDATE search_index SET indexed_text = 'plage' WHERE object_id = 'egal-140'",
      "UPDATE search_index SET indexed_text = 'Long' || char(10) || 'plage ' || printf('%.900c', 'z') "
      "WHERE object_id = 'ete'",
      "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) "
      "VALUES ('neuf', 'page', 'Neuf', 0, 1); INSERT INTO search_index (object_id, indexed_text, updated_at) "
      "VALUES ('neuf', 'plage plage', 0)",
      "DELETE FROM search_index WHERE object_id = 'deux'",
      "BEGIN; UPDATE search_index SET indexed_text = 'plage' WHERE object_id = 'egal-139'; ROLLBACK",
  };
  for (const char* write : writes) {
    // This search must come before the write: it makes the connection hold row lengths that the
    // write can then make stale.
    auto before = search_objects_quick(conn(), "plage", {});
    ASSERT_TRUE(before);
    EXPECT_EQ(*before, as_written("plage", {}));
    auto done = conn().execute_batch(write);
    ASSERT_TRUE(done) << write << " : " << done.error().display();
    auto after = search_objects_quick(conn(), "plage", {});
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, as_written("plage", {})) << write;
  }
  // Another connection's commit.
  auto before = search_objects_quick(conn(), "plage", {});
  ASSERT_TRUE(before);
  // A second connection to the same database file. SQLite's change counters belong to one
  // connection, so this write does not show in those of conn() and has to be noticed in another
  // way.
  auto other = open_workspace_db(dir_ / "w.db");
  ASSERT_TRUE(other) << other.error().display();
  // With no BEGIN, the statement commits by itself, so the next read on conn() sees it. The row's
  // text goes from seven words to one.
  auto done =
      other->execute_batch("UPDATE search_index SET indexed_text = 'plage' WHERE object_id = 'egal-070'");
  ASSERT_TRUE(done) << done.error().display();
  auto after = search_objects_quick(conn(), "plage", {});
  ASSERT_TRUE(after);
  if (GetParam()) {
    // Proves that the write changes the answer; otherwise the comparison below could pass with
    // stale lengths too.
    EXPECT_NE(*after, *before);  // a shorter row ranks higher
  }
  EXPECT_EQ(*after, as_written("plage", {}));
}

// The returned text ends each test's name, so a failure tells which way broke. GoogleTest accepts
// only letters, digits and underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(BothWays, QuickAccessAsWritten, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Fts5" : "Like"; });

}  // namespace
}  // namespace ombrel
