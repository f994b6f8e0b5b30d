// Project-management commands through the dispatcher on a remote
// workspace: what each reports to the outgoing queue and in which order,
// what it answers, what it refuses, and the argument records.
#include "app/commands/pm.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/commands/remote_sharing.hpp"
#include "app/testing/model_session.hpp"
#include "core/appdb/app_db.hpp"
#include "core/content/testdata/fixtures.hpp"
#include "core/pm/bugs.hpp"
#include "core/pm/links.hpp"
#include "core/pm/milestones.hpp"
#include "core/pm/notifications.hpp"

namespace ombrel::app {
namespace {

using testing::ModelSession;

// The object model of ModelSession plus project rows with fixed ids:
//   workstreams ws-a "Produit" (0), ws-b "Design" in "UX" (1), ws-z archived (2);
//   tasks tk-1 (ws-a, todo, assigned to bob), tk-2 (to triage),
//         tk-3 (ws-a, in_progress, assigned to alice, milestone ms-1);
//   milestones ms-1 open, ms-c closed; test case tc-1 in ws-a with the bug
//   link bug-1 to tk-1; link ln-1 from ws-a to o-a; members alice (owner),
//   bob (editor, the copy's user: his row is linked to the desktop's
//   profile), carol (admin); one notification n-1 for bob.
class PmSession : public ModelSession {
 public:
  // The rows go in through the core's row functions and plain SQL rather than through commands, so
  // the outgoing queue is still empty when a test starts. The report tests compare the whole
  // queue, and seeding through a command would add its operations to each expected list.
  PmSession() {
    // The positions 0, 1 and 2 matter beyond the listing order: a workstream created later lands
    // on 3, which shows that the archived one counts when the next position is chosen.
    workstream("ws-a", "Produit", 0, std::nullopt, std::nullopt);
    workstream("ws-b", "Design", 1, "UX", std::nullopt);
    workstream("ws-z", "Ancien", 2, std::nullopt, 100);
    // This task carries the most ties: a workstream, an assignee and a bug link. Reassigning,
    // validating and deleting it therefore reach the rules on notifications, on self-validation
    // and on links left behind.
    task("tk-1", "Écrire", "todo", "ws-a", "bob", std::nullopt);
    task("tk-2", "À trier", "todo", std::nullopt, std::nullopt, std::nullopt);
    task("tk-3", "Relire", "in_progress", "ws-a", "alice", "ms-1");
    // Both milestones are needed: changes to ms-1 are accepted, while ms-c, whose fourth value is
    // set, is refused as closed and frozen.
    EXPECT_TRUE(upsert_milestone_row(conn(), PmMilestone{"ms-1", "Jalon", "2026-02-01", {}, {}, {}, {}, 10}));
    EXPECT_TRUE(upsert_milestone_row(conn(), PmMilestone{"ms-c", "Fermé", "2026-01-01", 50, 1, 1, {}, 10}));
    PmTestCase tc;
    tc.id = "tc-1";
    tc.workstream_id = "ws-a";
    tc.title = "Ouvre";
    tc.expected = "ok";
    tc.last_result = "not_run";
    EXPECT_TRUE(upsert_test_case_row(conn(), tc));
    // The link has a fixed id so that a report can be matched as "delete_pm_test_case_bug:bug-1".
    // It also lets linking tc-1 to tk-1 again be recognised by its answer: the existing bug-1, not
    // a new id.
    EXPECT_TRUE(upsert_test_case_bug_row(conn(), PmTestCaseBug{"bug-1", "tc-1", "tk-1", 20, "bob"}));
    EXPECT_TRUE(upsert_workstream_link_row(conn(), PmWorkstreamLink{"ln-1", "ws-a", "object", "o-a", false}));
    for (auto [id, role] :
         {std::pair{"alice", "owner"}, std::pair{"bob", "editor"}, std::pair{"carol", "admin"}}) {
      // The first parameter fills the id, the name and the username alike, so a text such as
      // "alice" matches a member whichever of these columns a command looks in.
      EXPECT_TRUE(db::run(conn(),
                          "INSERT INTO members (id, name, color, role, joined_at, username) "
                          "VALUES (?1, ?1, '#000000', ?2, 0, ?1)",
                          {id, role}));
    }
    // The actor differs from the target, as the core refuses a notification to oneself. Being the
    // sole row, it also lets a test check with one unfiltered SELECT that nothing was taken.
    EXPECT_TRUE(upsert_pm_notification_row(
        conn(), PmNotification{"n-1", "mention", "bob", "alice", "tk-1", std::nullopt, "Écrire", 30}));
    // Taking notifications compares the target with the copy's user, who is found through the
    // local profile in this database. It lives in the fixture's own directory, so each session
    // starts with its own profile.
    auto app_db = open_app_db(fx.dir.path() / "appdata");
    EXPECT_TRUE(app_db) << app_db.error().display();
    fx.app.states.manage(std::make_shared<AppDb>(std::move(*app_db)));
    // The profile is read back from the managed state, the same object the commands find, so the
    // id stored in the member row below is the one they will compare.
    auto profile = load_local_profile(*fx.app.states.find<AppDb>());
    EXPECT_TRUE(profile) << profile.error();
    // This must come after the member rows are inserted: an UPDATE that matches no row succeeds
    // silently, and bob would then be nobody's user and his notifications could not be taken.
    EXPECT_TRUE(db::run(conn(), "UPDATE members SET profile_id = ?1 WHERE username = 'bob'", {profile->id}));
  }

