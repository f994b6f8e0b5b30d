// Versions: named and automatic writes, listing, deletion and pruning.
#include "core/history/versions.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/content/content_store.hpp"
#include "core/content/testdata/fixtures.hpp"
#include "core/history/trash.hpp"
#include "core/testing/journal_workspace.hpp"

namespace ombrel {
namespace {

// put_version writes rows directly, so that a test picks the ids, kinds and times that
// versions_create_named and the automatic path would otherwise choose themselves.
class Versions : public testing::JournalWorkspace {
 protected:
  // Needs no object row for `target`. Every row has the same title and one-byte content, so only
  // id, target, kind and time can tell rows apart in a test.
  void put_version(const std::string& id, const std::string& target, const std::string& kind,
                   std::int64_t created_at) {
    exec("INSERT INTO versions (id, target_id, version_kind, title, snapshot_bytes, contributors, created_at) "
         "VALUES (?1, ?2, ?3, 't', x'00', '[]', ?4)",
         {id, target, kind, created_at});
  }
  // Sorted by id, so expected lists must be written in id order, not in order of time.
  std::vector<std::string> ids_left() {
    return *db::read_all_rows(conn(), "SELECT id FROM versions ORDER BY id", {}, db::column_text);
  }
  // A failed ASSERT in a helper leaves only the helper: the test goes on, without the content it
  // expected.
  void add_content(const std::string& id, const std::string& state, const std::optional<std::string>& author) {
    ASSERT_TRUE(append_content_update(conn(), id, testing::fixture_state(state), author));
  }
};

// The first call fails on the missing object, the second on an object that exists without content.
// The final count shows that neither refusal leaves a row behind.
TEST_F(Versions, NamedVersionsAreRefusedWithoutTargetOrContent) {
  const std::vector<std::string> none;
  auto unknown = versions_create_named(conn(), "ghost", "milestone", std::nullopt, std::nullopt, none);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().display(), "cible non versionnable ou inconnue : ghost");
  add_object("o", "Notes");
  auto empty = versions_create_named(conn(), "o", "milestone", std::nullopt, std::nullopt, none);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().display(), "aucun contenu à versionner pour o");
  EXPECT_EQ(count("SELECT COUNT(*) FROM versions"), 0);
}

TEST_F(Versions, ANamedVersionKeepsWhatItWasGiven) {
  add_object("o", "Notes");
  // The content's author, p9, is not in the list given below, so the contributor checks also show
  // that a named version does not add content authors.
  add_content("o", "paragraphs", "p9");
  // Unsorted and with a repeat on purpose: sorting or removing duplicates on the way to the
  // database or back would change the list.
  const std::vector<std::string> people{"p2", "p1", "p2"};
  // The clock may turn a second between the making and the reading.
  const auto before = *versions_now_secs(conn());
  auto meta = versions_create_named(conn(), "o", "milestone", "Relu", "p1", people);
  ASSERT_TRUE(meta) << meta.error().display();
  EXPECT_EQ(meta->title, "Notes");
  EXPECT_EQ(meta->contributors, people);
  EXPECT_GE(meta->created_at, before);
  EXPECT_LE(meta->created_at, *versions_now_secs(conn()));
  auto read = versions_get(conn(), meta->id);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->kind, "milestone");
  EXPECT_EQ((*read)->label, std::optional<std::string>("Relu"));
  EXPECT_EQ((*read)->created_by, std::optional<std::string>("p1"));
  EXPECT_EQ((*read)->contributors, people);
  EXPECT_EQ((*read)->data, **load_content_doc(conn(), "o"));
  ASSERT_TRUE((*read)->properties_snapshot);
  EXPECT_TRUE((*read)->properties_snapshot->starts_with(R"({"format_version":1,"object_type_id":"page")"));
  // Compares whole records, so the row read back through the listing must match what the creation
  // returned in every field that equality covers.
  EXPECT_EQ(*versions_list_for_target(conn(), "o"), std::vector<VersionMeta>{*meta});
  EXPECT_FALSE(*versions_get(conn(), "nobody"));
}

