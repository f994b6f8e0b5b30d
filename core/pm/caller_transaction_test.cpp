// The multi-statement writes run inside a caller's transaction (a batch of
// received operations, a command grouping writes): there they succeed, and
// when they fail they undo their own writes only, leaving the caller's.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "core/pm/bugs.hpp"
#include "core/pm/labels.hpp"
#include "core/pm/milestones.hpp"
#include "core/pm/tasks.hpp"
#include "core/pm/test_cases.hpp"
#include "core/pm/workstreams.hpp"
#include "core/testing/pm_workspace.hpp"

namespace ombrel {
namespace {

// Declared ahead because the two types name each other: the fixture is parameterised by `Case`,
// whose functions take the fixture.
struct Case;

// Gives every case the same starting rows and a marker write that stands for the caller's own
// work. `conn` and `count` are made public here because the lambdas of the case table are not
// members and call them from outside.
class CallerTransaction : public testing::PmWorkspace, public ::testing::WithParamInterface<Case> {
 public:
  using PmWorkspace::conn;
  using PmWorkspace::count;

  // One workstream with a task, a test case citing it, a link, a task type
  // the task carries and a milestone holding it; a second workstream.
  void SetUp() override {
    PmWorkspace::SetUp();
    w_ = workstream("W");
    other_ = workstream("Autre");
    task_ = task("Tâche", w_).id;
    tc_ = test_case(w_).id;
    ASSERT_TRUE(link_test_case_bug(conn(), tc_, task_, std::nullopt));
    exec("INSERT INTO pm_workstream_links (id, workstream_id, target_kind, target_id) VALUES ('l', '" + w_ +
         "', 'object', 'page');");
    // The type is stored before the task is pointed at it below.
    ASSERT_TRUE(upsert_task_type(conn(), PmTaskType{"bug", "Bug", "#d76b6b", 0}));
    auto m = create_milestone(conn(), "Jalon", "2025-02-01");
    ASSERT_TRUE(m);
    milestone_ = m->id;
    // Needs no WHERE clause, as the workspace holds a single task at this point.
    exec("UPDATE task_details SET type_id = 'bug', milestone_id = '" + milestone_ + "';");
  }
  // A write of the caller's, inside its transaction.
  void caller_writes() { exec("INSERT INTO pm_disciplines (id, name, color, position) VALUES ('marque', 'M', '#000000', 0);"); }
  // Looks for the one row that `caller_writes` adds, so it tells whether the caller's transaction
  // kept its content.
  bool caller_write_kept() { return count("SELECT COUNT(*) FROM pm_disciplines WHERE id = 'marque'") == 1; }