  void workstream(const char* id, const char* name, std::int64_t position,
                  std::optional<std::string> category, std::optional<std::int64_t> archived_at) {
    // The fields are positional, so a field added to or moved within PmWorkstream changes what
    // these values mean. The 5 and the optional archive stamp are small fixed numbers, easy to
    // tell from a stamp made by the clock.
    EXPECT_TRUE(upsert_workstream_row(
        conn(), PmWorkstream{id, name, "", archived_at, 5, std::nullopt, position, std::move(category)}));
  }
  void task(const char* id, const char* title, const char* status, std::optional<std::string> workstream_id,
            std::optional<std::string> assignee, std::optional<std::string> milestone_id) {
    PmTask t;
    t.id = id;
    t.title = title;
    t.status = status;
    t.workstream_id = std::move(workstream_id);
    // Only a task placed in a workstream gets a deadline, which keeps the core's rule that a task
    // still to triage has none. The row function is given the record directly, so the fixture has
    // to respect the rule itself.
    if (t.workstream_id) t.deadline = "2026-03-01";
    t.assignee = std::move(assignee);
    t.milestone_id = std::move(milestone_id);
    // Disciplines and checklist are texts holding JSON lists, so the empty value is "[]" and not
    // an empty text.
    t.disciplines = "[]";
    t.checklist = "[]";
    t.created_at = 7;
    EXPECT_TRUE(upsert_task_rows(conn(), t));
  }
  // Reads one optional text. A failed read marks the test as failed and then gives nullopt, the
  // same value as a NULL column, so the EXPECT is the only sign that tells the two apart.
  std::optional<std::string> text(std::string_view sql, std::initializer_list<db::Param> params = {}) {
    auto v = db::read_one_row(conn(), sql, params, db::column_optional_text);
    EXPECT_TRUE(v) << v.error().display();
    return v ? *v : std::nullopt;
  }
  // The payload of the n-th queued operation (from 0).
  std::string payload(int n) {
    // The offset counts from the oldest row still in the queue, not from an id, so after
    // clear_queue the index 0 means the first operation reported since. With nothing at that place
    // the result is not a payload but an empty text, which no expected payload equals.
    return text("SELECT payload FROM sync_queue ORDER BY id LIMIT 1 OFFSET ?1", {db::Param(std::int64_t{n})})
        .value_or("");
  }
  // Runs several statements in one call, without parameters. A failure is recorded but does not
  // stop the test, so a wrong script shows up first here and then in the checks that follow.
  void set(std::string_view sql) { EXPECT_TRUE(conn().execute_batch(sql)); }
};

// One command with the exact list of operations it must leave in the queue, in order. An empty
// list is an expectation too: the command must succeed and report nothing.
struct PmCase {
  std::string command;
  std::string args;
  std::vector<std::string> queued;  // "kind:entity id", or kinds alone when kinds_only
  // Set for commands that make up an id, such as a creation or a notification, since the id cannot
  // be written down beforehand. The order and the number of operations are still checked.
  bool kinds_only = false;
  std::string before = "";  // SQL run on the fixture first
};

// Runs each case on a session of its own, so no case depends on the rows or the queue another one
// left. Beyond the reports it checks two counters: the workspace revision against the queue, and
// the project's count against the state.
void expect_pm_reports(const std::vector<PmCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args);
    PmSession s;
    // The extra rows are written before the readings below, so that their effect on the counters
    // and on the state is not taken for the command's.
    if (!c.before.empty()) s.set(c.before);
    const auto before = s.revision();
    // The project's count and the state are taken as answer texts and compared as such: the test
    // needs to know only whether they differ, not by how much.
    const auto project_before = s.ok("pm_state_revision", "{}");
    const auto state_before = s.ok("pm_get_state", "{}");
    s.ok(c.command, c.args);
    EXPECT_EQ(c.kinds_only ? s.queued_kinds() : s.queued(), c.queued);
    // The revision advances by one per queued operation, not per command: a task update reporting
    // three operations moves it by 3, and a command with nothing to report leaves it in place.
    EXPECT_EQ(s.revision(), before + static_cast<std::int64_t>(c.queued.size()));
    // The page reads the project again when the count moved: it must move
    // with every change of the state, and not for a setting or a
    // notification alone, which are no rows of the project.
    const bool moved = s.ok("pm_state_revision", "{}") != project_before;
    // The check goes one way only. A count that moves while the state stays equal costs the page a
    // needless reading, whereas a changed state with an unmoved count would leave the page showing
    // old rows.
    if (s.ok("pm_get_state", "{}") != state_before) {
      EXPECT_TRUE(moved) << "the state changed";
    }
    // Tells whether the expected list holds at least one operation on a project row. The seeding
    // case counts as such, since its labels follow the setting; an enabling that reports only
    // set_setting does not.
    const bool project_report = std::ranges::any_of(c.queued, [](const std::string& queued) {
      // Cuts "upsert_task_details:tk-1" down to "upsert_task_details". For a kinds-only case there
      // is no colon: find gives npos and substr then returns the whole text, so both forms work.
      const auto kind = queued.substr(0, queued.find(':'));
      return kind != "set_setting" && kind != "upsert_pm_notification" && kind != "delete_pm_notification";
    });
    // An empty list falls here as well, so reading the state, or organizing workstreams that are
    // already in place, must leave the count where it was.
    if (!project_report) {
      EXPECT_FALSE(moved);
    }
  }
}