TEST_F(Versions, TheAutomaticJobWritesOnlyOnChange) {
  const std::vector<std::string> none;
  // The target that versions_create_named refuses with an error gives an empty success here, as
  // does the object without content just below.
  EXPECT_FALSE(*versions_create_auto_if_changed(conn(), "ghost", none));
  add_object("o", "Notes");
  EXPECT_FALSE(*versions_create_auto_if_changed(conn(), "o", none));
  add_content("o", "paragraphs", "p2");
  const std::vector<std::string> caller{"p3", "p1"};
  auto first = versions_create_auto_if_changed(conn(), "o", caller);
  ASSERT_TRUE(first && *first) << (first ? "" : first.error().display());
  EXPECT_EQ((*first)->kind, "auto");
  EXPECT_EQ((*first)->created_by, std::nullopt);
  // p2 comes from the content's author and the other two from the caller; the result is their
  // sorted union.
  EXPECT_EQ((*first)->contributors, (std::vector<std::string>{"p1", "p2", "p3"}));
  EXPECT_FALSE(*versions_create_auto_if_changed(conn(), "o", caller));
  // The latest of any kind counts: a restore version with the same bytes.
  // (The first version is moved a minute back: within one second the
  // latest is the one with the greater random id.)
  exec("UPDATE versions SET created_at = created_at - 60");
  add_content("o", "references", std::nullopt);
  ASSERT_TRUE(versions_create_named(conn(), "o", "restore", std::nullopt, "p1", none));
  // The restore version already holds the present bytes, so nothing is written although the latest
  // automatic version differs.
  EXPECT_FALSE(*versions_create_auto_if_changed(conn(), "o", none));
  add_content("o", "wikilinks", std::nullopt);
  EXPECT_TRUE(*versions_create_auto_if_changed(conn(), "o", none));
  // The three are the first automatic version, the restore version and the automatic one made
  // after the last content change.
  EXPECT_EQ(count("SELECT COUNT(*) FROM versions WHERE target_id = 'o'"), 3);
}

// a and c share a time, so c comes first by its greater id, after the newer b. z is the newest row
// of all but belongs to another target and must not appear.
TEST_F(Versions, ListingIsNewestFirstWithTiesByGreaterId) {
  put_version("a", "o", "auto", 10);
  put_version("c", "o", "auto", 10);
  put_version("b", "o", "auto", 20);
  put_version("z", "other", "auto", 30);
  // A contributors column that is not JSON must not fail the listing: c, at index 1 of the result,
  // comes back with an empty list.
  exec("UPDATE versions SET contributors = 'pas du json' WHERE id = 'c'");
  auto list = versions_list_for_target(conn(), "o");
  ASSERT_TRUE(list);
  std::vector<std::string> order;
  for (const auto& v : *list) order.push_back(v.id);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_TRUE((*list)[1].contributors.empty());
}

TEST_F(Versions, DeletionsReportWhatTheyDeleted) {
  put_version("a", "o", "auto", 1);
  put_version("b", "o", "milestone", 2);
  put_version("c", "p", "auto", 3);
  put_version("d", "q", "auto", 3);
  EXPECT_TRUE(*versions_delete(conn(), "a"));
  EXPECT_FALSE(*versions_delete(conn(), "a"));
  const std::vector<std::string> targets{"o", "p", "nobody"};
  // a is already gone, so o gives one row (b), p gives one (c) and the unknown target none, 2 in
  // all. d belongs to q, which is not listed, and stays.
  EXPECT_EQ(*versions_delete_for_target(conn(), targets), 2);
  EXPECT_EQ(*versions_delete_for_target(conn(), std::vector<std::string>{}), 0);
  EXPECT_EQ(ids_left(), std::vector<std::string>{"d"});
}

