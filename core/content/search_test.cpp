/*
 * Checks the search index against a real migrated SQLite database: objects are inserted with plain
 * SQL, given content from stored fixtures, indexed, and the resulting rows of `search_index` and
 * hits of `search_fts` compared with exact texts. Inserting an object writes no index row, so each
 * test has to call an indexing entry point before it reads anything back. Failures are provoked by
 * storing bytes that cannot be decoded or by a trigger that refuses a row, and the log is read
 * from captured stderr. The later tests cover rebuilds, batches, full-text consistency,
 * transactions and the follow-ups that run while a workspace is opened.
 */
#include "core/content/search.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "core/content/content_store.hpp"
#include "core/content/quick_access.hpp"
#include "core/content/testdata/fixtures.hpp"
#include "core/db/rows.hpp"
#include "core/query/search.hpp"
#include "core/schema/migrations/runner.hpp"
#include "core/testing/legacy_database.hpp"
#include "core/testing/migrated_workspace.hpp"
#include "core/testing/temp_dir.hpp"
#include "core/workspace_db.hpp"

namespace ombrel {
namespace {

using testing::fixture_state;

// Spelled out: GCC 12 warns wrongly on literal + string under -O3.
std::string cat(std::string a, const std::string& b) { return a.append(b); }

// Shared start of the fixture's tests: two pages without content and one whiteboard, none of them
// indexed. Tests that count rows rely on these three, as in "450 + 3", so one more object here
// changes their totals.
class SearchIndex : public testing::MigratedWorkspace {
 protected:
  void SetUp() override {
    // The base has to run first: it provides the migrated connection that the insert below uses.
    MigratedWorkspace::SetUp();
    // The whiteboard's name holds a CR and an LF on purpose, spelled with char() because the raw
    // string would otherwise hide them. Its index line must come out as "Tableau  blanc", with two
    // spaces, one for each character.
    ASSERT_TRUE(conn().execute_batch(R"sql(
      INSERT INTO objects (id, object_type_id, name, created_at, updated_at) VALUES
        ('obj-alpha', 'page', 'Alpha', 0, 0), ('obj-beta', 'page', 'Beta', 0, 0),
        ('wb', 'whiteboard', 'Tableau' || char(13) || char(10) || 'blanc', 0, 0);
    )sql"));
  }
  // Adds an object of type `page` without indexing it; whiteboards are inserted by hand in the
  // tests for that reason. ASSERT_TRUE leaves only this helper when it fails, and the test body
  // goes on after the recorded failure.
  void page(std::string_view id, std::string_view name, const char* fixture = nullptr,
            bool is_template = false) {
    ASSERT_TRUE(db::run(conn(),
                        "INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) "
                        "VALUES (?1, 'page', ?2, ?3, 0, 0)",
                        {id, name, is_template}));
    if (fixture != nullptr) store(id, fixture);
  }
  // Appends the fixture to the object's stored content and leaves the index alone, so the row
  // stays stale or absent until an indexing call.
  void store(std::string_view id, const char* fixture) {
    auto r = append_content_update(conn(), id, fixture_state(fixture), std::nullopt);
    ASSERT_TRUE(r) << r.error().display();
  }
  // Gives nullopt both for an object without a row and for a failed read, but the failed read also
  // fails the test, so comparing with nullopt still proves that the row is absent.
  std::optional<std::string> text_of(std::string_view id) {
    auto t = read_search_text(conn(), id);
    EXPECT_TRUE(t) << t.error().display();
    return t ? *t : std::nullopt;
  }
  // Reads one integer, not only counts: a rowid, a revision or an `updated_at` too. A failed read
  // fails the test and gives -1, which no COUNT(*) can equal.
  std::int64_t count(std::string_view sql) {
    auto n = db::read_one_row(conn(), sql, {}, db::column_integer);
    EXPECT_TRUE(n) << n.error().display();
    return n.value_or(-1);
  }
};

TEST_F(SearchIndex, IndexedTextOfPages) {
  struct Case {
    const char* id;
    const char* name;
    const char* fixture;
    std::string indexed;
  };
  // The parts are joined by one LF: name, content text, referenced names. For "see" that is
  // "Note", then "see \n there\n" with its own final LF, then "Alpha", which explains the blank
  // line before Alpha. With an empty name the row still begins with the separator, and with
  // neither content nor references ("bare") the row is the name alone, its own line break and
  // trailing space kept.
  const std::vector<Case> cases = {
      {"empty-name", "", "search-a", "\nA\n"},
      {"see", "Note", "search-see-alpha", "Note\nsee \n there\n\nAlpha"},
      {"markers", "x\xEE\x80\x80y\xEE\x80\x81", "search-markers",
       "xy\nabc <img src=x onerror=alert(1)> & \"q\" 's\n"},
      {"bare", "Seul\nsur deux lignes ", nullptr, "Seul\nsur deux lignes "},
      {"paragraphs", "P", "paragraphs", "P\nPremière ligne\nDeuxième 😀 ligne\n"},
  };
  for (const auto& c : cases) {
    page(c.id, c.name, c.fixture);
    ASSERT_TRUE(index_object_search_text(conn(), c.id, false));
    EXPECT_EQ(text_of(c.id), c.indexed) << c.id;
  }
}

// Names come from two sources, the mentions in the content and the rows of `object_references`,
// and are merged without repeats. Alpha is in both and appears once; Beta is only in the table and
// follows it.
TEST_F(SearchIndex, ReferencedNamesComeOnceAndOnlyForExistingObjects) {
  page("see", "Note", "search-see-alpha");
  // Stored targets beyond the content, and one repeating it.
  ASSERT_TRUE(
      conn().execute_batch("INSERT INTO object_references (source_object_id, target_object_id) VALUES "
                           "('see', 'obj-beta'), ('see', 'obj-alpha');"));
  ASSERT_TRUE(index_object_search_text(conn(), "see", false));
  EXPECT_EQ(text_of("see"), "Note\nsee \n there\n\nAlpha\nBeta");
  // The content still mentions obj-alpha after this, so its name can drop out of the row only
  // because the lookup finds no such object any more.
  ASSERT_TRUE(conn().execute_batch("DELETE FROM objects WHERE id = 'obj-alpha';"));
  ASSERT_TRUE(index_object_search_text(conn(), "see", false));
  EXPECT_EQ(text_of("see"), "Note\nsee \n there\n\nBeta");
}

// Both calls must succeed while doing nothing: skipping a template or an unknown id is not an
// error, so a caller can pass ids without checking them first. The template has content, so an
// empty result cannot come from a lack of text.
TEST_F(SearchIndex, TemplatesAndAbsentObjectsAreLeftAlone) {
  page("tpl", "Modèle", "search-a", true);
  ASSERT_TRUE(index_object_search_text(conn(), "tpl", false));
  ASSERT_TRUE(index_object_search_text(conn(), "nobody", false));
  EXPECT_EQ(text_of("tpl"), std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM search_index"), 0);
}

TEST_F(SearchIndex, WhiteboardTextFromItsElements) {
  const std::string elements = "Note jaune\nFrame A\nligne 1\nsuite\npuce\n\nlibre\na | b";
  // The extraction is checked alone first, on bytes passed in directly, so that a failure here
  // points to the reading of the elements and not to storage or to the name line.
  auto plain = whiteboard_plain_text("wb", fixture_state("whiteboard-elements"));
  ASSERT_TRUE(plain) << plain.error().display();
  EXPECT_EQ(*plain, elements);

  store("wb", "whiteboard-elements");
  ASSERT_TRUE(index_object_search_text(conn(), "wb", false));
  // The first LF of the row separates the name from the element texts. That is why the name must
  // be flattened to one line: a line break left in it would push part of the name into the element
  // text at the next rename.
  EXPECT_EQ(text_of("wb"), cat("Tableau  blanc\n", elements));

  // Unchanged: nothing written.
  ASSERT_TRUE(conn().execute_batch("UPDATE search_index SET updated_at = 0;"));
  // The name is passed raw, with its CR LF. It must be flattened before the comparison with the
  // stored row, or an unchanged whiteboard would look changed every time.
  auto again = index_whiteboard_from_store(
      conn(), Object{.id = "wb", .object_type_id = "whiteboard", .name = "Tableau\r\nblanc"}, false);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  // The 0 set above serves as a witness: it would not survive a write that stamps the row with the
  // current time.
  EXPECT_EQ(count("SELECT updated_at FROM search_index WHERE object_id = 'wb'"), 0);

  // Name only: the first line changes, the element text stays.
  auto renamed = index_whiteboard_text(conn(), "wb", "Nouveau", std::nullopt);
  ASSERT_TRUE(renamed);
  EXPECT_TRUE(*renamed);
  EXPECT_EQ(text_of("wb"), cat("Nouveau\n", elements));
}

// The stored row and the stored content disagree on purpose ("X\nY" against "Autre texte"), so the
// result tells which one was read. With true the row's own lines survive under the new name; with
// false the content is read and replaces them.
TEST_F(SearchIndex, KeepWhiteboardTextRewritesOnlyTheName) {
  store("wb", "whiteboard-elements-v2");
  ASSERT_TRUE(upsert_search_entry(conn(), "wb", "Old\nX\nY"));
  ASSERT_TRUE(db::run(conn(), "UPDATE objects SET name = 'New' WHERE id = 'wb'"));
  ASSERT_TRUE(index_object_search_text(conn(), "wb", true));
  EXPECT_EQ(text_of("wb"), "New\nX\nY");
  ASSERT_TRUE(index_object_search_text(conn(), "wb", false));
  EXPECT_EQ(text_of("wb"), "New\nAutre texte");
}

// The content is handed over directly and never appended to the store, so the row and the
// reference can come only from the bytes received.
TEST_F(SearchIndex, AfterContentChangeReindexesReferencesAndText) {
  page("p", "Page");
  auto written = index_object_after_content_change(conn(), "p", fixture_state("search-see-alpha"));
  ASSERT_TRUE(written) << written.error().display();
  EXPECT_TRUE(*written);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_references WHERE source_object_id = 'p'"), 1);
  EXPECT_EQ(text_of("p"), "Page\nsee \n there\n\nAlpha");
  auto wb = index_object_after_content_change(conn(), "wb", fixture_state("whiteboard-elements-v2"));
  ASSERT_TRUE(wb);
  EXPECT_TRUE(*wb);
  EXPECT_EQ(text_of("wb"), "Tableau  blanc\nAutre texte");
  // Bytes that do not decode must be refused before anything is written: the error carries its own
  // kind, and the row of the earlier call stays complete.
  auto corrupt = index_object_after_content_change(conn(), "p", db::Bytes{1, 2, 3});
  ASSERT_FALSE(corrupt);
  EXPECT_EQ(corrupt.error().kind(), CoreError::Kind::CorruptUpdate);
  EXPECT_EQ(text_of("p"), "Page\nsee \n there\n\nAlpha");  // nothing written
}

TEST_F(SearchIndex, RenameReindexesBacklinks) {
  page("p", "Page", "search-see-alpha");
  // Gives p its reference and a row with the old name before the rename. Without it the final text
  // would not prove that an outdated row gets replaced.
  ASSERT_TRUE(reindex_object_from_store(conn(), "p", false));
  ASSERT_TRUE(db::run(conn(), "UPDATE objects SET name = 'Alpha 2' WHERE id = 'obj-alpha'"));
  ASSERT_TRUE(reindex_object_and_backlinks(conn(), "obj-alpha", false));
  EXPECT_EQ(text_of("p"), "Page\nsee \n there\n\nAlpha 2");
  EXPECT_EQ(text_of("obj-alpha"), "Alpha 2");
}

TEST_F(SearchIndex, ReturnedObjectsAreIndexedInACallersTransactionToo) {
  // A batch of thousands commits once, in its caller's transaction: each
  // object, the objects that mention it, and past one that fails.
  page("p", "Page", "search-see-alpha");
  // A lone 0xff is not a readable update, so wb, the first id in the list below, fails and the
  // work has to continue past it.
  ASSERT_TRUE(append_content_update(conn(), "wb", db::Bytes{0xff}, std::nullopt));
  for (bool in_callers : {false, true}) {
    SCOPED_TRACE(in_callers ? "in the caller's transaction" : "alone");
    // Both tables are emptied at each pass; otherwise the second pass would find the references
    // already there, report no change and pass on the rows of the first.
    ASSERT_TRUE(conn().execute_batch("DELETE FROM object_references; DELETE FROM search_index"));
    if (in_callers) {
      ASSERT_TRUE(conn().execute_batch("BEGIN IMMEDIATE"));
    }
    ::testing::internal::CaptureStderr();
    auto changed = reindex_returned_objects(conn(), {"wb", "obj-alpha"}, false);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(changed) << changed.error().display();
    // p is not among the ids given: it is found because its stored content mentions obj-alpha.
    // obj-alpha is indexed as well but has no references that could change, and wb failed, so p is
    // the only one returned.
    EXPECT_EQ(*changed, std::vector<std::string>{"p"});
    EXPECT_NE(log.find("réindexation de wb ignorée"), std::string::npos) << log;
    EXPECT_EQ(log.find("réindexation de p"), std::string::npos) << log;
    if (in_callers) {
      // Autocommit still off means that the call neither committed nor rolled back the caller's
      // transaction, even though one object failed inside it. The COMMIT below would fail
      // otherwise.
      EXPECT_FALSE(conn().autocommit());
      ASSERT_TRUE(conn().execute_batch("COMMIT"));
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM object_references WHERE source_object_id = 'p' AND "
                    "target_object_id = 'obj-alpha'"),
              1);
    EXPECT_EQ(text_of("p"), "Page\nsee \n there\n\nAlpha");
    EXPECT_EQ(text_of("obj-alpha"), "Alpha");
    EXPECT_EQ(text_of("wb"), std::nullopt);
  }
}

TEST_F(SearchIndex, ReindexLogsAFailingWhiteboardAndGoesOn) {
  ASSERT_TRUE(append_content_update(conn(), "wb", db::Bytes{0xff}, std::nullopt));
  ::testing::internal::CaptureStderr();
  // The call succeeds although the renamed object itself could not be indexed: the failure goes to
  // the log only, so a caller must not take success as proof that the row is up to date.
  ASSERT_TRUE(reindex_object_and_backlinks(conn(), "wb", false));
  const std::string log = ::testing::internal::GetCapturedStderr();
  // rfind with position 0 finds a match only at the very start, so this checks that the log begins
  // with the message and nothing was logged before it.
  EXPECT_EQ(log.rfind("[search] réindexation de wb ignorée : update Yjs invalide pour le node wb", 0), 0u)
      << log;
  EXPECT_EQ(text_of("wb"), std::nullopt);
}

TEST_F(SearchIndex, RebuildDropsTemplatesAndDeletedObjectsButKeepsWhiteboards) {
  page("p", "Page", "search-a");
  page("tpl", "Modèle", "search-a", true);
  // A whiteboard that is also a template: the rebuild does not index it, yet its row must stay,
  // unlike the row of the page template.
  ASSERT_TRUE(db::run(conn(),
                      "INSERT INTO objects (id, object_type_id, name, is_template, created_at, updated_at) "
                      "VALUES ('wb-tpl', 'whiteboard', 'Modèle de tableau', 1, 0, 0)"));
  ASSERT_TRUE(conn().execute_batch(R"sql(
    INSERT INTO search_index (object_id, indexed_text, updated_at) VALUES
      ('tpl', 'ancien modèle', 0), ('wb-tpl', 'texte gardé', 0);
    PRAGMA foreign_keys = OFF;
    INSERT INTO search_index (object_id, indexed_text, updated_at) VALUES ('gone', 'disparu', 0);
    PRAGMA foreign_keys = ON;
  )sql"));
  store("wb", "whiteboard-elements-v2");
  ASSERT_TRUE(rebuild_search_index(conn(), false));
  EXPECT_EQ(text_of("tpl"), std::nullopt);
  EXPECT_EQ(text_of("gone"), std::nullopt);
  EXPECT_EQ(text_of("wb-tpl"), "texte gardé");
  EXPECT_EQ(text_of("wb"), "Tableau  blanc\nAutre texte");
  EXPECT_EQ(text_of("p"), "Page\nA\n");
  EXPECT_EQ(text_of("obj-alpha"), "Alpha");
}

// One page and one whiteboard are broken, so both ways of reading content are shown to log and go
// on. The rebuild itself must still report success, and the healthy page must get its row.
TEST_F(SearchIndex, RebuildLogsAFailingObjectAndGoesOn) {
  page("bad", "Cassée");
  page("good", "Bonne", "search-a");
  ASSERT_TRUE(append_content_update(conn(), "bad", db::Bytes{0xff, 0x01}, std::nullopt));
  ASSERT_TRUE(db::run(conn(),
                      "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) "
                      "VALUES ('bad-wb', 'whiteboard', 'Abîmé', 0, 0)"));
  ASSERT_TRUE(append_content_update(conn(), "bad-wb", db::Bytes{0xff}, std::nullopt));
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(rebuild_search_index(conn(), false));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[search] indexation de bad ignorée : update Yjs invalide pour le node bad"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[search] indexation de bad-wb ignorée : "), std::string::npos) << log;
  EXPECT_EQ(text_of("bad"), std::nullopt);  // its savepoint left nothing
  EXPECT_EQ(text_of("good"), "Bonne\nA\n");
}

// The rebuild writes its rows many to a statement; a row refused there (here
// by a trigger, as another writer's row would be) sends the statement's rows
// one at a time, so only the refused object is lost, and rows keep the
// listing's order (whiteboards between pages included).
TEST_F(SearchIndex, RebuildWritesRowsInBulkAndFallsBackOneByOne) {
  ASSERT_EQ(ensure_fts(conn()), true);
  // Ids and names are offset by 1000: p1300 is "Page 300". There are enough rows to need several
  // statements.
  for (int i = 0; i < 600; ++i) page(cat("p", std::to_string(1000 + i)), cat("Page ", std::to_string(i)));
  // In the listing this falls right after "Page 3" and before "Page 30", since a space sorts
  // before a digit. The whiteboard therefore sits among the pages and would break the row order if
  // it were written apart from them.
  ASSERT_TRUE(db::run(conn(),
                      "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) "
                      "VALUES ('wb-pages', 'whiteboard', 'Page 3 en tableau', 0, 0)"));
  // ABORT undoes the whole statement that hits it, so p1300 takes the other rows of its statement
  // down with it until they are tried singly. Its neighbours p1299 and p1301, checked below, are
  // the ones most likely to be lost.
  ASSERT_TRUE(conn().execute_batch(
      "CREATE TRIGGER refuse_one BEFORE INSERT ON search_index WHEN new.object_id = 'p1300' "
      "BEGIN SELECT RAISE(ABORT, 'refusée'); END;"));
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(rebuild_search_index(conn(), false));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[search] indexation de p1300 ignorée : "), std::string::npos) << log;
  EXPECT_EQ(text_of("p1300"), std::nullopt);
  EXPECT_EQ(text_of("p1299"), "Page 299");
  EXPECT_EQ(text_of("p1301"), "Page 301");
  EXPECT_EQ(text_of("wb-pages"), "Page 3 en tableau");
  EXPECT_EQ(count("SELECT COUNT(*) FROM search_index"), 599 + 4);  // Alpha, Beta and two whiteboards
  // Row ids follow the listing (by lower-cased name), whatever the statement.
  auto by_rowid =
      db::read_all_rows(conn(), "SELECT object_id FROM search_index ORDER BY rowid", {}, db::column_text);
  auto by_name = db::read_all_rows(conn(),
                                   "SELECT o.id FROM objects o JOIN search_index s ON s.object_id = o.id "
                                   "ORDER BY LOWER(o.name)",
                                   {}, db::column_text);
  ASSERT_TRUE(by_rowid && by_name);
  EXPECT_EQ(*by_rowid, *by_name);
  // FTS5 answers this special insert by checking its own index and fails the statement when it
  // finds it inconsistent; no row is added.
  EXPECT_TRUE(conn().execute_batch("INSERT INTO search_fts(search_fts) VALUES ('integrity-check');"));
}

// The segments of the full-text index (its structure record: a cookie,
// with a newer engine a version marker, then the levels and the segments).
std::int64_t fts_segments(db::Connection& conn) {
  // FTS5 keeps its structure record in the `_data` shadow table under the id 10. It is read as hex
  // text because the row reader used here returns text.
  auto hex = db::read_one_row(conn, "SELECT hex(block) FROM search_fts_data WHERE id = 10", {}, db::column_text);
  EXPECT_TRUE(hex) << hex.error().display();
  if (!hex) return -1;
  std::vector<unsigned char> bytes;
  for (std::size_t i = 0; i + 1 < hex->size(); i += 2) bytes.push_back(static_cast<unsigned char>(std::stoi(hex->substr(i, 2), nullptr, 16)));
  const auto* block = &bytes;
  // Four bytes of cookie and at least one byte for each of the two counts: anything shorter cannot
  // hold them, and -1 never equals an expected number of segments.
  if (block->size() < 6) return -1;
  // Skips the cookie. When the next four bytes are the marker ff 00 00 01, the counts start after
  // it, at 8. For the bytes 00 00 00 2a 01 01 there is no marker: one level, then one segment, and
  // the function returns 1.
  std::size_t at = 4;
  if (block->size() > 8 && (*block)[4] == 0xff && (*block)[5] == 0 && (*block)[6] == 0 && (*block)[7] == 1) at = 8;
  // Reads a SQLite varint, high groups first: each byte gives seven bits and its top bit says that
  // another follows, so 81 00 gives 1 * 128 + 0 = 128. The test on `at` keeps a truncated record
  // from being read past its end.
  auto varint = [&] {
    std::int64_t v = 0;
    for (int i = 0; i < 9 && at < block->size(); ++i) {
      const auto byte = (*block)[at++];
      v = (v << 7) | (byte & 0x7f);
      if ((byte & 0x80) == 0) break;
    }
    return v;
  };
  // Read only to move past it: the number of segments is stored right after the number of levels.
  varint();  // levels
  return varint();
}

// A whole rebuild writes the index in batches, each leaving a segment that
// every search of a word would read again: it ends merged into one.
TEST_F(SearchIndex, AWholeRebuildLeavesTheFullTextIndexInOneSegment) {
  for (int i = 0; i < 1200; ++i) page(cat("p", std::to_string(1000 + i)), cat("Page ", std::to_string(i)));
  ASSERT_TRUE(rebuild_search_index(conn(), false));
  EXPECT_EQ(fts_segments(conn()), 1);
  EXPECT_EQ(text_of("p1999"), "Page 999");
  EXPECT_TRUE(conn().execute_batch("INSERT INTO search_fts(search_fts) VALUES ('integrity-check');"));
}

// A rebuild in steps leaves the connection free between them: every object
// keeps a row while the steps run, and what was written in between (a page
// made, one turned into a template, one deleted) ends as a whole rebuild
// leaves it.
TEST_F(SearchIndex, ARebuildInStepsKeepsEveryRowAndTakesWhatIsWrittenInBetween) {
  for (int i = 0; i < 450; ++i) page(cat("p", std::to_string(1000 + i)), cat("Page ", std::to_string(1000 + i)));
  ASSERT_TRUE(rebuild_search_index(conn(), false));
  const std::int64_t all = count("SELECT COUNT(*) FROM search_index");
  ASSERT_EQ(all, 450 + 3);
  // Carries the position from one step to the next. It starts empty and the same object must go to
  // every call; a fresh one would start the rebuild over.
  SearchIndexRebuild progress;
  auto first = rebuild_search_index_step(conn(), progress, false);
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_FALSE(*first);
  EXPECT_EQ(count("SELECT COUNT(*) FROM search_index"), all);
  // Written between two steps: "Page zèbre" sorts after every "Page 1…", so it still lies ahead of
  // the position and the listing has yet to reach it.
  page("p9999", "Page zèbre", "search-a");
  ASSERT_TRUE(db::run(conn(), "UPDATE objects SET is_template = 1 WHERE id = 'p1001'"));
  // Deleting with foreign keys on would take the index row away by cascade. Switched off, they
  // leave an orphan row behind, which the last steps have to find and remove.
  ASSERT_TRUE(conn().execute_batch("PRAGMA foreign_keys = OFF; DELETE FROM objects WHERE id = 'p1440'; PRAGMA foreign_keys = ON;"));
  // Starts at 1 for the step already made above, so the final value counts every call, the last
  // included.
  int steps = 1;
  for (bool last = false; !last; ++steps) {
    auto step = rebuild_search_index_step(conn(), progress, false);
    ASSERT_TRUE(step) << step.error().display();
    last = *step;
    // Until every object is indexed no row goes; then the rows of the
    // objects gone go, a slice of the index a step.
    if (!last && !progress.pruned_after_rowid) {
      EXPECT_GE(count("SELECT COUNT(*) FROM search_index"), all);
    }
  }
  EXPECT_GE(steps, 3);
  EXPECT_EQ(text_of("p9999"), "Page zèbre\nA\n");
  EXPECT_EQ(text_of("p1001"), std::nullopt);
  EXPECT_EQ(text_of("p1440"), std::nullopt);
  EXPECT_EQ(text_of("p1449"), "Page 1449");
  // 453 rows, plus the new page p9999, minus the template p1001 and the deleted p1440: 452.
  EXPECT_EQ(count("SELECT COUNT(*) FROM search_index"), all - 1);
  EXPECT_TRUE(conn().execute_batch("INSERT INTO search_fts(search_fts) VALUES ('integrity-check');"));
}

// The rebuild in steps that follows each opening finds the index current:
// it rewrites only the rows whose text changed, so the full-text index is
// not churned (every row deleted and written again) at each opening.
TEST_F(SearchIndex, ARebuildInStepsOverACurrentIndexRewritesOnlyTheChangedRows) {
  for (int i = 0; i < 450; ++i) page(cat("p", std::to_string(1000 + i)), cat("Page ", std::to_string(1000 + i)));
  ASSERT_TRUE(rebuild_search_index(conn(), false));
  // A fingerprint of the whole table, each object with its rowid. A row deleted and inserted again
  // gets another rowid even when its text is the same, so comparing texts would not reveal the
  // needless write.
  const std::string rows_sql = "SELECT group_concat(object_id || ':' || rowid, ',') FROM search_index";
  ASSERT_TRUE(db::run(conn(), "UPDATE objects SET name = 'Page renommée' WHERE id = 'p1200'"));
  const std::string before = *db::read_one_row(conn(), rows_sql, {}, db::column_text);
  const std::int64_t changed_before =
      count("SELECT rowid FROM search_index WHERE object_id = 'p1200'");
  SearchIndexRebuild progress;
  for (bool last = false; !last;) {
    auto step = rebuild_search_index_step(conn(), progress, false);
    ASSERT_TRUE(step) << step.error().display();
    last = *step;
  }
  EXPECT_EQ(text_of("p1200"), "Page renommée");
  // The renamed object is rewritten by a delete and an insert, hence a new rowid. This also proves
  // that the fingerprint is able to notice a rewrite.
  EXPECT_NE(count("SELECT rowid FROM search_index WHERE object_id = 'p1200'"), changed_before);
  // Puts the old rowid back, so that the one expected difference disappears and the two
  // fingerprints can be compared whole: any other row that was rewritten would still show.
  ASSERT_TRUE(db::run(conn(), "UPDATE search_index SET rowid = ?1 WHERE object_id = 'p1200'", {changed_before}));
  EXPECT_EQ(*db::read_one_row(conn(), rows_sql, {}, db::column_text), before);
}

// The batch of a pull writes for each object the row that the one-object
// entry point writes, replacing what was there, across statements; an
// object whose content cannot be read is logged and left as it was.
TEST_F(SearchIndex, ManyObjectsAtOnceGetTheRowsOfOneAtATime) {
  ASSERT_EQ(ensure_fts(conn()), true);
  page("see", "Note", "search-see-alpha");  // its content names Alpha
  page("p", "Page", "search-a");
  page("tpl", "Modèle", "search-a", true);
  page("bad", "Cassée");
  ASSERT_TRUE(append_content_update(conn(), "bad", db::Bytes{0xff, 0x01}, std::nullopt));
  store("wb", "whiteboard-elements");
  ASSERT_TRUE(
      conn().execute_batch("INSERT INTO object_references (source_object_id, target_object_id) VALUES "
                           "('see', 'obj-beta'), ('see', 'obj-alpha'), ('p', 'see'), ('p', 'obj-beta');"));
  // Mixes every case in one call: references from content and from the table, a template,
  // unreadable content, a whiteboard, an unknown id. The order puts the bad one in the middle,
  // before objects that must still be written.
  std::vector<std::string> ids = {"see", "p", "tpl", "bad", "wb", "nobody", "obj-alpha"};
  ASSERT_TRUE(conn().execute_batch(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 299) INSERT INTO objects (id, "
      "object_type_id, name, created_at, updated_at) SELECT 'n' || i, 'page', 'Nombre ' || i, 0, 0 FROM n;"));
  for (int i = 0; i < 300; ++i) ids.push_back(cat("n", std::to_string(i)));
  // Stale rows: those of see and n7 must be replaced when the object is indexed, while that of bad
  // must survive, since its content cannot be read.
  const std::string before =
      "INSERT INTO search_index (object_id, indexed_text, updated_at) VALUES ('see', 'ancien', 0), ('bad', "
      "'gardé', 0), ('n7', 'ancien', 0)";
  auto rows = [&] {
    auto r = db::read_all_rows(conn(), "SELECT object_id, indexed_text FROM search_index ORDER BY object_id", {},
                               db::columns_text_pair);
    EXPECT_TRUE(r) << r.error().display();
    return r ? *r : std::vector<std::pair<std::string, std::string>>{};
  };

  // The rows the batch writes for `some`, and those the one-object entry
  // point writes, from the same start.
  auto both_ways = [&](const std::vector<std::string>& some) {
    EXPECT_TRUE(conn().execute_batch("DELETE FROM search_index;"));
    EXPECT_TRUE(db::run(conn(), before));
    // Each skipped object becomes one line on stderr, which the callers capture and count.
    EXPECT_TRUE(index_objects_search_text(conn(), some, false, [](std::string_view id, const CoreError& e) {
      std::fprintf(stderr, "%s : %s\n", std::string(id).c_str(), e.display().c_str());
    }));
    EXPECT_TRUE(conn().execute_batch("INSERT INTO search_fts(search_fts) VALUES ('integrity-check');"));
    auto at_once = rows();
    EXPECT_TRUE(conn().execute_batch("DELETE FROM search_index;"));
    EXPECT_TRUE(db::run(conn(), before));
    // One outer transaction for the whole loop: the one-object entry point joins it with a
    // savepoint, so some three hundred calls make a single commit.
    auto one_commit = db::Transaction::begin(conn());
    EXPECT_TRUE(one_commit);
    for (const auto& id : some) {
      // Left out here because the one-object call returns the error for it, whereas the batch
      // hands it to the callback and succeeds. Both ways must end with its old row.
      if (id != "bad") {
        EXPECT_TRUE(index_object_search_text(conn(), id, false)) << id;
      }
    }
    EXPECT_TRUE(one_commit->commit());
    return std::pair{std::move(at_once), rows()};
  };

  ::testing::internal::CaptureStderr();
  const auto [at_once, one_by_one] = both_ways(ids);  // most of the workspace: the tables read whole
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.rfind("bad : update Yjs invalide pour le node bad", 0), 0u) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(at_once, one_by_one);
  // see, p, bad, wb and obj-alpha make 5, and n0 to n299 make 300. The row of bad is the one that
  // was there before.
  EXPECT_EQ(at_once.size(), 305u);  // no row for the template, none for nobody, Beta untouched
  const std::pair<std::string, std::string> see{"see", "Note\nsee \n there\n\nAlpha\nBeta"};
  const std::pair<std::string, std::string> kept{"bad", "gardé"};
  EXPECT_NE(std::find(at_once.begin(), at_once.end(), see), at_once.end());
  EXPECT_NE(std::find(at_once.begin(), at_once.end(), kept), at_once.end());