// Deleting an unknown discipline, link, workstream or milestone succeeds and is still reported.
// Workstream rows are reported only when they change: a blank category means none, so setting "
// " on ws-a and ws-b reports only ws-b, which loses "UX", as ws-a had no category. Rows come in
// the order of the ids sent, and an unknown id among the items to organize is passed over.
TEST(PmCommands, ReportWhatTheyChangeInOrder) {
  // The first two operations are the object's picture and the third the task's own row. A creation
  // has this shape whether the record is sent with keys or as a list.
  const std::vector<std::string> picture = {"upsert_object", "set_property_values", "upsert_task_details"};
  // The assignment cases trace when a notification joins the report. With alice as actor, moving
  // tk-1 from bob to carol makes one; without an actor none is made; alice assigning herself makes
  // none, and neither does naming bob, who already holds the task. A title that is sent brings the
  // object's picture even when it equals the present one.
  expect_pm_reports({
      // state, switch and labels
      {"pm_get_state", "{}", {}},
      {"pm_enable_module",
       "{}",
       {"set_setting", "upsert_pm_task_type", "upsert_pm_task_type", "upsert_pm_task_type",
        "upsert_pm_task_type", "upsert_pm_discipline", "upsert_pm_discipline", "upsert_pm_discipline"},
       true},
      // Only the task types were emptied since the last enabling.
      {"pm_enable_module",
       "{}",
       {"set_setting", "upsert_pm_task_type", "upsert_pm_task_type", "upsert_pm_task_type",
        "upsert_pm_task_type"},
       true,
       "INSERT INTO pm_disciplines (id, name, color, position) VALUES ('di-1', 'Dev', '#000', 0);"},
      {"pm_enable_module",
       "{}",
       {"set_setting"},
       true,
       "INSERT INTO pm_disciplines VALUES ('di-1', 'Dev', '#000', 0);"
       "INSERT INTO pm_task_types VALUES ('tt-1', 'Tâche', '#000', 0);"},
      {"pm_upsert_task_type",
       R"({"taskType":{"id":"tt-1","name":"Bug","color":"#f00","position":-1}})",
       {"upsert_pm_task_type:tt-1"}},
      {"pm_upsert_discipline", R"({"discipline":["di-1","QA","#0f0",2]})", {"upsert_pm_discipline:di-1"}},
      {"pm_delete_discipline", R"({"id":"inconnue"})", {"delete_pm_discipline:inconnue"}},
      {"pm_delete_task_type", R"({"id":"tt-1","fallbackId":null})", {"delete_pm_task_type:tt-1"}, false,
       "INSERT INTO pm_task_types VALUES ('tt-1', 'Tâche', '#000', 0);"},
      {"pm_delete_task_type", R"({"id":"tt-1"})", {"delete_pm_task_type:tt-1"}, false, "INSERT INTO pm_task_types VALUES ('tt-1', 'Tâche', '#000', 0);"},
      // tasks
      {"pm_create_task", R"({"new":{"title":" Nouvelle "}})", picture, true},
      {"pm_create_task", R"({"new":["Dans ws-a",null,"ws-a","2026-05-01","bob"]})", picture, true},
      {"pm_update_task",
       R"({"id":"tk-1","update":{"title":"Écrire"},"actor":null})",
       {"upsert_object:tk-1", "set_property_values:tk-1", "upsert_task_details:tk-1"}},
      {"pm_update_task",
       R"({"id":"tk-1","update":{"assignee":"carol"},"actor":null})",
       {"upsert_task_details:tk-1"}},
      {"pm_update_task",
       R"({"id":"tk-1","update":{"assignee":"carol"},"actor":"alice"})",
       {"upsert_task_details", "upsert_pm_notification"},
       true},
      {"pm_update_task",
       R"({"id":"tk-1","update":{"title":"Neuf","assignee":"carol"},"actor":"alice"})",
       {"upsert_object", "set_property_values", "upsert_task_details", "upsert_pm_notification"},
       true},
      {"pm_update_task",
       R"({"id":"tk-1","update":{"assignee":"alice"},"actor":"alice"})",
       {"upsert_task_details:tk-1"}},
      {"pm_update_task",
       R"({"id":"tk-1","update":{"assignee":"bob"},"actor":"alice"})",
       {"upsert_task_details:tk-1"}},
      {"pm_move_task_to_workstream", R"({"id":"tk-1","workstreamId":"ws-b"})", {"upsert_task_details:tk-1"}},
      {"pm_triage_task",
       R"({"id":"tk-2","workstreamId":"ws-a","deadline":"2026-04-01"})",
       {"upsert_task_details:tk-2"}},
      {"pm_untriage_task", R"({"id":"tk-1"})", {"upsert_task_details:tk-1"}},
      {"pm_set_task_status",
       R"({"id":"tk-1","status":"in_progress","actor":"bob"})",
       {"upsert_task_details:tk-1"}},
      {"pm_set_task_status", R"({"id":"tk-1","status":"todo"})", {"upsert_task_details:tk-1"}},
      {"pm_set_task_position", R"({"id":"tk-1","position":9})", {"upsert_task_details:tk-1"}},
      {"pm_archive_task", R"({"id":"tk-1"})", {"upsert_task_details:tk-1"}},
      {"pm_archive_task",
       R"({"id":"tk-1"})",
       {"upsert_task_details:tk-1"},
       false,
       "UPDATE task_details SET archived_at = 40 WHERE object_id = 'tk-1';"},
      {"pm_restore_task",
       R"({"id":"tk-1"})",
       {"upsert_task_details:tk-1"},
       false,
       "UPDATE task_details SET archived_at = 40 WHERE object_id = 'tk-1';"},
      {"pm_delete_task",
       R"({"id":"tk-1"})",
       {"delete_object:tk-1", "purge_versions:*", "delete_pm_test_case_bug:bug-1"}},
      // workstreams and links
      {"pm_create_workstream",
       R"({"name":" Produit | Refonte ","createdBy":"bob"})",
       {"upsert_pm_workstream"},
       true},
      {"pm_update_workstream",
       R"({"id":"ws-a","name":"Produit 2","description":null})",
       {"upsert_pm_workstream:ws-a"}},
      {"pm_organize_workstreams", R"({"items":[{"id":"ws-a","category":null},["ws-b","UX"]]})", {}},
      {"pm_organize_workstreams",
       R"({"items":[{"id":"ws-b","category":" UX "},{"id":"absente"},["ws-a","  "]]})",
       {"upsert_pm_workstream:ws-b", "upsert_pm_workstream:ws-a"}},
      {"pm_organize_workstreams", R"({"items":[]})", {}},
      {"pm_set_workstreams_category",
       R"({"ids":["ws-a","ws-b"],"category":"   "})",
       {"upsert_pm_workstream:ws-b"}},
      {"pm_set_workstreams_category",
       R"({"ids":["ws-b","ws-a"],"category":"Cœur"})",
       {"upsert_pm_workstream:ws-b", "upsert_pm_workstream:ws-a"}},
      {"pm_archive_workstream", R"({"id":"ws-a"})", {"archive_pm_workstream:ws-a"}},
      {"pm_restore_workstream", R"({"id":"ws-z"})", {"restore_pm_workstream:ws-z"}},
      {"pm_delete_workstream", R"({"id":"absente"})", {"delete_pm_workstream:absente"}},
      {"pm_delete_workstream",
       R"({"id":"ws-b"})",
       {"delete_pm_workstream:ws-b", "delete_pm_workstream_link:ln-2", "delete_pm_workstream_link:ln-3"},
       false,
       "INSERT INTO pm_workstream_links VALUES ('ln-2', 'ws-b', 'object', 'o-b', 0);"
       "INSERT INTO pm_workstream_links VALUES ('ln-3', 'ws-b', 'object', 'o-c', 1);"},
      {"pm_create_link", R"({"workstreamId":"ws-b","targetId":"o-b"})", {"upsert_pm_workstream_link"}, true},
      {"pm_create_link",
       R"({"workstreamId":"ws-b","targetId":"o-b","isSpec":null})",
       {"upsert_pm_workstream_link"},
       true},
      {"pm_set_link_spec", R"({"id":"ln-1","isSpec":true})", {"upsert_pm_workstream_link:ln-1"}},
      {"pm_delete_link", R"({"id":"absent"})", {"delete_pm_workstream_link:absent"}},
      // milestones
      {"pm_create_milestone",
       R"({"name":"Livraison","dueDate":"2026-06-01"})",
       {"upsert_pm_milestone"},
       true},
      {"pm_update_milestone", R"({"id":"ms-1","name":null,"dueDate":null})", {"upsert_pm_milestone:ms-1"}},
      {"pm_close_milestone", R"({"id":"ms-1"})", {"upsert_pm_milestone:ms-1"}},
      {"pm_cut_milestone_scope",
       R"({"id":"ms-1"})",
       {"upsert_pm_milestone:ms-1", "upsert_task_details:tk-3"}},
      {"pm_archive_milestone", R"({"id":"ms-1"})", {"upsert_pm_milestone:ms-1"}},
      {"pm_restore_milestone", R"({"id":"ms-1"})", {"upsert_pm_milestone:ms-1"}},
      {"pm_delete_milestone", R"({"id":"absent"})", {"delete_pm_milestone:absent"}},
      // test cases and bug links
      {"pm_create_test_case",
       R"({"workstreamId":"ws-a","title":"Ferme","expected":"ok","prerequisites":"[]","steps":"[]","severity":"minor","disciplines":"[]"})",
       {"upsert_pm_test_case"},
       true},
      {"pm_update_test_case",
       R"({"id":"tc-1","title":"Ouvre","expected":"ok","prerequisites":"[]","steps":"[]","observed":"","severity":"MAJOR","disciplines":"[]"})",
       {"upsert_pm_test_case:tc-1"}},
      {"pm_set_test_case_result", R"({"id":"tc-1","result":"passed"})", {"upsert_pm_test_case:tc-1"}},
      {"pm_archive_test_case", R"({"id":"tc-1"})", {"upsert_pm_test_case:tc-1"}},
      {"pm_restore_test_case", R"({"id":"tc-1"})", {"upsert_pm_test_case:tc-1"}},
      {"pm_delete_test_case",
       R"({"id":"tc-1"})",
       {"delete_pm_test_case:tc-1", "delete_pm_test_case_bug:bug-1"}},
      {"pm_delete_test_case",
       R"({"id":"tc-1"})",
       {"delete_pm_test_case:tc-1"},
       false,
       "DELETE FROM pm_test_case_bugs;"},
      {"pm_link_bug",
       R"({"testCaseId":"tc-1","taskId":"tk-1","createdBy":null})",
       {"upsert_pm_test_case_bug:bug-1"}},
      {"pm_unlink_bug", R"({"id":"bug-1"})", {"delete_pm_test_case_bug:bug-1"}},
      // notifications
      {"pm_create_notification",
       R"({"kind":"mention","target":"bob","actor":"alice","taskId":null,"nodeId":"nd","context":"ici"})",
       {"upsert_pm_notification"},
       true},
      {"pm_take_notifications", R"({"username":"bob"})", {"delete_pm_notification:n-1"}},
      {"pm_take_notifications", R"({"username":"bob"})", {}, false, "DELETE FROM pm_notifications"},
  });
}

TEST(PmCommands, RefusalsReportNothing) {
  // Some cases fix which check comes first. A blank name on ms-c is refused because the milestone
  // is closed, not because the name is blank; a blank title on an absent test case is refused for
  // the title, before the id. Result names are matched by exact case, so "PASSED" is unknown where
  // "passed" is accepted.
  const std::vector<testing::RefusalCase> cases = {
      {"pm_create_task", R"({"new":{"title":"T","deadline":"2026-01-01"}})",
       "une tâche à trier n'a pas encore de deadline (elle l'acquiert au tri)"},
      {"pm_create_task", R"({"new":{"title":"  "}})", "le titre ne peut pas être vide"},
      {"pm_create_task", R"({"new":{"title":"T","workstream_id":"ws-z","deadline":"2026-01-01"}})",
       "ce chantier est archivé"},
      {"pm_update_task", R"({"id":"absente","update":{}})", "tâche introuvable"},
      {"pm_update_task", R"({"id":"tk-1","update":{"title":"   "}})", "le titre ne peut pas être vide"},
      {"pm_update_task", R"({"id":"tk-1","update":{"milestone_id":"ms-c"}})",
       "cette milestone est clôturée et gelée"},
      {"pm_update_task", R"({"id":"tk-1","update":{"assignee":"  "},"actor":"alice"})",
       "le destinataire de la notification est requis"},
      {"pm_move_task_to_workstream", R"({"id":"tk-2","workstreamId":"ws-a"})",
       "une tâche à trier se trie (chantier + deadline), elle ne se déplace pas"},
      {"pm_set_task_status", R"({"id":"tk-1","status":"done","actor":"bob"})",
       "la personne assignée ne peut pas valider sa propre tâche — un tiers doit le faire"},
      {"pm_create_workstream", R"({"name":" | "})", "le nom du chantier ne peut pas être vide"},
      {"pm_create_workstream", R"({"name":"   "})", "le nom du chantier ne peut pas être vide"},
      {"pm_delete_workstream", R"({"id":"ws-a"})",
       "Ce chantier contient encore des éléments. Videz-le (archive ou suppression des tâches et cas de "
       "test) avant "
       "de le supprimer."},
      {"pm_set_link_spec", R"({"id":"absent","isSpec":true})", "lien introuvable"},
      {"pm_update_milestone", R"({"id":"ms-c","name":"  ","dueDate":null})",
       "cette milestone est clôturée et gelée"},
      {"pm_update_milestone", R"({"id":"ms-1","name":"  ","dueDate":null})",
       "le nom de la milestone ne peut pas être vide"},
      {"pm_update_milestone", R"({"id":"ms-1","name":null,"dueDate":" "})",
       "une milestone est un objectif daté : la date est obligatoire"},
      {"pm_cut_milestone_scope", R"({"id":"ms-c"})", "cette milestone est déjà clôturée"},
      {"pm_cut_milestone_scope", R"({"id":"absent"})", "milestone introuvable"},
      {"pm_update_test_case",
       R"({"id":"absent","title":"  ","expected":"","prerequisites":"","steps":"","observed":"","severity":"","disciplines":""})",
       "l'intitulé du cas de test ne peut pas être vide"},
      {"pm_set_test_case_result", R"({"id":"tc-1","result":"PASSED"})", "résultat inconnu : PASSED"},
      {"pm_restore_test_case", R"({"id":"absent"})", "cas de test introuvable"},
      {"pm_create_notification",
       R"({"kind":"mention","target":"bob","actor":"bob","taskId":null,"nodeId":null,"context":""})",
       "pas d'auto-notification"},
      {"pm_create_notification",
       R"({"kind":"ping","target":"bob","actor":"alice","taskId":null,"nodeId":null,"context":""})",
       "type de notification inconnu : ping"},
  };
  for (const auto& c : cases) {
    // Each refusal gets a fresh session, so that a row wrongly written by one case cannot turn the
    // next into a different refusal.
    PmSession s;
    testing::expect_refused(s, c);
  }
}

// A command naming a record that does not exist is refused with its
// "… introuvable" (an object's tags as attaching one is), rather than
// answering success for nothing or storing a link to nothing.
TEST(PmCommands, AnIdThatNamesNothingIsRefusedInWords) {
  // The bug link has two ids to check, and each is wrong once while the other is valid, so neither
  // refusal can hide the lack of the other. The tag commands stand here too, because a task is an
  // object and takes the same tags.
  const std::vector<testing::RefusalCase> cases = {
      {"pm_archive_task", R"({"id":"absente"})", "tâche introuvable"},
      {"pm_restore_task", R"({"id":"absente"})", "tâche introuvable"},
      {"pm_set_task_position", R"({"id":"absente","position":2})", "tâche introuvable"},
      {"pm_archive_workstream", R"({"id":"absent"})", "chantier introuvable"},
      {"pm_restore_workstream", R"({"id":"absent"})", "chantier introuvable"},
      {"pm_archive_milestone", R"({"id":"absent"})", "milestone introuvable"},
      {"pm_restore_milestone", R"({"id":"absent"})", "milestone introuvable"},
      {"pm_archive_test_case", R"({"id":"absent"})", "cas de test introuvable"},
      {"pm_link_bug", R"({"testCaseId":"absent","taskId":"tk-1"})", "cas de test introuvable"},
      {"pm_link_bug", R"({"testCaseId":"tc-1","taskId":"absente"})", "tâche introuvable"},
      {"set_object_tags", R"({"objectId":"ghost","tagIds":["t-1"],"changedBy":"p"})", "Objet inconnu : ghost"},
      {"attach_tag", R"({"objectId":"ghost","tagId":"t-1"})", "Objet inconnu : ghost"},
      {"detach_tag", R"({"objectId":"ghost","tagId":"t-1"})", "Objet inconnu : ghost"},
  };
  for (const auto& c : cases) {
    PmSession s;
    testing::expect_refused(s, c);
    // The count is the fixture's single link. For the two pm_link_bug cases it shows that the
    // refusal came without a row being stored; for the others, that nothing was removed.
    EXPECT_EQ(s.count("SELECT COUNT(*) FROM pm_test_case_bugs"), 1);
  }
}

// Validation is off only for the stored text "false"; the actor counts as
// owner only for the role "owner", and the role is read only for an actor.
TEST(PmCommands, StatusChangeValidationTable) {
  // Each case moves tk-1 to "done" under one setting, one assignee and one actor. The null
  // pointers are values of their own here, absence being different from an empty text.
  struct StatusCase {
    const char* setting;  // nullptr: absent
    // Written over the fixture's assignee before the call, so that a case can make the assignee
    // and the actor the same person.
    const char* assignee;
    const char* actor;  // nullptr: no actor
    bool accepted;
    // Null in an accepted case means that the task must come back done with no validator, which
    // happens when no actor is named.
    const char* validated_by;  // after an accepted move to done
  };
  // The text is compared exactly: "False", " false" and "false " leave validation on, as do an
  // empty and an absent setting. With validation on, a refusal needs the actor to be the assignee
  // and not the owner: alice passes on her own task, carol as admin does not, and alice passes on
  // bob's because she is a third person.
  const StatusCase cases[] = {
      {"false", "bob", "bob", true, "bob"},
      {nullptr, "bob", "bob", false, nullptr},
      {"owner", "bob", "bob", false, nullptr},
      {"", "bob", "bob", false, nullptr},
      {"False", "bob", "bob", false, nullptr},
      {" false", "bob", "bob", false, nullptr},
      {"false ", "bob", "bob", false, nullptr},
      {"true", "alice", "alice", true, "alice"},   // the owner validates her own task
      {"true", "carol", "carol", false, nullptr},  // an admin does not
      {nullptr, "bob", "alice", true, "alice"},
      {nullptr, "bob", nullptr, true, nullptr},
      {nullptr, "dave", "dave", false, nullptr},  // no member row: not the owner
  };
  for (const auto& c : cases) {
    // The null pointers are replaced before they reach the string, since building a std::string
    // from a null pointer is undefined.
    SCOPED_TRACE(std::string(c.setting ? c.setting : "<absent>") + " " + c.assignee + " " +
                 (c.actor ? c.actor : "<none>"));
    PmSession s;
    // An absent setting is tested by leaving the row out altogether; binding a null or an empty
    // text would be a different case, and the empty text has its own line in the table.
    if (c.setting) {
      ASSERT_TRUE(db::run(
          s.conn(), "INSERT INTO workspace_settings (key, value) VALUES ('pm.validation', ?1)", {c.setting}));
    }
    ASSERT_TRUE(
        db::run(s.conn(), "UPDATE task_details SET assignee = ?1 WHERE object_id = 'tk-1'", {c.assignee}));
    std::string args = R"({"id":"tk-1","status":"done")";
    // The key is left out, not sent as null, when the case has no actor. With bob the text becomes
    // {"id":"tk-1","status":"done","actor":"bob"}.
    if (c.actor) args += std::string(R"(,"actor":")") + c.actor + "\"";
    args += "}";
    // Uses call rather than ok, because a refusal is one of the expected outcomes here and its
    // body has to be read.
    auto answer = s.call("pm_set_task_status", args);
    if (!c.accepted) {
      // The body is a JSON string, so the quotes inside the raw literal belong to the expected
      // text.
      EXPECT_EQ(answer.body,
                R"("la personne assignée ne peut pas valider sa propre tâche — un tiers doit le faire")");
      EXPECT_TRUE(s.queued().empty());
      continue;
    }
    // Stops the test here on a refusal, with its text in the message, as the body would not decode
    // as a task below.
    ASSERT_EQ(answer.status, 200) << answer.body;
    auto task = json::from_text<PmTask>(answer.body);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->status, "done");
    EXPECT_EQ(task->validated_by, c.validated_by ? std::optional<std::string>(c.validated_by) : std::nullopt);
    EXPECT_EQ(s.queued(), std::vector<std::string>{"upsert_task_details:tk-1"});
  }
}