// A version its maker's copy sends again is written as given, once under
// its id; one deleted stays deleted, whether this server held it or not
// when the deletion came; an unknown target is refused.
TEST_F(Versions, AVersionSentAgainIsMadeOnceAndNeverAfterItsDeletion) {
  add_object("o", "Notes");
  // The title differs from the object's name and the properties are a bare {}, so a version
  // rebuilt from the object's present state would not compare equal. The object has no content
  // either: a version sent again brings its own. The zero byte inside the data checks that the
  // blob is not cut short.
  const Version sent{"v1", "o", "milestone", "Relu", "Notes d'avant", {"p1", "p2"}, 1234, "p1", {1, 0, 7}, "{}"};
  auto made = versions_create_again(conn(), sent);
  ASSERT_TRUE(made && *made) << (made ? "" : made.error().display());
  EXPECT_EQ(**versions_get(conn(), "v1"), sent);
  // The same id with another label and other bytes: the version already held is returned, and its
  // row is left as it was.
  Version other = sent;
  other.label = "Autre";
  other.data = {9};
  auto again = versions_create_again(conn(), other);
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->label, std::optional<std::string>("Relu"));
  EXPECT_EQ(**versions_get(conn(), "v1"), sent);

  EXPECT_TRUE(*versions_delete_for_good(conn(), "v1"));
  EXPECT_FALSE(*versions_delete_for_good(conn(), "v2"));  // not held: kept all the same
  // v1 had a row when it was deleted and v2 never did, yet both must give a successful, empty
  // result rather than an error.
  for (const char* id : {"v1", "v2"}) {
    Version deleted = sent;
    deleted.id = id;
    auto refused = versions_create_again(conn(), deleted);
    ASSERT_TRUE(refused) << id;
    EXPECT_FALSE(*refused) << id;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM versions"), 0);

  // v3 is neither held nor noted as deleted, so the call gets as far as the check of its target.
  Version lost = sent;
  lost.id = "v3";
  lost.target_id = "ghost";
  auto unknown = versions_create_again(conn(), lost);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().display(), "cible non versionnable ou inconnue : ghost");

  // A target in the trash keeps the version sent again, as it kept those
  // made before: a restore brings the page back with it.
  add_object("t", "Brouillon");
  ASSERT_TRUE(move_to_trash(conn(), "t", std::nullopt));
  Version trashed = sent;
  trashed.id = "v4";
  trashed.target_id = "t";
  auto kept = versions_create_again(conn(), trashed);
  ASSERT_TRUE(kept && *kept) << (kept ? "" : kept.error().display());
  // The whole version is compared, so the trash path must store the time, the title and the
  // properties as given too.
  EXPECT_EQ(**versions_get(conn(), "v4"), trashed);

  // Named in a trashed page's snapshot without being held there: still unknown.
  add_object("g", "Le ghost");
  // The name puts the text of the unknown id into the snapshot, so the text search matches and the
  // parsed ids have to turn it down. `lost` can be sent a second time because its first refusal
  // stored nothing.
  ASSERT_TRUE(move_to_trash(conn(), "g", std::nullopt));
  auto named = versions_create_again(conn(), lost);
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().display(), "cible non versionnable ou inconnue : ghost");
}

constexpr std::int64_t kDaySeconds = 86400;

// `left` lists the surviving ids in id order, as ids_left returns them; the expected number of
// deletions is the number of rows less the size of `left`.
struct PruneCase {
  const char* name;
  std::vector<std::tuple<std::string, std::string, std::string, std::int64_t>> rows;  // id, target, kind, at
  std::int64_t last_day;
  std::vector<std::string> left;
};