  ::testing::internal::CaptureStderr();
  // Only six ids out of more than three hundred objects, which takes the other way of reading the
  // tables; the rows must not depend on which way was taken.
  const auto [few_at_once, few_one_by_one] = both_ways({"p", "see", "nobody", "tpl", "wb", "bad"});  // looked up
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(few_at_once, few_one_by_one);
  EXPECT_NE(std::find(few_at_once.begin(), few_at_once.end(), see), few_at_once.end());
  // n7 is not in this list, so its stale row stays and counts along with that of bad; tpl and
  // nobody add nothing.
  EXPECT_EQ(few_at_once.size(), 5u);  // see, p, wb and the two kept from before
}

// A pull re-indexes any count of objects: each count must not leave a
// statement text of its own in the connection's cache, which keeps them for
// good.
TEST_F(SearchIndex, ReindexingAnyCountOfObjectsUsesAFewStatementTexts) {
  ASSERT_EQ(ensure_fts(conn()), true);
  ASSERT_TRUE(conn().execute_batch(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 59) INSERT INTO objects (id, "
      "object_type_id, name, created_at, updated_at) SELECT 'n' || i, 'page', 'Nombre ' || i, 0, 0 FROM n;"));
  std::vector<std::string> ids;
  for (int i = 0; i < 60; ++i) {
    ids.push_back(cat("n", std::to_string(i)));
    // The list grows by one at each turn, so the batch is called with every size from 1 to 60. A
    // statement built to the exact size would leave up to 60 different texts behind.
    ASSERT_TRUE(index_objects_search_text(conn(), ids, false, [](std::string_view, const CoreError&) {}));
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM search_index"), 60);
  constexpr std::string_view kInsert = "INSERT INTO search_index (object_id, indexed_text, updated_at) VALUES";
  int texts = 0;
  // Walks every statement still prepared on the connection, which is where the cached ones show
  // up, and counts the bulk inserts by the start of their text.
  for (sqlite3_stmt* s = sqlite3_next_stmt(conn().handle(), nullptr); s; s = sqlite3_next_stmt(conn().handle(), s))
    if (std::string_view(sqlite3_sql(s)).starts_with(kInsert)) ++texts;
  EXPECT_LE(texts, 6);
}

TEST_F(SearchIndex, FullTextRowsFollowEveryWrite) {
  ASSERT_EQ(ensure_fts(conn()), true);
  ASSERT_EQ(ensure_fts(conn()), true);  // already there
  page("p1", "Premier", "search-a");
  page("p2", "Second", "paragraphs");
  ASSERT_TRUE(rebuild_search_index(conn(), false));
  ASSERT_TRUE(index_object_search_text(conn(), "p1", false));        // delete + insert
  ASSERT_TRUE(upsert_search_entry(conn(), "wb", "Tableau\nligne"));  // insert
  ASSERT_TRUE(upsert_search_entry(conn(), "wb", "Tableau\nautre"));  // update
  // The cascade removes the index rows, and SQLite fires the delete triggers for them too, so the
  // full-text rows have to follow without any call to the index.
  ASSERT_TRUE(conn().execute_batch("DELETE FROM objects WHERE id IN ('p2', 'obj-beta');"));  // cascade
  EXPECT_TRUE(conn().execute_batch("INSERT INTO search_fts(search_fts) VALUES ('integrity-check');"));
  // Every full-text hit names a row that holds the word.
  for (const char* word : {"premier", "ligne", "autre", "beta", "second", "alpha"}) {
    auto hits =
        db::read_one_row(conn(),
                         "SELECT COUNT(*) FROM search_fts f JOIN search_index si ON si.rowid = f.rowid "
                         "WHERE search_fts MATCH ?1",
                         {std::string(word)}, db::column_integer);
    auto all = db::read_one_row(conn(), "SELECT COUNT(*) FROM search_fts WHERE search_fts MATCH ?1",
                                {std::string(word)}, db::column_integer);
    auto rows = db::read_one_row(conn(), "SELECT COUNT(*) FROM search_index WHERE indexed_text LIKE ?1",
                                 {cat(cat("%", word), "%")}, db::column_integer);
    ASSERT_TRUE(hits && all && rows);
    EXPECT_EQ(*hits, *all) << word;
    EXPECT_EQ(*hits, *rows) << word;
  }
}

// A trigger name already taken fails the creation batch half-way: nothing of
// the table may stay, or later openings would take it as complete.
TEST_F(SearchIndex, FailedFullTextCreationLeavesNothing) {
  ASSERT_TRUE(conn().execute_batch(
      "CREATE TRIGGER search_index_au AFTER UPDATE ON search_index BEGIN SELECT 1; END;"));
  auto made = ensure_fts(conn());
  ASSERT_TRUE(made) << made.error().display();
  // Failing to make the table is a normal answer, not an error: the Result holds false, so callers
  // have to look at the value and not only at success.
  EXPECT_FALSE(*made);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('search_fts', 'search_index_ai', "
                  "'search_index_ad')"),
            0);
  page("p", "Page", "search-a");
  EXPECT_TRUE(rebuild_search_index(conn(), false));  // still completes
  EXPECT_EQ(text_of("p"), "Page\nA\n");
}

// A migration may drop the table and its triggers: quick access scans with
// LIKE meanwhile, and the next rebuild makes and refills the table.
TEST_F(SearchIndex, DroppedFullTextTableFallsBackThenComesBack) {
  page("p", "Plage", "search-a");
  ASSERT_TRUE(rebuild_search_index(conn(), false));
  // The drops have no IF EXISTS, so the batch also fails if the rebuild above did not make the
  // table and all three triggers.
  ASSERT_TRUE(conn().execute_batch(R"sql(
    DROP TRIGGER search_index_ai; DROP TRIGGER search_index_ad; DROP TRIGGER search_index_au;
    DROP TABLE search_fts;
  )sql"));
  // Writing a row must keep working while the table and its triggers are gone.
  ASSERT_TRUE(index_object_search_text(conn(), "p", false));
  auto like = search_objects_quick(conn(), "plage", {});
  ASSERT_TRUE(like) << like.error().display();
  ASSERT_EQ(like->size(), 1u);
  EXPECT_EQ((*like)[0].excerpt, "<b>Plage</b>");
  ASSERT_TRUE(rebuild_search_index(conn(), false));
  EXPECT_EQ(*full_text_table_exists(conn()), true);
  // The page was indexed while there was no full-text table, so a hit here shows that the table
  // was filled again from the existing rows and not just created.
  EXPECT_EQ(count("SELECT COUNT(*) FROM search_fts WHERE search_fts MATCH 'plage'"), 1);
}

TEST_F(SearchIndex, SyncOperationsTouchOnlyWhiteboards) {
  page("p", "Page", "search-a");
  ASSERT_TRUE(index_object_search_text(conn(), "p", false));
  // For a page each of the three operations gives a neutral answer (false, none, success) instead
  // of an error, and the row checked below stays as it was.
  EXPECT_EQ(*apply_whiteboard_search_text(conn(), "p", "autre"), false);
  EXPECT_EQ(*whiteboard_search_text_of(conn(), "p"), std::nullopt);
  ASSERT_TRUE(clear_whiteboard_search_entry(conn(), "p"));
  EXPECT_EQ(text_of("p"), "Page\nA\n");

  // The snapshot apply runs in its own transaction: the write joins it.
  {
    auto tx = db::Transaction::begin(conn());
    ASSERT_TRUE(tx);
    auto applied = apply_whiteboard_search_text(conn(), "wb", "Tableau\n\xEE\x80\x80pair\xEE\x80\x81");
    ASSERT_TRUE(applied) << applied.error().display();
    EXPECT_TRUE(*applied);
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(*whiteboard_search_text_of(conn(), "wb"), "Tableau\npair");
  // The stored text had its markers removed, so the same text without them compares equal and
  // nothing is written.
  EXPECT_EQ(*apply_whiteboard_search_text(conn(), "wb", "Tableau\npair"), false);
  ASSERT_TRUE(clear_whiteboard_search_entry(conn(), "wb"));
  EXPECT_EQ(text_of("wb"), std::nullopt);
  EXPECT_EQ(flatten_whiteboard_text("a\r\nb\nc\xEE\x80\x81"), "a  b c");
}

// The sync engine's snapshot apply indexes objects inside its transaction.
TEST_F(SearchIndex, ObjectEntryPointsJoinTheCallersTransaction) {
  store("wb", "whiteboard-elements-v2");
  page("p", "Page", "search-a");
  {
    auto tx = db::Transaction::begin(conn());
    ASSERT_TRUE(tx);
    // The whiteboard and the page go through different indexing code, and both must join the open
    // transaction; either one trying to begin its own would fail here.
    for (const char* id : {"wb", "p"}) {
      auto r = index_object_search_text(conn(), id, false);
      EXPECT_TRUE(r) << id << ": " << r.error().display();
    }
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_EQ(text_of("wb"), "Tableau  blanc\nAutre texte");
  EXPECT_EQ(text_of("p"), "Page\nA\n");
}

// The server's connection commits between the upsert's read and its write
// (its flush job runs every 3 s): the upsert must still land.
TEST_F(SearchIndex, UpsertHoldsTheWriteLockBetweenItsReadAndItsWrite) {
  auto other = db::Connection::open(dir_ / "w.db");
  ASSERT_TRUE(other);
  // No waiting: the other connection writes from inside a callback of the first one, on the same
  // thread, so waiting for the lock would only delay a refusal that is certain.
  sqlite3_busy_timeout(other->handle(), 0);
  struct Hook {
    db::Connection* other;
    bool fired = false;
    bool other_committed = false;
  } hook{&*other};
  // The profile event comes when a statement finishes, which is the moment between the upsert's
  // read and its write. The statement is recognised by its text, so rewording that SELECT would
  // leave `fired` false and the test would say so below.
  sqlite3_trace_v2(
      conn().handle(), SQLITE_TRACE_PROFILE,
      [](unsigned, void* ctx, void* p, void*) -> int {
        auto* h = static_cast<Hook*>(ctx);
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(p));
        if (h->fired || sql == nullptr ||
            std::string_view(sql).find("SELECT indexed_text") == std::string_view::npos)
          return 0;
        h->fired = true;
        h->other_committed = static_cast<bool>(
            h->other->execute_batch("UPDATE objects SET updated_at = 5 WHERE id = 'obj-beta';"));
        return 0;
      },
      &hook);
  auto written = upsert_search_entry(conn(), "wb", "Tableau\ntexte");
  // The trace holds a pointer to the local `hook`, so it is removed before any assertion can leave
  // the test.
  sqlite3_trace_v2(conn().handle(), 0, nullptr, nullptr);
  ASSERT_TRUE(hook.fired);
  ASSERT_TRUE(written) << written.error().display();
  EXPECT_TRUE(*written);
  // The write was refused because the upsert already held the write lock when it read. Had it
  // begun with a read only, this commit could have gone through and, in WAL mode, left the
  // upsert's snapshot too old to write from.
  EXPECT_FALSE(hook.other_committed);  // it waited for the lock instead
  EXPECT_EQ(text_of("wb"), "Tableau\ntexte");
}

// The opposite of the object-level calls above: this one always begins a transaction of its own,
// and SQLite does not nest them, so it must return an error.
TEST_F(SearchIndex, UpsertRefusesToRunInsideATransaction) {
  auto tx = db::Transaction::begin(conn());
  ASSERT_TRUE(tx);
  EXPECT_FALSE(upsert_search_entry(conn(), "wb", "x"));
}

// A database whose whiteboard follow-up was left pending by an earlier build
// is indexed at its next opening.
TEST_F(SearchIndex, PendingWhiteboardFollowUpRunsAtTheNextOpening) {
  store("wb", "whiteboard-elements-v2");
  ASSERT_TRUE(db::run(conn(),
                      "INSERT INTO objects (id, object_type_id, name, created_at, updated_at) "
                      "VALUES ('bad-wb', 'whiteboard', 'Abîmé', 0, 0)"));
  ASSERT_TRUE(append_content_update(conn(), "bad-wb", db::Bytes{0xff}, std::nullopt));
  // Sets up the pending note by hand, with revisions that are not zero so that the follow-up's
  // effect on them can be seen.
  ASSERT_TRUE(conn().execute_batch(R"sql(
    INSERT INTO migration_notes (migration_version, note_kind, subject_id, detail, created_at)
      VALUES (45, 'pending_follow_up', NULL, 'suivi de migration à exécuter', 0);
    UPDATE metadata_revision SET revision = 7, last_pulled_revision = 6 WHERE id = 1;
  )sql"));
  ::testing::internal::CaptureStderr();
  auto migrated = migrate_workspace_db(conn());
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(migrated) << migrated.error().display();
  EXPECT_EQ(text_of("wb"), "Tableau  blanc\nAutre texte");
  // A whiteboard that cannot be read is logged and passed over. The note is cleared all the same,
  // as the last check shows, so the follow-up does not run again for it at each opening.
  EXPECT_NE(log.find("[search] indexation du whiteboard bad-wb ignorée : "), std::string::npos) << log;
  // The follow-up also resets the last pulled revision to 0 and moves the revision past 7.
  EXPECT_EQ(count("SELECT last_pulled_revision FROM metadata_revision"), 0);
  EXPECT_GT(count("SELECT revision FROM metadata_revision"), 7);
  EXPECT_EQ(count("SELECT COUNT(*) FROM migration_notes WHERE note_kind = 'pending_follow_up'"), 0);
}

// Uses its own database, stopped at version 43, since the fixture's is already migrated and could
// not show what happens on the way. The two folders must end as pages with a row each, without any
// indexing call from here.
TEST(SearchFollowUps, FoldersMadePagesAreIndexedOnTheWayToTheCurrentVersion) {
  testing::TempDir dir;
  auto conn = testing::database_at(dir / "w.db", 43);
  ASSERT_TRUE(
      conn.execute_batch("INSERT INTO folders (id, name, icon, created_at, updated_at, created_by) VALUES "
                         "('f1', 'Dossier', NULL, 1, 2, NULL), ('f2', 'Archives', NULL, 3, 4, NULL);"));
  auto migrated = migrate_workspace_db(conn);
  ASSERT_TRUE(migrated) << migrated.error().display();
  EXPECT_EQ(*read_search_text(conn, "f1"), "Dossier");
  EXPECT_EQ(*read_search_text(conn, "f2"), "Archives");
  auto pending =
      db::read_one_row(conn, "SELECT COUNT(*) FROM migration_notes WHERE note_kind = 'pending_follow_up'", {},
                       db::column_integer);
  ASSERT_TRUE(pending);
  EXPECT_EQ(*pending, 0);
  auto version = db::read_one_row(conn, "SELECT MAX(version) FROM schema_migrations", {}, db::column_integer);
  // The newest schema version, written out: adding a migration means raising this number.
  EXPECT_EQ(*version, 81);
}

}  // namespace
}  // namespace ombrel