TEST(PmCommands, SettingTheCurrentStatusStillReportsTheTask) {
  PmSession s;
  // The status tk-1 already has is sent again, so this stamp must come back unchanged: it tells
  // when the status last changed, not when it was last set.
  const auto before = s.count("SELECT status_changed_at FROM task_details WHERE object_id = 'tk-1'");
  auto answer = json::from_text<PmTask>(s.ok("pm_set_task_status", R"({"id":"tk-1","status":"todo"})"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status_changed_at, before);
  EXPECT_EQ(s.queued(), std::vector<std::string>{"upsert_task_details:tk-1"});
}

// An id that names a page, not a task: the page and its versions stay, and
// no peer is told to delete them; bug links pointing at it still go.
TEST(PmCommands, DeletingATaskByThePageIdDeletesNoPage) {
  PmSession s;
  // The core function accepts a page's id in the place of a task, which gives a link that deleting
  // "task" o-a must clear. Its id is made by the call, hence the reading by task id that follows.
  ASSERT_TRUE(link_test_case_bug(s.conn(), "tc-1", "o-a", std::nullopt));
  auto link_id = s.text("SELECT id FROM pm_test_case_bugs WHERE task_id = 'o-a'");
  ASSERT_TRUE(link_id);
  EXPECT_EQ(s.ok("pm_delete_task", R"({"id":"o-a"})"), "null");
  // The whole queue is compared, so this also proves the absence of delete_object and
  // purge_versions, which on a peer would remove a page that is still present here.
  EXPECT_EQ(s.queued(), std::vector<std::string>{"delete_pm_test_case_bug:" + *link_id});
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE id = 'o-a'"), 1);

  // Emptied so that the list below and payload(1) count from the second deletion. Without this the
  // link's deletion above would be operation 0.
  s.clear_queue();
  EXPECT_EQ(s.ok("pm_delete_task", R"({"id":"tk-1"})"), "null");
  // The versions operation shows "*" because it names no single entity; the ids it covers are in
  // its payload, checked next. The object goes first, then its versions, then the links that
  // pointed to it.
  EXPECT_EQ(s.queued(), (std::vector<std::string>{"delete_object:tk-1", "purge_versions:*",
                                                  "delete_pm_test_case_bug:bug-1"}));
  EXPECT_EQ(s.payload(1), R"({"kind":"purge_versions","target_ids":["tk-1"]})");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE id = 'tk-1'"), 0);
}

TEST(PmCommands, StateHasNineListsAlwaysPresent) {
  PmSession s;
  // The two label tables are not in this script: the fixture never enables the module, so they
  // start empty.
  ASSERT_TRUE(s.conn().execute_batch(
      "DELETE FROM pm_workstreams; DELETE FROM task_details; DELETE FROM objects WHERE object_type_id = "
      "'task';"
      "DELETE FROM task_statuses; DELETE FROM pm_milestones; DELETE FROM pm_test_cases;"
      "DELETE FROM pm_workstream_links; DELETE FROM pm_test_case_bugs;"));
  // Compared as text, not decoded, because the point is the form: an empty list is written as []
  // and not left out, and the keys follow the order of the fields in PmState's record.
  EXPECT_EQ(
      s.ok("pm_get_state", "{}"),
      R"({"workstreams":[],"tasks":[],"task_statuses":[],"milestones":[],"task_types":[],"disciplines":[],)"
      R"("test_cases":[],"links":[],"test_case_bugs":[]})");
}

TEST(PmCommands, EnablingSeedsTheLabelsOnceAndShowsThemInTheState) {
  PmSession s;
  EXPECT_EQ(s.ok("pm_enable_module", "{}"), "null");
  // The switch is the first operation, ahead of the labels, and its value travels as the text
  // "true", not as a JSON boolean.
  EXPECT_EQ(s.payload(0), R"({"kind":"set_setting","key":"pm.enabled","value":"true"})");
  auto state = json::from_text<PmState>(s.ok("pm_get_state", "{}"));
  ASSERT_TRUE(state);
  // The sizes are asserted before the indexing below: on a shorter list, reading element 0 or 2
  // would be undefined.
  ASSERT_EQ(state->task_types.size(), 4u);
  ASSERT_EQ(state->disciplines.size(), 3u);
  EXPECT_EQ(state->task_types[0].name, "Tâche");
  EXPECT_EQ(state->disciplines[2].name, "QA");
  // Three, with the archived ws-z among them: the state carries archived workstreams too.
  EXPECT_EQ(state->workstreams.size(), 3u);
  EXPECT_EQ(state->tasks.size(), 3u);
  EXPECT_EQ(state->task_statuses.size(), 4u);
  EXPECT_EQ(state->links.size(), 1u);
  EXPECT_EQ(state->test_case_bugs.size(), 1u);
  // Enabling writes no validation setting. Its absence already means that validation is on, so a
  // row here would add a value nobody chose.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM workspace_settings WHERE key = 'pm.validation'"), 0);

  // The second enabling finds both label tables filled and seeds nothing, yet the setting is
  // written and reported again. Seeding depends on each table being empty, not on the previous
  // value of the switch.
  s.clear_queue();
  EXPECT_EQ(s.ok("pm_enable_module", "{}"), "null");
  EXPECT_EQ(s.queued(), std::vector<std::string>{"set_setting:pm.enabled"});
}

TEST(PmCommands, UpdateAnswersAndNotifiesTheNewAssigneeOnce) {
  PmSession s;
  // The update mixes the three ways to send a field: a value for the assignee, null for the
  // deadline, which clears it, and no key at all for the title, which keeps it.
  const std::string update = R"({"id":"tk-1","update":{"assignee":"carol","deadline":null},"actor":"alice"})";
  auto task = json::from_text<PmTask>(s.ok("pm_update_task", update));
  ASSERT_TRUE(task);
  EXPECT_EQ(task->assignee, std::optional<std::string>("carol"));
  EXPECT_EQ(task->deadline, std::nullopt);
  EXPECT_EQ(task->title, "Écrire");
  // Checked in the table and not only in the queue, so the target and the kind of the notification
  // are covered as well.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM pm_notifications WHERE target = 'carol' AND kind = 'assignment'"),
            1);
  s.clear_queue();
  s.ok("pm_update_task", update);  // the same update again: no new notification
  // On the second call carol already holds the task, so the assignee does not change and no one is
  // notified; the task's row is still reported.
  EXPECT_EQ(s.queued(), std::vector<std::string>{"upsert_task_details:tk-1"});
  // Missing keys keep their fields; null clears a clearable one only.
  task = json::from_text<PmTask>(
      s.ok("pm_update_task", R"({"id":"tk-3","update":{"title":null,"milestone_id":null}})"));
  ASSERT_TRUE(task);
  // The same null has two effects in one update: a title cannot be cleared, so null leaves
  // "Relire", while the milestone can, so tk-3 leaves ms-1.
  EXPECT_EQ(task->title, "Relire");
  EXPECT_EQ(task->milestone_id, std::nullopt);
  EXPECT_EQ(task->assignee, std::optional<std::string>("alice"));
}