TEST_F(Versions, PruningKeepsOneStatePerDay) {
  // In the first case a1 stays as the oldest, a3 and b2 as the last of days 10 and 11, and a2 and
  // b1 go. In the limit case the cut is at 2 * 86400: l2, one second before it, wins day 1 over
  // l1, while l3 and l4 lie beyond it. In the last case a covered day 0 would lose u1, so its
  // survival shows that nothing was pruned.
  const std::vector<PruneCase> cases{
      {"oldest, then the latest of each day",
       {{"a1", "o", "auto", 10 * kDaySeconds + 1}, {"a2", "o", "auto", 10 * kDaySeconds + 5}, {"a3", "o", "auto", 10 * kDaySeconds + 9},
        {"b1", "o", "auto", 11 * kDaySeconds}, {"b2", "o", "auto", 11 * kDaySeconds + 1}},
       11,
       {"a1", "a3", "b2"}},
      {"milestones always stay, restores go",
       {{"m0", "o", "auto", 3 * kDaySeconds}, {"m1", "o", "milestone", 3 * kDaySeconds + 1}, {"m2", "o", "restore", 3 * kDaySeconds + 2},
        {"m3", "o", "auto", 3 * kDaySeconds + 3}},
       3,
       {"m0", "m1", "m3"}},
      {"a tie of times: the greater id is the latest",
       {{"t0", "o", "auto", 5 * kDaySeconds}, {"t1", "o", "auto", 5 * kDaySeconds + 7}, {"t2", "o", "auto", 5 * kDaySeconds + 7}},
       5,
       {"t0", "t2"}},
      {"each target on its own",
       {{"x1", "o", "auto", kDaySeconds}, {"x2", "o", "auto", kDaySeconds + 1}, {"y1", "p", "auto", kDaySeconds + 2},
        {"y2", "p", "auto", kDaySeconds + 3}, {"y3", "p", "auto", kDaySeconds + 4}},
       1,
       {"x1", "x2", "y1", "y3"}},
      {"the limit is the start of the next day",
       {{"l0", "o", "auto", 0}, {"l1", "o", "auto", 2 * kDaySeconds - 2}, {"l2", "o", "auto", 2 * kDaySeconds - 1},
        {"l3", "o", "auto", 2 * kDaySeconds}, {"l4", "o", "auto", 2 * kDaySeconds + 1}},
       1,
       {"l0", "l2", "l3", "l4"}},
      {"days before the epoch round down",
       {{"n0", "o", "auto", -3 * kDaySeconds}, {"n1", "o", "auto", -kDaySeconds - 1}, {"n2", "o", "auto", -kDaySeconds}},
       -1,
       {"n0", "n1", "n2"}},
      {"the largest day saturates instead of wrapping",
       {{"s0", "o", "auto", 1}, {"s1", "o", "auto", 2}, {"s2", "o", "auto", kDaySeconds}},
       std::numeric_limits<std::int64_t>::max(),
       {"s0", "s1", "s2"}},
      {"a day far below saturates and prunes nothing",
       {{"u0", "o", "auto", 1}, {"u1", "o", "auto", 2}, {"u2", "o", "auto", 3}},
       std::numeric_limits<std::int64_t>::min(),
       {"u0", "u1", "u2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the versions of the previous case but not deleted_versions, so the note left by m2 in
    // the milestone case is still there for the check after the loop.
    exec("DELETE FROM versions");
    for (const auto& [id, target, kind, at] : c.rows) put_version(id, target, kind, at);
    auto deleted = versions_prune_older_than(conn(), c.last_day);
    ASSERT_TRUE(deleted) << deleted.error().display();
    EXPECT_EQ(ids_left(), c.left);
    EXPECT_EQ(*deleted, static_cast<std::int64_t>(c.rows.size() - c.left.size()));
  }
  // A pruned restore version, which its maker's copy keeps, is kept deleted;
  // an automatic one, which no copy keeps, leaves nothing.
  EXPECT_EQ(*db::read_all_rows(conn(), "SELECT version_id FROM deleted_versions", {}, db::column_text),
            std::vector<std::string>{"m2"});
}

}  // namespace
}  // namespace ombrel