  // Ids of the rows made in `SetUp`, read by the lambdas when they run; the case table itself is
  // built before any of them exists.
  std::string w_, other_, task_, tc_, milestone_;
};


// One operation under test: how to prepare for it, run it, make it fail and recognise its effect.
// The three tests below run each case in turn.
struct Case {
  const char* name;
  std::function<void(CallerTransaction&)> prepare;  // before the caller's transaction
  std::function<Status(CallerTransaction&, db::Connection&)> run;
  // The trigger that makes the operation's last statement fail.
  const char* event;
  const char* table;
  // SQL condition on the row being written, which delays the failure until a given row; empty when
  // the case needs none.
  const char* when;
  // True once the operation's writes are in place, false before.
  std::function<bool(CallerTransaction&)> done;
};

// Drops the value and keeps the error, so operations returning different results fit the one `run`
// signature.
template <class T>
Status status_of(const Result<T>& r) {
  if (r) return {};
  return fail(r.error());
}

// Each failure is placed on the operation's last write, so that earlier writes have already
// happened and there is something to undo. A failure on the first write would prove nothing about
// the undo.
const Case kCases[] = {
    {"archive cascade", [](CallerTransaction&) {},
     [](CallerTransaction& t, db::Connection& c) { return status_of(archive_workstream_cascade(c, t.w_, 1234)); },
     "UPDATE", "pm_test_cases", "",
     [](CallerTransaction& t) {
       // 1234 is the archive time passed to the operation, so these counts match only rows stamped
       // by it: one workstream, its task and its test case. The second workstream must stay out.
       return t.count("SELECT COUNT(*) FROM pm_workstreams WHERE archived_at = 1234") == 1 &&
              t.count("SELECT COUNT(*) FROM task_details WHERE archived_at = 1234") == 1 &&
              t.count("SELECT COUNT(*) FROM pm_test_cases WHERE archived_at = 1234") == 1;
     }},
    {"restore", [](CallerTransaction& t) { ASSERT_TRUE(archive_workstream_cascade(t.conn(), t.w_, 1234)); },
     [](CallerTransaction& t, db::Connection& c) { return restore_workstream(c, t.w_); }, "UPDATE",
     "pm_test_cases", "",
     [](CallerTransaction& t) {
       // The rows were archived by `prepare`, so after an undone restore they still carry their
       // date and this is false.
       return t.count("SELECT COUNT(*) FROM pm_workstreams WHERE archived_at IS NOT NULL") == 0 &&
              t.count("SELECT COUNT(*) FROM task_details WHERE archived_at IS NOT NULL") == 0;
     }},
    {"deletion of the rows", [](CallerTransaction&) {},
     [](CallerTransaction& t, db::Connection& c) { return status_of(delete_workstream_rows(c, t.w_)); }, "DELETE",
     "pm_workstreams", "",
     [](CallerTransaction& t) {
       return t.count("SELECT COUNT(*) FROM pm_workstream_links") == 0 &&
              t.count("SELECT COUNT(*) FROM pm_workstreams WHERE id = ?1", {t.w_}) == 0;
     }},
    {"sidebar placement", [](CallerTransaction&) {},
     [](CallerTransaction& t, db::Connection& c) {
       // Both workstreams move to the same category; the condition on position 1 lets the other
       // placement through before the failure.
       const WorkstreamPlacement order[] = {{t.other_, std::string("Produit")}, {t.w_, std::string("Produit")}};
       return status_of(organize_workstreams(c, order));
     },
     "UPDATE", "pm_workstreams", "NEW.position = 1",
     [](CallerTransaction& t) { return t.count("SELECT COUNT(*) FROM pm_workstreams WHERE category = 'Produit'") == 2; }},
    {"bulk category", [](CallerTransaction&) {},
     [](CallerTransaction& t, db::Connection& c) {
       // "Autre" is the name of the second id in the list, so the first workstream is updated
       // before the trigger fires.
       const std::string ids[] = {t.w_, t.other_};
       return status_of(set_workstreams_category(c, ids, std::string("Produit")));
     },
     "UPDATE", "pm_workstreams", "NEW.name = 'Autre'",
     [](CallerTransaction& t) { return t.count("SELECT COUNT(*) FROM pm_workstreams WHERE category = 'Produit'") == 2; }},
    {"deletion of a test case", [](CallerTransaction&) {},
     [](CallerTransaction& t, db::Connection& c) { return status_of(delete_test_case(c, t.tc_)); }, "DELETE",
     "pm_test_cases", "",
     [](CallerTransaction& t) {
       return t.count("SELECT COUNT(*) FROM pm_test_case_bugs") == 0 && t.count("SELECT COUNT(*) FROM pm_test_cases") == 0;
     }},
    {"deletion of a task type", [](CallerTransaction&) {},
     [](CallerTransaction&, db::Connection& c) { return delete_task_type(c, "bug", std::string("autre")); }, "DELETE",
     "pm_task_types", "",
     [](CallerTransaction& t) {
       // The task carried "bug" and must now carry "autre", which is stored nowhere as a type: the
       // second count expects an empty table.
       return t.count("SELECT COUNT(*) FROM task_details WHERE type_id = 'autre'") == 1 &&
              t.count("SELECT COUNT(*) FROM pm_task_types") == 0;
     }},
    {"cut of a milestone", [](CallerTransaction&) {},
     [](CallerTransaction& t, db::Connection& c) { return status_of(cut_milestone_scope(c, t.milestone_)); }, "UPDATE",
     "pm_milestones", "",
     [](CallerTransaction& t) {
       // Two effects are expected together: the milestone is closed and its one task is released
       // from it.
       return t.count("SELECT COUNT(*) FROM task_details WHERE milestone_id IS NULL") == 1 &&
              t.count("SELECT COUNT(*) FROM pm_milestones WHERE closed_at IS NOT NULL") == 1;
     }},
};

TEST_P(CallerTransaction, SucceedsInsideItAndTheCallerDecides) {
  const Case& c = GetParam();
  c.prepare(*this);
  {
    // The block ends the transaction object's life before the final checks are made.
    auto tx = db::Transaction::begin(conn());
    ASSERT_TRUE(tx);
    caller_writes();
    auto ran = c.run(*this, conn());
    ASSERT_TRUE(ran) << ran.error().display();
    // Autocommit still off means that the operation did not commit the caller's transaction along
    // with its own work.
    EXPECT_FALSE(conn().autocommit());
    ASSERT_TRUE(tx->commit());
  }
  EXPECT_TRUE(caller_write_kept());
  EXPECT_TRUE(c.done(*this));
}

TEST_P(CallerTransaction, FailingInsideItUndoesOnlyItsOwnWrites) {
  const Case& c = GetParam();
  c.prepare(*this);
  // Installed after `prepare`, which for the restore case archives the same rows and would itself
  // hit the trigger.
  fail_on(c.event, c.table, c.when);
  {
    auto tx = db::Transaction::begin(conn());
    ASSERT_TRUE(tx);
    caller_writes();
    auto ran = c.run(*this, conn());
    ASSERT_FALSE(ran);
    // Looks for the text of the provoked failure, so an operation failing for another reason does
    // not pass.
    EXPECT_NE(ran.error().display().find("panne provoquée"), std::string::npos) << ran.error().display();
    // An operation that rolled everything back would have ended the caller's transaction and
    // turned autocommit on, leaving nothing to commit.
    ASSERT_FALSE(conn().autocommit());
    // Committing despite the failure is the heart of the test: what is stored afterwards must be
    // the marker row without the operation's effect.
    ASSERT_TRUE(tx->commit());
  }
  clear_failures();
  EXPECT_TRUE(caller_write_kept());
  EXPECT_FALSE(c.done(*this));
}

// With no surrounding transaction the operation has to undo its own earlier writes; autocommit
// back on shows that it left no transaction open.
TEST_P(CallerTransaction, FailingAloneLeavesNothing) {
  const Case& c = GetParam();
  c.prepare(*this);
  fail_on(c.event, c.table, c.when);
  ASSERT_FALSE(c.run(*this, conn()));
  EXPECT_TRUE(conn().autocommit());
  clear_failures();
  EXPECT_FALSE(c.done(*this));
}

INSTANTIATE_TEST_SUITE_P(MultiStatementWrites, CallerTransaction, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // GoogleTest does not accept spaces in test names, so only letters and
                           // digits are kept: "bulk category" becomes "bulkcategory". Case names
                           // must remain distinct after this.
                           std::string name;
                           for (char ch : std::string(info.param.name)) {
                             // The cast matters because `isalnum` is undefined for negative
                             // values, which a plain `char` can hold.
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           }
                           return name;
                         });

}  // namespace
}  // namespace ombrel