// The update and its notification stand or fall together.
TEST(PmCommands, ARefusedNotificationLeavesTheTaskAsItWas) {
  PmSession s;
  // The blank assignee gets through the task's update and is refused only as the target of the
  // notification, the later step. The title is changed in the same call so that the object's row,
  // too, has something to undo.
  auto answer =
      s.call("pm_update_task", R"({"id":"tk-1","update":{"title":"Autre","assignee":" "},"actor":"alice"})");
  EXPECT_EQ(answer.status, 400);
  // Both rows are read because the update touches two tables: the assignee is in the task's
  // details, the title in its object. Either one keeping its new value would mean that a refused
  // command left half its work.
  EXPECT_EQ(s.text("SELECT assignee FROM task_details WHERE object_id = 'tk-1'"),
            std::optional<std::string>("bob"));
  EXPECT_EQ(s.text("SELECT name FROM objects WHERE id = 'tk-1'"), std::optional<std::string>("Écrire"));
  EXPECT_TRUE(s.queued().empty());
}

TEST(PmCommands, TakingNotificationsConsumesThem) {
  PmSession s;
  auto taken =
      json::from_text<std::vector<PmNotification>>(s.ok("pm_take_notifications", R"({"username":"bob"})"));
  ASSERT_TRUE(taken);
  ASSERT_EQ(taken->size(), 1u);
  EXPECT_EQ((*taken)[0].id, "n-1");
  // A second taking answers an empty list rather than an error, so a page can ask as often as it
  // likes.
  EXPECT_EQ(s.ok("pm_take_notifications", R"({"username":"bob"})"), "[]");
  // The queue is compared after both calls: one deletion from the first, nothing from the second.
  EXPECT_EQ(s.queued(), std::vector<std::string>{"delete_pm_notification:n-1"});
}

