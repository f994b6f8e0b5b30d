// The reads of the page while a long change holds the session (a Type
// deleted with its objects): answered while it runs, from its last committed
// state, all of it: the state before the change until it commits, the state
// after it from then on. And the second connection they use leaves the file
// as the one that writes would alone.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/frame.hpp"
#include "app/commands/type_deletion.hpp"
#include "app/testing/model_session.hpp"
#include "core/db/rows.hpp"

namespace ombrel::app {
namespace {

using testing::ModelSession;

struct ReadsBesideRead {
  const char* command;
  const char* args;
};

// The reads answered beside such a change.
const ReadsBesideRead kReadsBesideReads[] = {
    {"get_object_type", R"({"id":"ty-a"})"},
    {"list_object_types", "{}"},
    {"count_objects_of_type", R"({"objectTypeId":"ty-a"})"},
    {"count_references_to_object_type", R"({"objectTypeId":"ty-a"})"},
    {"list_incomplete_objects_for_type", R"({"objectTypeId":"ty-a"})"},
    {"get_object_type_view", R"({"id":"v-1"})"},
    {"list_object_type_views", R"({"objectTypeId":"ty-a"})"},
    {"query_objects_for_view", R"({"filters":{},"hostObjectId":null})"},
    {"preview_type_deletion", R"({"id":"ty-a","targetTypeId":"ty-b"})"},
    {"get_object", R"({"id":"o-t"})"},
    {"list_objects_by_type", R"({"objectTypeId":"ty-a"})"},
    {"list_all_objects", "{}"},
    {"list_all_objects", R"({"limit":3})"},
    {"list_templates", "{}"},
    {"list_tree_entries", "{}"},
    {"list_tags", "{}"},
    {"list_object_tags", R"({"objectId":"o-a"})"},
    {"list_tags_by_object", "{}"},
    {"list_trash_entries", "{}"},
    {"get_workspace_setting", R"({"key":"lecture_a_cote"})"},
    {"list_local_definitions_for_objects", R"({"objectIds":["o-t","o-b"]})"},
    {"list_property_values", R"({"objectId":"o-t"})"},
    {"list_relation_values", R"({"objectId":"o-t"})"},
    {"list_relation_values_by_type", R"({"objectTypeId":"ty-a"})"},
    {"list_relations_resolved_by_type", R"({"objectTypeId":"ty-a"})"},
    {"list_relations_resolved_for_object", R"({"objectId":"o-t"})"},
    {"list_property_values_by_type", R"({"objectTypeId":"ty-a"})"},
    {"list_property_values_by_type", R"({"objectTypeId":"ty-a","limit":1})"},
    {"list_property_definitions_for_object", R"({"objectId":"o-t"})"},
    {"list_property_definitions_for_type", R"({"objectTypeId":"ty-a"})"},
    {"list_all_property_definitions", "{}"},
    {"count_property_definition_usage", R"({"id":"d-1"})"},
    {"count_property_values_to_conform", R"({"id":"d-1","valueKind":"number","containerKind":"single"})"},
    {"export_object_type_as_json", R"({"objectTypeId":"ty-a"})"},
    {"export_object_type_as_csv", R"({"objectTypeId":"ty-a"})"},
    {"export_view_as_json", R"({"filters":{},"hostObjectId":null})"},
    {"export_view_as_csv", R"({"filters":{},"hostObjectId":null})"},
    {"list_object_history_events", R"({"objectId":"o-t"})"},
};

std::vector<std::string> reads_beside_answers(ModelSession& s) {
  std::vector<std::string> answers;
  for (const auto& read : kReadsBesideReads) answers.push_back(s.ok(read.command, read.args));
  return answers;
}

// Writes that change every answer above: the Type ty-a deleted with its
// objects to the trash, every object renamed, tags renamed, a setting, a
// history entry.
Status reads_beside_writes(OpenWorkspace& open) {
  const ChangeStamp stamp = ChangeStamp::now(std::string("p"));
  auto rows = trash_objects_and_delete_type(open.conn, type_deletion_trash(), "ty-a", "p", &stamp, nullptr, nullptr);
  if (!rows) return std::unexpected(std::move(rows.error()));
  for (const char* sql : {"UPDATE objects SET name = name || ' changé'", "UPDATE tags SET name = name || ' changé'",
                          "INSERT INTO workspace_settings (key, value) VALUES ('lecture_a_cote', 'oui')"}) {
    if (auto done = db::run(open.conn, sql, {}); !done) return done;
  }
  return {};
}

// A reader's wait, long enough for any read, short enough that a read that
// waited for the change fails the test instead of hanging it.
constexpr auto kReadsBesideWait = std::chrono::minutes(1);

void reads_beside_wait(std::future<void>& reads) {
  if (reads.wait_for(kReadsBesideWait) != std::future_status::ready)
    ADD_FAILURE() << "les lectures ont attendu la fin du changement";
}

// Runs `before_commit` while a change of `reads_beside_writes` holds the
// session with its transaction open, then `after_commit` while it still
// holds it, its transaction committed.
template <class BeforeCommit, class AfterCommit>
void beside_long_change(ModelSession& s, BeforeCommit&& before_commit, AfterCommit&& after_commit) {
  std::promise<void> written, committed, read_before, read_after;
  auto reads_before = read_before.get_future();
  auto reads_after = read_after.get_future();
  std::thread change([&] {
    bool wrote = false, commit_done = false;
    auto done = with_reads_beside(*s.session(), [&](OpenWorkspace& open) -> Status {
      auto scope = db::TransactionScope::begin(open.conn);
      if (!scope) return std::unexpected(std::move(scope.error()));
      if (auto written_now = reads_beside_writes(open); !written_now) return written_now;
      wrote = true;
      written.set_value();
      reads_beside_wait(reads_before);
      if (auto done_now = scope->commit(); !done_now) return done_now;
      commit_done = true;
      committed.set_value();
      reads_beside_wait(reads_after);
      return {};
    });
    EXPECT_TRUE(done) << done.error();
    // A change that failed on its way lets the reads go on, and the test
    // fail, instead of leaving them waiting for it.
    if (!wrote) written.set_value();
    if (!commit_done) committed.set_value();
  });
  written.get_future().wait();
  before_commit();
  read_before.set_value();
  committed.get_future().wait();
  after_commit();
  read_after.set_value();
  change.join();
}

TEST(ReadsBeside, AnswerTheLastCommittedStateWhileTheChangeRuns) {
  ModelSession s;
  const auto before = reads_beside_answers(s);
  std::vector<std::string> uncommitted, committed;
  beside_long_change(
      s, [&] { uncommitted = reads_beside_answers(s); }, [&] { committed = reads_beside_answers(s); });
  const auto after = reads_beside_answers(s);
  for (std::size_t i = 0; i < std::size(kReadsBesideReads); ++i) {
    const std::string what = std::string(kReadsBesideReads[i].command) + " " + kReadsBesideReads[i].args;
    EXPECT_EQ(uncommitted[i], before[i]) << what;
    EXPECT_EQ(committed[i], after[i]) << what;
  }
  EXPECT_EQ(after[0], "null");
  EXPECT_NE(after, before);
}

// The read-only connection closes before the one that writes, which then
// folds the write-ahead log back into the file: the file alone holds the
// workspace, as when it was never read beside.
TEST(ReadsBeside, LeaveNoWriteAheadLogBesideTheClosedFile) {
  ModelSession s;
  const auto file = std::filesystem::path(*s.conn().file_name());
  beside_long_change(
      s, [&] { EXPECT_NE(s.ok("get_object_type", R"({"id":"ty-a"})"), "null"); },
      [&] { EXPECT_EQ(s.ok("get_object_type", R"({"id":"ty-a"})"), "null"); });
  ASSERT_TRUE(s.session()->open->reader.has_value());

  s.session()->open.reset();
  EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
  auto reopened = db::Connection::open_read_only(file);
  ASSERT_TRUE(reopened) << reopened.error().display();
  auto values = db::read_all_rows(*reopened, "SELECT value FROM workspace_settings WHERE key = 'lecture_a_cote'", {},
                                  db::column_text);
  ASSERT_TRUE(values) << values.error().display();
  EXPECT_EQ(*values, std::vector<std::string>{"oui"});
}

}  // namespace
}  // namespace ombrel::app