// A copy takes its own user's notifications alone: the server keeps
// another's for their target, and they would leave this copy alone.
TEST(PmCommands, TakingAnothersNotificationsIsRefused) {
  // The first case has no notification for carol at all and is refused all the same, so the member
  // is checked whatever there is to take. The second has a real one for alice, which must survive.
  const struct {
    std::string before;  // SQL run on the fixture first
    std::string username;
    // Built with the functions the header declares, so these cases follow a change of wording,
    // unlike the refusals written out in full elsewhere in this file.
    std::string refusal;
  } cases[] = {
      {"", "carol", notifications_of_another_text("carol")},
      {"UPDATE pm_notifications SET target = 'alice'", "alice", notifications_of_another_text("alice")},
      // A copy whose user the server has not linked to a member yet.
      {"UPDATE members SET profile_id = NULL", "bob", notifications_of_no_member_text("bob")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.username + " " + c.before);
    PmSession s;
    if (!c.before.empty()) s.set(c.before);
    const auto answer = s.call("pm_take_notifications", R"({"username":")" + c.username + "\"}");
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, json::to_text(c.refusal));
    // The text SELECT has no filter: n-1 must still be there whoever it is addressed to, as the
    // second case changes its target.
    EXPECT_EQ(s.text("SELECT id FROM pm_notifications"), std::optional<std::string>("n-1"));
    EXPECT_TRUE(s.queued().empty());
  }
  // Without the profile, which says who the copy's user is, nothing is taken.
  PmSession s;
  // Poisoning makes the next lock of the database fail, which stands for a profile that cannot be
  // read. The command must then refuse before it deletes a notification.
  s.fx.app.states.find<AppDb>()->mutex.poison();
  EXPECT_EQ(s.call("pm_take_notifications", R"({"username":"bob"})").body, json::to_text(std::string(kPoisonedLock)));
  EXPECT_EQ(s.text("SELECT id FROM pm_notifications"), std::optional<std::string>("n-1"));
}

TEST(PmCommands, ReReadBodiesAnswerNullAndReportTheRowAsRead) {
  PmSession s;
  EXPECT_EQ(s.ok("pm_archive_milestone", R"({"id":"ms-1"})"), "null");
  // The bound only separates a clock time from the small numbers the fixture uses; it does not pin
  // the moment.
  EXPECT_GT(s.count("SELECT archived_at FROM pm_milestones WHERE id = 'ms-1'"), 1'000'000'000);
  // The stamp is replaced by 3 so that a second archiving that wrote the time again would be
  // visible.
  ASSERT_TRUE(s.conn().execute_batch("UPDATE pm_milestones SET archived_at = 3 WHERE id = 'ms-1';"));
  s.clear_queue();
  s.ok("pm_archive_milestone", R"({"id":"ms-1"})");  // keeps its stamp, still reported
  // Read from the queued payload, because a peer applies that one: the report must carry the row
  // as stored, with its 3, not a stamp taken during the call. The queue was cleared just before,
  // so there is one row to read.
  EXPECT_EQ(s.count("SELECT json_extract(payload, '$.milestone.archived_at') FROM sync_queue"), 3);
  // A test case of an archived workstream comes back.
  ASSERT_TRUE(s.conn().execute_batch(
      "UPDATE pm_test_cases SET archived_at = 4; UPDATE pm_workstreams SET archived_at = 4;"));
  // The workstream stays archived while its test case is restored; the restoration looks at the
  // test case alone and does not bring the workstream back into the condition.
  auto restored = json::from_text<PmTestCase>(s.ok("pm_restore_test_case", R"({"id":"tc-1"})"));
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->archived_at, std::nullopt);
  // Linking the same pair again answers the same link.
  auto a = s.ok("pm_link_bug", R"({"testCaseId":"tc-1","taskId":"tk-3","createdBy":"bob"})");
  auto b = s.ok("pm_link_bug", R"({"testCaseId":"tc-1","taskId":"tk-3"})");
  // Equality of the whole text says more than the same id: the second call names no creator, so
  // the answer still holds the creator stored by the first, and the link is not rewritten.
  EXPECT_EQ(a, b);
}

TEST(PmCommands, CreatedRecordsAreAnsweredAsStored) {
  PmSession s;
  // The name is split at the first bar only: "a|b|c" gives the category "a" and the name "b|c", so
  // a name may itself contain a bar.
  auto workstream = json::from_text<PmWorkstream>(s.ok("pm_create_workstream", R"({"name":"a|b|c"})"));
  ASSERT_TRUE(workstream);
  EXPECT_EQ(workstream->name, "b|c");
  EXPECT_EQ(workstream->category, std::optional<std::string>("a"));
  // Positions 0 to 2 are taken by the fixture, the last by ws-z. Ignoring archived rows would give
  // 2 and make the new one share a place with ws-z if that is restored.
  EXPECT_EQ(workstream->position, 3);  // after the archived one
  auto link = json::from_text<PmWorkstreamLink>(
      s.ok("pm_create_link", R"({"workstreamId":"ws-b","targetId":"o-b"})"));
  ASSERT_TRUE(link);
  // Neither the kind of target nor the spec flag was sent, so both values are defaults: a link to
  // an object that is not a spec.
  EXPECT_EQ(link->target_kind, "object");
  EXPECT_FALSE(link->is_spec);
  auto task = json::from_text<PmTask>(
      s.ok("pm_create_task", R"({"new":{"title":" À trier ","workstream_id":null}})"));
  ASSERT_TRUE(task);
  // The title is stored and answered without its outer spaces. A null workstream reads the same as
  // a missing one and leaves the task to triage.
  EXPECT_EQ(task->title, "À trier");
  EXPECT_EQ(task->workstream_id, std::nullopt);
  EXPECT_EQ(s.queued().back(), "upsert_task_details:" + task->id);
  // The label is reported as the page sent it.
  s.clear_queue();
  s.ok("pm_upsert_task_type", R"({"taskType":{"id":"tt-9","name":"X","color":"#123","position":-1}})");
  // The payload holds the label with the position -1 as sent, and the table below holds the same
  // -1. The number is not clamped, so the page's copy, the stored row and the peers agree.
  EXPECT_EQ(
      s.payload(0),
      R"({"kind":"upsert_pm_task_type","task_type":{"id":"tt-9","name":"X","color":"#123","position":-1}})");
  EXPECT_EQ(s.count("SELECT position FROM pm_task_types WHERE id = 'tt-9'"), -1);
}

// The argument records' decoding: keyed and positional forms, their
// presence rules and the texts of a refusal.
TEST(PmCommands, ArgumentRecords) {
  struct RecordCase {
    std::string command;
    std::string args;
    std::string refusal;  // empty: accepted
  };
  // Builds the dispatcher's wording around a decoder's message. For the key "new" and "missing
  // field `title`" it gives: invalid args `new` for command `pm_create_task`: missing field
  // `title`.
  auto bad = [](const char* key, const char* command, const char* what) {
    return std::string("invalid args `") + key + "` for command `" + command + "`: " + what;
  };
  // A positional record is judged by its length: NewPmTask needs 5 elements, so 4 are refused,
  // with null written out for what is not set. PmTaskUpdate is accepted with 3, as its last four
  // fields have defaults, and refused with 2, though the message names the full 7. Inside a list,
  // the fault of one element is reported under the key of the whole list.
  const std::vector<RecordCase> cases = {
      {"pm_create_task", R"({"new":{"type_id":null}})",
       bad("new", "pm_create_task", "missing field `title`")},
      {"pm_create_task", R"({"new":{"title":null}})",
       bad("new", "pm_create_task", "invalid type: unit value, expected a string")},
      {"pm_create_task", R"({"new":null})",
       bad("new", "pm_create_task", "invalid type: unit value, expected struct NewPmTask")},
      {"pm_create_task", R"({"new":["T",null,null,null]})",
       bad("new", "pm_create_task", "invalid length 4, expected struct NewPmTask with 5 elements")},
      {"pm_create_task", R"({"new":["T",null,null,null,null]})", ""},
      {"pm_update_task", R"({"id":"tk-1","update":["Titre",null,null]})", ""},
      {"pm_update_task", R"({"id":"tk-1","update":["Titre",null]})",
       bad("update", "pm_update_task", "invalid length 2, expected struct PmTaskUpdate with 7 elements")},
      {"pm_update_task", R"({"id":"tk-1","update":5})",
       bad("update", "pm_update_task", "invalid type: integer `5`, expected struct PmTaskUpdate")},
      {"pm_upsert_task_type", R"({"taskType":{"id":"t","name":"n","color":"c"}})",
       bad("taskType", "pm_upsert_task_type", "missing field `position`")},
      {"pm_upsert_task_type", R"({"taskType":{"id":"t","name":"n","color":"c","position":1.5}})",
       bad("taskType", "pm_upsert_task_type", "invalid type: floating point `1.5`, expected i64")},
      {"pm_upsert_task_type", R"({"taskType":["t","n","c"]})",
       bad("taskType", "pm_upsert_task_type",
           "invalid length 3, expected struct PmTaskType with 4 elements")},
      {"pm_upsert_discipline", R"({"discipline":null})",
       bad("discipline", "pm_upsert_discipline", "invalid type: unit value, expected struct PmDiscipline")},
      {"pm_organize_workstreams", R"({"items":{"id":"ws-a"}})",
       bad("items", "pm_organize_workstreams", "invalid type: map, expected a sequence")},
      {"pm_organize_workstreams", R"({"items":["ws-a"]})",
       bad("items", "pm_organize_workstreams",
           "invalid type: string \"ws-a\", expected struct WorkstreamPlacement")},
      {"pm_organize_workstreams", R"({"items":[["ws-a"]]})",
       bad("items", "pm_organize_workstreams",
           "invalid length 1, expected struct WorkstreamPlacement with 2 elements")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args);
    PmSession s;
    auto answer = s.call(c.command, c.args);
    if (c.refusal.empty()) {
      EXPECT_EQ(answer.status, 200) << answer.body;
    } else {
      EXPECT_EQ(answer.status, 400);
      EXPECT_EQ(answer.body, json::to_text(c.refusal));
      // Decoding fails before the command's body can write, so a malformed record must leave the
      // queue empty.
      EXPECT_TRUE(s.queued().empty());
    }
  }
}

TEST(PmCommands, ClearableFieldsOfAnUpdate) {
  PmSession s;
  // A fourth positional element null clears the type; three leave it.
  ASSERT_TRUE(s.conn().execute_batch("UPDATE task_details SET type_id = 'tt-1' WHERE object_id = 'tk-1';"));
  // The three nulls stand for title, disciplines and checklist, where null means "keep". The
  // fields after them are not sent and keep their values as well, hence the type and the deadline
  // checked below.
  auto kept = json::from_text<PmTask>(s.ok("pm_update_task", R"({"id":"tk-1","update":[null,null,null]})"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->type_id, std::optional<std::string>("tt-1"));
  EXPECT_EQ(kept->deadline, std::optional<std::string>("2026-03-01"));
  auto cleared =
      json::from_text<PmTask>(s.ok("pm_update_task", R"({"id":"tk-1","update":[null,null,null,null]})"));
  ASSERT_TRUE(cleared);
  // The only difference from the update above is the fourth null. Sent, it clears the type; not
  // sent, it left "tt-1". This is why the decoder must tell a missing element from a null one.
  EXPECT_EQ(cleared->type_id, std::nullopt);
}

TEST(PmCommands, WithoutAnOpenWorkspaceEveryCommandRefuses) {
  // The plain fixture, not PmSession, since no workspace may be open here. The desktop's database
  // is still registered, so that a command needing it does not fail for that reason instead.
  testing::AppFixture fx;
  auto app_db = open_app_db(fx.dir.path() / "appdata");
  ASSERT_TRUE(app_db) << app_db.error().display();
  fx.app.states.manage(std::make_shared<AppDb>(std::move(*app_db)));
  // One object serves for all the commands: it holds their arguments together, each with a value
  // of the right type, and a command passes over the keys it does not use. A command added with a
  // new required argument needs its key here, so that its answer cannot be about a missing
  // argument.
  const std::string args =
      R"({"id":"x","taskType":["t","n","c",0],"discipline":["t","n","c",0],"new":{"title":"t"},"update":{},)"
      R"("workstreamId":"w","deadline":"d","status":"s","position":1,"name":"n","items":[],"ids":[],)"
      R"("targetId":"t","isSpec":true,"dueDate":"d","title":"t","expected":"e","prerequisites":"p","steps":"s",)"
      R"("observed":"o","severity":"s","disciplines":"d","result":"r","testCaseId":"t","taskId":"t","kind":"k",)"
      R"("target":"t","actor":"a","context":"c","username":"u"})";
  int refused = 0;
  for (const auto& entry : pm_commands()) {
    auto answer = fx.call(std::string(entry.name), args);
    EXPECT_EQ(answer.body, json::to_text(std::string(kNoWorkspaceOpen))) << entry.name;
    ++refused;
  }
  // The number of entries pm_commands returns. It keeps the loop from passing on an empty or
  // shortened list, and it has to be changed together with the list when a command is added or
  // removed.
  EXPECT_EQ(refused, 44);
}

// A title changed from the module is the object's rename: its history holds
// it, by the page's profile, and a restoration to the present keeps it.
TEST(PmCommands, ARenameIsJournalledAndARestorationToNowKeepsIt) {
  PmSession s;
  auto task = json::from_text<PmTask>(s.ok("pm_create_task", R"({"new":{"title":"Premier"}})"));
  ASSERT_TRUE(task);
  s.ok("pm_update_task", R"({"id":")" + task->id + R"(","update":{"title":"Second"},"actor":"alice"})");
  // Names are journalled as JSON texts, so the quotes are part of the stored values: "Premier" is
  // found only with its quotes. The count of 1 also shows that one rename makes one event, under
  // the actor given to the update.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM object_events WHERE object_id = ?1 AND event_kind = 'name' "
                    "AND changed_by = 'alice' AND previous_value = '\"Premier\"' AND next_value = '\"Second\"'",
                    {db::Param(task->id)}),
            1);
  // One millisecond is added so that the point lies after the rename even when both fall in the
  // same millisecond; otherwise the restoration could go back to "Premier".
  const auto now = std::to_string(unix_now_ms() + 1);
  s.ok("restore_object_to_point", R"({"objectId":")" + task->id + R"(","atMs":)" + now + "}");
  // If the rename had changed the object without a journal entry, a restoration that rebuilds the
  // name from its history would bring "Premier" back.
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM objects WHERE id = ?1 AND name = 'Second'", {db::Param(task->id)}), 1);
}

}  // namespace
}  // namespace ombrel::app

namespace ombrel::app {
namespace {

// A page's own edits (its text, its name, its icon) touch no row of the
// project: the refresh they start need not read the project again.
TEST(PmCommands, APageEditLeavesTheProjectRevision) {
  PmSession s;
  // Taken once for the whole loop. The three edits run one after the other on the same session, so
  // the count must hold through all of them, not just through each one alone.
  const auto before = s.ok("pm_state_revision", "{}");
  // The content update is a real encoded document from the shared fixtures, written as JSON,
  // because the command must accept it for the comparison to mean something.
  const std::string update = json::to_text(ombrel::testing::fixture_state("search-a"));
  for (const auto& [command, args] : std::vector<std::pair<std::string, std::string>>{
           {"insert_content_update", R"({"targetId":"o-a","updateBytes":)" + update + "}"},
           {"rename_object", R"({"id":"o-a","name":"Z","changedBy":"p"})"},
           {"update_object", R"({"id":"o-a","update":{"icon":null},"changedBy":null})"},
       }) {
    SCOPED_TRACE(command);
    s.ok(command, args);
    EXPECT_EQ(s.ok("pm_state_revision", "{}"), before);
  }
  // A task's title is read from its object: renaming it is a project write.
  s.ok("rename_object", R"({"id":"tk-1","name":"Autre","changedBy":"p"})");
  // The counterpart of the loop: the same rename_object command moves the count for tk-1 and not
  // for o-a, so what decides is the kind of object and not the command. Without this check, a
  // count that never moved would pass.
  EXPECT_NE(s.ok("pm_state_revision", "{}"), before);
}

}  // namespace
}  // namespace ombrel::app
