// The seeded fault soak on a short fixed set of seeds: an owner and three
// guests on the real server program behind the fault proxy, every kind of
// change, cut replies, 502s, delays, offline spells and server kills, then
// every copy read and compared (app/testing/sync_soak.hpp). A failing seed
// prints its shortest failing list. Run by the CTest entry
// ombrel_sync_soak (which sets OMBREL_SYNC_SOAK); the long run is
// bench/sync_soak. The seeds take the roads that pass on today's code
// (soak::roads_passing_today), then the road "backup" alone;
// OMBREL_SYNC_SOAK_ROADS names others ("all", or names separated by
// commas) to replay a road that fails, once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/testing/sync_soak.hpp"

namespace ombrel::app {
namespace {

namespace soak = testing::soak;

TEST(SyncSoak, FixedSeedsConverge) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  soak::Settings settings;
  if (const char* roads = std::getenv("OMBREL_SYNC_SOAK_ROADS")) {
    auto parsed = soak::parse_roads(roads);
    ASSERT_TRUE(parsed) << parsed.error();
    settings.roads = *parsed;
  }
  const char* steps = std::getenv("OMBREL_SYNC_SOAK_STEPS");
  // The same seeds again with the server put back from its backups, a road
  // of its own (beside every other road it is not yet known to pass),
  // unless the roads are named.
  soak::Settings backup = settings;
  backup.roads = {"backup"};
  std::vector<const soak::Settings*> runs{&settings};
  if (!std::getenv("OMBREL_SYNC_SOAK_ROADS")) runs.push_back(&backup);
  // 11 and 23 found the text typed in the room of a trashed page (lost at
  // its restore, or left live beside its trash entry); 2, 12 and 14 a journal
  // whose events cursor had passed what a purge erased; 37, put back, a page
  // made again from the server's trash older than the journal it kept. The
  // bench runs any seed.
  for (const soak::Settings* run : runs)
    for (const std::uint64_t seed : {2u, 11u, 12u, 14u, 23u, 37u}) {
      SCOPED_TRACE(seed);
      const auto ops = soak::generate(seed, steps ? std::atoi(steps) : 120, *run);
      const auto outcome = soak::run(ops, *run);
      if (!outcome.failed()) continue;
      ASSERT_FALSE(outcome.first_check() == "mise en place") << outcome.failures.front();
      const auto shortest = soak::shrink(ops, outcome.first_check(), *run, std::chrono::seconds(40));
      ADD_FAILURE() << soak::failure_report(seed, outcome, shortest, *run);
    }
}

// The server stamps the live page as edited when it flushes its room, some
// seconds after the text came: the calm the comparison waits for lasts past
// that moment, so that nothing the server writes afterwards tells the
// copies apart.
TEST(SyncSoak, TheCalmLastsPastTheServersFlushOfAPagesText) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  soak::Settings settings;
  settings.roads = {};
  soak::World world(settings);
  ASSERT_EQ(world.set_up(), std::nullopt);
  // A later second than the page's making, so that the flush's stamp shows.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  world.play(soak::Op{.kind = soak::Kind::LiveEdit, .member = 0, .object = soak::kLivePage, .other = 1, .number = 7});
  const auto outcome = world.finish();
  ASSERT_FALSE(outcome.failed()) << outcome.failures.front();
  std::this_thread::sleep_for(std::chrono::seconds(7));
  EXPECT_EQ(world.differences_now(), std::vector<std::string>{});
}

// A kind of step of a wider road, by its name in the lists.
soak::Kind kind(std::string_view name) {
  const auto& kinds = soak::World::kinds();
  const auto found = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return name == k.name; });
  return static_cast<soak::Kind>(found - kinds.begin());
}

// A round of `member`, without a fault.
soak::Op round_of(int member) { return soak::Op{.kind = soak::Kind::Round, .member = member}; }

// `ops` played on a world of `roads`: once everyone settled, every copy
// agrees, and no command was refused.
void expect_converged_without_refusals(const std::set<std::string>& roads, const std::vector<soak::Op>& ops) {
  soak::Settings settings;
  settings.roads = roads;
  soak::World world(settings);
  ASSERT_EQ(world.set_up(), std::nullopt);
  for (const auto& op : ops) world.play(op);
  const auto outcome = world.finish();
  EXPECT_FALSE(outcome.failed()) << outcome.failures.front();
  EXPECT_EQ(outcome.figures.refused_commands, 0);
}

// A member deletes a Type, then puts their copy back from a backup of
// before the deletion, and the server is put back from one that holds the
// Type: no copy knows of the deletion any more, so none sends it again and
// the Type comes back to every copy. The comparison leaves such a deletion
// out rather than count it lost.
TEST(SyncSoak, ADeletionItsDeletersCopyForgotIsNotCountedLost) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  soak::Settings settings;
  settings.roads = {"deletions", "backup", "copy-backup"};
  soak::World world(settings);
  ASSERT_EQ(world.set_up(), std::nullopt);
  const soak::Op round{.kind = soak::Kind::Round, .member = 2};
  for (const soak::Op& op : {
           soak::Op{.kind = kind("création de type"), .member = 2, .object = 0},
           round,
           soak::Op{.kind = kind("sauvegarde"), .member = 2},
           soak::Op{.kind = kind("sauvegarde de la copie"), .member = 2},
           soak::Op{.kind = kind("suppression de type"), .member = 2, .object = 0},
           round,
           soak::Op{.kind = kind("remise de la copie"), .member = 2},
           round,
           soak::Op{.kind = kind("remise de la sauvegarde"), .member = 2},
       })
    world.play(op);
  const auto outcome = world.finish();
  EXPECT_FALSE(outcome.failed()) << outcome.failures.front();
}

// Anne deletes a Type Carol made after the server's backup; the server is
// put back to that backup, and Anne's copy to one of before the Type, in
// either order: Carol makes it again, as she made it, and no file holds the
// deletion (put back second, the server loses the deletion it listed while
// Anne's copy had already forgotten it).
TEST(SyncSoak, ADeletionTheServersPutBackAndItsDeletersCopyBothLostIsNotCountedLost) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  auto round = [](int member) { return soak::Op{.kind = soak::Kind::Round, .member = member}; };
  const soak::Op server_put_back{.kind = kind("remise de la sauvegarde"), .member = 0};
  const soak::Op copy_put_back{.kind = kind("remise de la copie"), .member = 0};
  for (const bool server_first : {true, false}) {
    SCOPED_TRACE(server_first ? "server put back first" : "copy put back first");
    soak::Settings settings;
    settings.roads = {"deletions", "backup", "copy-backup"};
    soak::World world(settings);
    ASSERT_EQ(world.set_up(), std::nullopt);
    for (const soak::Op& op : {
             soak::Op{.kind = kind("sauvegarde"), .member = 0},
             soak::Op{.kind = kind("sauvegarde de la copie"), .member = 0},
             soak::Op{.kind = kind("création de type"), .member = 2, .object = 0},
             round(2),
             round(0),
             soak::Op{.kind = kind("suppression de type"), .member = 0, .object = 0},
             round(0),
             server_first ? server_put_back : copy_put_back,
             server_first ? copy_put_back : server_put_back,
             round(2),
             round(0),
         })
      world.play(op);
    const auto outcome = world.finish();
    EXPECT_FALSE(outcome.failed()) << outcome.failures.front();
  }
}

// Guest 1 writes a note, backs his copy up, takes the object back to before
// the note (the server takes it), writes another note and, before sending
// it, puts his copy back: the backup's note is older than the return to the
// point, which stands, and the note he had not sent is in no file. No note,
// then, on every copy; neither the backup's nor the lost one is counted lost.
TEST(SyncSoak, ACopyPutBackToABackupOfBeforeAReturnToAPointIsNotHeldToTheBackupsValue) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  const soak::Op round{.kind = soak::Kind::Round, .member = 1};
  soak::Settings settings;
  settings.roads = {"fields", "point-restore", "copy-backup"};
  soak::World world(settings);
  ASSERT_EQ(world.set_up(), std::nullopt);
  for (const soak::Op& op : {
           soak::Op{.kind = kind("création"), .member = 1, .object = 0, .number = 1},
           round,
           soak::Op{.kind = kind("valeur"), .member = 1, .object = 0, .number = 3221},
           round,
           soak::Op{.kind = kind("sauvegarde de la copie"), .member = 1},
           // Just before the object's last change: the note's.
           soak::Op{.kind = kind("retour à un point"), .member = 1, .object = 0, .number = 1},
           round,
           soak::Op{.kind = kind("valeur"), .member = 1, .object = 0, .number = 6714},
           soak::Op{.kind = kind("remise de la copie"), .member = 1},
           round,
           soak::Op{.kind = soak::Kind::Round, .member = 0},
       })
    world.play(op);
  const auto outcome = world.finish();
  EXPECT_FALSE(outcome.failed()) << outcome.failures.front();
}

// Guest 1 deletes Anne's task and sends the deletion, then puts his copy
// back from a backup of before it, and the server is put back to one that
// holds the task. Pulled by no other copy, the deletion is in no file: the
// task comes back to every copy, and the comparison leaves it out. Pulled
// by guest 2 first, it is in his copy: he sends it again, and it holds.
TEST(SyncSoak, ATaskDeletionInNoFileIsNotCountedLost) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  auto round = [](int member) { return soak::Op{.kind = soak::Kind::Round, .member = member}; };
  for (const bool pulled_by_another : {false, true}) {
    SCOPED_TRACE(pulled_by_another ? "pulled by guest 2" : "pulled by nobody");
    soak::Settings settings;
    settings.roads = {"task-delete", "backup", "copy-backup"};
    soak::World world(settings);
    ASSERT_EQ(world.set_up(), std::nullopt);
    std::vector<soak::Op> ops = {
        soak::Op{.kind = kind("tâche"), .member = 0, .object = 0},
        round(0),
        round(1),
        round(2),
        soak::Op{.kind = kind("sauvegarde"), .member = 0},
        soak::Op{.kind = kind("sauvegarde de la copie"), .member = 1},
        soak::Op{.kind = kind("suppression de tâche"), .member = 1, .object = 0},
        round(1),
        soak::Op{.kind = kind("remise de la copie"), .member = 1},
        soak::Op{.kind = kind("remise de la sauvegarde"), .member = 0},
    };
    if (pulled_by_another) ops.insert(ops.begin() + 8, round(2));
    for (const auto& op : ops) world.play(op);
    const auto outcome = world.finish();
    EXPECT_FALSE(outcome.failed()) << outcome.failures.front();
    EXPECT_EQ(outcome.figures.faults.count("suppression de tâche dans aucun fichier"), pulled_by_another ? 0u : 1u);
  }
}

// Bob makes a page after the server's backup, Anne moves it to the trash,
// the others pull her row light (its name alone); then Anne puts her copy
// back from a backup of before the move (of before the page, or of after
// it), and the server is put back too: the page and its trash row were
// whole in no other file, and the copies' own journal lines of it wait for
// a page that never comes back.
TEST(SyncSoak, APageTrashedWholeInTheServerAloneIsNotCountedLost) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  auto round = [](int member) { return soak::Op{.kind = soak::Kind::Round, .member = member}; };
  const soak::Op copy_backup{.kind = kind("sauvegarde de la copie"), .member = 0};
  for (const bool backup_before_the_page : {true, false}) {
    SCOPED_TRACE(backup_before_the_page ? "copy backed up before the page" : "copy backed up after the page");
    soak::Settings settings;
    settings.roads = {"backup", "copy-backup"};
    soak::World world(settings);
    ASSERT_EQ(world.set_up(), std::nullopt);
    std::vector<soak::Op> ops = {
        soak::Op{.kind = kind("sauvegarde"), .member = 0},
        soak::Op{.kind = soak::Kind::Create, .member = 1, .object = 0},
        round(1),
        round(0),
        soak::Op{.kind = soak::Kind::Trash, .member = 0, .object = 0},
        round(0),
        round(1),
        round(2),
        round(3),
        soak::Op{.kind = kind("remise de la copie"), .member = 0},
        round(0),
        soak::Op{.kind = kind("remise de la sauvegarde"), .member = 0},
    };
    ops.insert(backup_before_the_page ? ops.begin() : ops.begin() + 4, copy_backup);
    for (const auto& op : ops) world.play(op);
    const auto outcome = world.finish();
    EXPECT_FALSE(outcome.failed()) << outcome.failures.front();
  }
}

// What a copy put back from its backup forgets of a field a member wrote
// since: none of it stands where no other file holds it, and what another
// file holds of it stands. Anne's name taken by the server, which is put
// back to before it before she sends it again, is in no file once her copy
// is put back too. Guest 2's first name, pulled by guest 3, comes back from
// guest 3 after the server's put-back, though guest 2's copy forgot it with
// the second name it had not sent. Anne's write, sent and pulled by guest 2
// alone, is in guest 2's copy alone once Anne's copy and the server are put
// back to before it, and in no file once guest 2's copy goes back to before
// its pull: a field's value and a tag's link alike, each counted forgotten
// there. Guest 1's deadline of Anne's task, sent to a server put back to
// before the task, is acknowledged yet set aside there; guest 1's round
// pulls nothing (a portal's page), which would have found the put-back and
// sent the task again, and its copy goes back to before the deadline: it is
// in no file.
TEST(SyncSoak, AFieldsWritesACopyForgotCountAsTheOtherFilesHoldThem) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  auto round = [](int member) { return soak::Op{.kind = soak::Kind::Round, .member = member}; };
  auto rename = [](int member, int number) {
    return soak::Op{.kind = soak::Kind::Rename, .member = member, .object = 0, .number = number};
  };
  const soak::Op made{.kind = soak::Kind::Create, .member = 1, .object = 0};
  const auto in_the_puller_alone = [&](const soak::Op& write) {
    return std::vector<soak::Op>{made,
                                 round(1),
                                 round(0),
                                 round(2),
                                 soak::Op{.kind = kind("sauvegarde"), .member = 0},
                                 soak::Op{.kind = kind("sauvegarde de la copie"), .member = 0},
                                 soak::Op{.kind = kind("sauvegarde de la copie"), .member = 2},
                                 write,
                                 round(0),
                                 round(2),
                                 soak::Op{.kind = kind("remise de la copie"), .member = 0},
                                 soak::Op{.kind = kind("remise de la sauvegarde"), .member = 0},
                                 soak::Op{.kind = kind("remise de la copie"), .member = 2}};
  };
  const struct {
    const char* name;
    std::vector<soak::Op> ops;
    const char* forgotten = nullptr;  // the figure it is counted under
  } cases[] = {
      {"sent, then lost by the server's put-back",
       {made, round(1), round(0), soak::Op{.kind = kind("sauvegarde"), .member = 0},
        soak::Op{.kind = kind("sauvegarde de la copie"), .member = 0}, rename(0, 1), round(0),
        soak::Op{.kind = kind("remise de la sauvegarde"), .member = 0},
        soak::Op{.kind = kind("remise de la copie"), .member = 0}}},
      {"sent, pulled, then written again unsent",
       {made, round(1), round(0), round(2), round(3), rename(0, 1), round(0),
        soak::Op{.kind = kind("sauvegarde de la copie"), .member = 2},
        soak::Op{.kind = kind("sauvegarde"), .member = 0}, rename(2, 2), round(2), round(3),
        soak::Op{.kind = kind("remise de la sauvegarde"), .member = 0}, rename(2, 3),
        soak::Op{.kind = kind("remise de la copie"), .member = 2}, round(3)}},
      {"sent, pulled, then in the puller's copy alone, put back", in_the_puller_alone(rename(0, 1)),
       "champ des seules copies remises"},
      {"a tag put on, pulled, then in the puller's copy alone, put back",
       in_the_puller_alone(soak::Op{.kind = soak::Kind::Tags, .member = 0, .object = 0, .number = 1}),
       "étiquette des seules copies remises"},
      {"a task's deadline acknowledged by a server put back to before the task, then its copy put back",
       {soak::Op{.kind = kind("sauvegarde"), .member = 0},
        soak::Op{.kind = kind("sauvegarde de la copie"), .member = 1},
        soak::Op{.kind = kind("tâche"), .member = 0, .object = 0}, round(0), round(1),
        soak::Op{.kind = kind("remise de la sauvegarde"), .member = 0},
        soak::Op{.kind = kind("échéance"), .member = 1, .object = 0, .number = 1},
        soak::Op{.kind = soak::Kind::Round, .member = 1, .net = soak::Net::Portal, .route = soak::Route::Pull},
        soak::Op{.kind = kind("remise de la copie"), .member = 1}},
       "champ accusé de la seule copie remise"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    soak::Settings settings;
    settings.roads = {"fields", "backup", "copy-backup"};
    soak::World world(settings);
    ASSERT_EQ(world.set_up(), std::nullopt);
    for (const auto& op : c.ops) world.play(op);
    const auto outcome = world.finish();
    EXPECT_FALSE(outcome.failed()) << outcome.failures.front();
    if (c.forgotten) {
      EXPECT_EQ(outcome.figures.faults.count(c.forgotten), 1u);
    }
  }
}

// Anne deletes a workstream her copy holds empty while guest 1 makes a
// test case in it, links a bug to the case and sends them after her
// deletion: the deletion holds, the case goes with its workstream on every
// copy, and it is not counted lost. Guest 2 archives then deletes a
// milestone that guest 3 gives a task meanwhile: every copy agrees.
TEST(SyncSoak, ProjectRowsRemovedWhileOthersWriteToThemConverge) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  expect_converged_without_refusals(
      {"workstreams", "milestones", "test-cases", "pm-removals"},
      {
          soak::Op{.kind = soak::Kind::TaskCreate, .member = 1, .object = 0},
          soak::Op{.kind = kind("chantier"), .member = 0, .object = 0},
          soak::Op{.kind = kind("jalon"), .member = 2, .object = 0},
          round_of(0), round_of(1), round_of(2), round_of(3),
          soak::Op{.kind = kind("cas de test"), .member = 1, .object = 0, .other = 0},
          soak::Op{.kind = kind("bogue d'un cas"), .member = 1, .object = 0, .other = 0, .number = 1},
          soak::Op{.kind = kind("suppression de chantier"), .member = 0, .object = 0},
          soak::Op{.kind = kind("tâche vers jalon"), .member = 3, .object = 0, .other = 0},
          soak::Op{.kind = kind("archivage de jalon"), .member = 2, .object = 0, .number = 1},
          soak::Op{.kind = kind("suppression de jalon"), .member = 2, .object = 0},
          round_of(0), round_of(2), round_of(1), round_of(3),
      });
}

// A note cleared by one member while another writes it, sent in either
// order: every copy ends with one of the two, the clearing counted as a
// value written like any other.
TEST(SyncSoak, ANoteClearedWhileAnotherWritesItConverges) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  const soak::Op clear{.kind = kind("effacement de note"), .member = 2, .object = 0};
  const soak::Op write{.kind = soak::Kind::Value, .member = 3, .object = 0, .number = 8};
  for (const bool cleared_first : {true, false}) {
    SCOPED_TRACE(cleared_first ? "the clearing sent first" : "the note sent first");
    expect_converged_without_refusals(
        {"fields", "clear-values"},
        {
            soak::Op{.kind = soak::Kind::Create, .member = 1, .object = 0},
            soak::Op{.kind = soak::Kind::Value, .member = 1, .object = 0, .number = 5},
            round_of(1), round_of(2), round_of(3),
            cleared_first ? clear : write,
            cleared_first ? write : clear,
            round_of(cleared_first ? 2 : 3),
            round_of(cleared_first ? 3 : 2),
            round_of(0),
        });
  }
}

// Guest 2, raised to administrator, changes a workspace setting, purges a
// page from the trash and empties it; Anne lowers him back to editor before
// his copy sends what he did (or after): the server takes the setting from
// an administrator alone, and every copy ends as the server holds it.
TEST(SyncSoak, ChangesOfAnAdministratorLoweredBeforeTheyAreSentConverge) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  const soak::Op toggle{.kind = kind("rôle d'administrateur"), .member = 0};
  for (const bool lowered_first : {true, false}) {
    SCOPED_TRACE(lowered_first ? "lowered before his round" : "lowered after his round");
    std::vector<soak::Op> ops = {
        soak::Op{.kind = soak::Kind::Create, .member = 1, .object = 0},
        soak::Op{.kind = soak::Kind::Create, .member = 1, .object = 1},
        round_of(1), toggle, round_of(2), round_of(0),
        soak::Op{.kind = kind("réglage"), .member = 2, .number = 1},
        soak::Op{.kind = soak::Kind::Trash, .member = 2, .object = 0},
        soak::Op{.kind = soak::Kind::Trash, .member = 2, .object = 1},
        soak::Op{.kind = soak::Kind::Purge, .member = 2, .object = 0},
        soak::Op{.kind = kind("vider la corbeille"), .member = 2},
        round_of(2), round_of(0), round_of(1), round_of(3),
    };
    ops.insert(lowered_first ? ops.begin() + 11 : ops.begin() + 12, toggle);
    expect_converged_without_refusals({"admin", "empty-trash"}, ops);
  }
}

// `ops` played on a world of `roads`, once everyone settled.
soak::Outcome played_on(const std::set<std::string>& roads, const std::vector<soak::Op>& ops) {
  soak::Settings settings;
  settings.roads = roads;
  soak::World world(settings);
  if (auto failed = world.set_up()) {
    soak::Outcome outcome;
    outcome.failures.push_back("mise en place : " + *failed);
    return outcome;
  }
  for (const auto& op : ops) world.play(op);
  return world.finish();
}

// The same, converged without refusals, the fault `figure` counted once.
void expect_converged_counting(const std::set<std::string>& roads, const std::vector<soak::Op>& ops,
                               const char* figure) {
  const auto outcome = played_on(roads, ops);
  EXPECT_FALSE(outcome.failed()) << outcome.failures.front();
  EXPECT_EQ(outcome.figures.faults.count(figure), 1u);
  EXPECT_EQ(outcome.figures.refused_commands, 0);
}

// Road "version-restore": Anne names a version of the live page, both
// type on; guest 1 restores it. A version of the page as it stood is made
// first, the text typed since the version goes, the version's stays once,
// the page takes the version's title, and every copy agrees.
TEST(SyncSoak, AVersionRestoredBringsBackItsTextAndName) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  expect_converged_counting(
      {"version-restore", "fields"},
      {
          soak::Op{.kind = soak::Kind::LiveEdit, .member = 0, .object = soak::kLivePage, .other = 1, .number = 1},
          round_of(0),
          soak::Op{.kind = kind("version à restaurer"), .member = 0, .object = 0, .number = 2},
          soak::Op{.kind = soak::Kind::Rename, .member = 0, .object = soak::kLivePage, .number = 3},
          soak::Op{.kind = soak::Kind::LiveEdit, .member = 2, .object = soak::kLivePage, .other = 3, .number = 4},
          round_of(0), round_of(1),
          soak::Op{.kind = kind("retour à une version"), .member = 1, .object = 0, .number = 5},
          round_of(1), round_of(2), round_of(3), round_of(0),
      },
      "version restaurée");
}

// Road "definitions": guest 1 gives an object a definition of its own,
// guest 2 promotes it to the object's Type, guest 3 reorders the Type's
// definitions: every copy agrees, and no command is refused.
TEST(SyncSoak, DefinitionsPromotedAndReorderedConverge) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  expect_converged_without_refusals(
      {"definitions"},
      {
          soak::Op{.kind = soak::Kind::Create, .member = 0, .object = 0, .number = 1},
          round_of(0), round_of(1),
          soak::Op{.kind = kind("définition d'un objet"), .member = 1, .object = 0, .other = 0},
          round_of(1), round_of(2),
          soak::Op{.kind = kind("promotion de définition"), .member = 2, .object = 0},
          round_of(2), round_of(3),
          soak::Op{.kind = kind("ordre des définitions"), .member = 3, .number = 1},
          round_of(3), round_of(0), round_of(1), round_of(2),
      });
}

// Beside the road "deletions": Anne deletes a definition of the Type; guest
// 1, who has not pulled the deletion yet, reorders the Type's definitions,
// which moves that one. His move is a change of the row made after the
// deletion, which gives way to it as to any such change: the definition
// is back on every copy, and not counted as a deletion lost.
TEST(SyncSoak, ADefinitionMovedAfterItsDeletionElsewhereComesBack) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  expect_converged_without_refusals(
      {"definitions", "types", "deletions"},
      {
          soak::Op{.kind = kind("définition"), .member = 0, .object = 0},
          soak::Op{.kind = kind("définition"), .member = 0, .object = 1},
          round_of(0), round_of(1),
          soak::Op{.kind = kind("suppression de définition"), .member = 0, .object = 0},
          round_of(0),
          // d-note, d-soak-0, d-soak-1 turned by two: d-soak-0 moves last.
          soak::Op{.kind = kind("ordre des définitions"), .member = 1, .number = 1},
          round_of(1), round_of(0), round_of(2), round_of(3),
      });
}

// Road "type-change": guest 1 moves an object to a new Type, Anne deletes
// that Type (its object to the trash) and undoes the deletion: the Type,
// its object and the object's Type are back on every copy.
TEST(SyncSoak, AnObjectsTypeChangedAndATypesDeletionUndoneConverge) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  expect_converged_counting(
      {"type-change", "deletions"},
      {
          soak::Op{.kind = soak::Kind::Create, .member = 0, .object = 0, .number = 1},
          soak::Op{.kind = kind("type à changer"), .member = 0, .object = 0},
          round_of(0), round_of(1),
          soak::Op{.kind = kind("changement de type d'un objet"), .member = 1, .object = 0, .other = 0, .number = 2},
          round_of(1), round_of(0),
          soak::Op{.kind = kind("suppression de type à annuler"), .member = 0, .object = 0},
          round_of(0), round_of(2),
          soak::Op{.kind = kind("annulation de suppression de type"), .member = 3, .object = 0},
          round_of(0), round_of(1), round_of(2), round_of(3),
      },
      "suppression de type annulée");
}

// Road "asset-delete": guest 1 deletes the row of a file he sent, guest 2
// one he had not sent yet, and Anne one she never held: the server keeps
// the first, which comes back to guest 1 when asked, and every copy agrees.
TEST(SyncSoak, AFilesRowDeletedComesBackFromTheServer) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  expect_converged_without_refusals(
      {"asset-delete"},
      {
          soak::Op{.kind = kind("fichier à supprimer"), .member = 1, .object = 0, .number = 1},
          round_of(1),
          soak::Op{.kind = kind("suppression de fichier"), .member = 1, .object = 0},
          soak::Op{.kind = kind("fichier à supprimer"), .member = 2, .object = 1, .number = 2},
          soak::Op{.kind = kind("suppression de fichier"), .member = 2, .object = 1},
          soak::Op{.kind = kind("suppression de fichier"), .member = 0, .object = 0},
          round_of(2), round_of(1), round_of(0),
      });
}

// Road "asset-delete" beside "backup": guest 1 sends a file and deletes
// its row; the server is then put back to a backup of before the file
// (before his deletion, his copy not yet told, or after it). No file holds
// the file any more: no program can send it again, and it is counted gone
// rather than lost. From a backup that holds it, it comes back to him.
TEST(SyncSoak, ADeletedFilesRowTheServersPutBackLostIsInNoFile) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  struct Case {
    const char* name;
    bool backup_holds_the_file;
    bool put_back_first;
  };
  const soak::Op backup{.kind = kind("sauvegarde"), .member = 0};
  const soak::Op put_back{.kind = kind("remise de la sauvegarde"), .member = 0};
  const soak::Op deletion{.kind = kind("suppression de fichier"), .member = 1, .object = 0};
  const soak::Op none{.kind = soak::Kind::Online, .member = 1};  // a step that changes nothing
  for (const Case& c : {Case{"put back after the deletion", false, false},
                        Case{"put back before the deletion", false, true},
                        Case{"backup that holds the file", true, false}}) {
    SCOPED_TRACE(c.name);
    const auto outcome = played_on(
        {"asset-delete", "backup"},
        {
            c.backup_holds_the_file ? none : backup,
            soak::Op{.kind = kind("fichier à supprimer"), .member = 1, .object = 0, .number = 1},
            round_of(1),
            c.backup_holds_the_file ? backup : none,
            c.put_back_first ? put_back : deletion,
            c.put_back_first ? deletion : put_back,
            round_of(1), round_of(0), round_of(2), round_of(3),
        });
    EXPECT_FALSE(outcome.failed()) << outcome.failures.front();
    EXPECT_EQ(outcome.figures.faults.count("fichier supprimé dans aucun fichier"), c.backup_holds_the_file ? 0u : 1u);
  }
}

// Road "members": Anne adds two members to the list, lowers one, removes
// the other; guest 2's removal is refused in French below an administrator.
TEST(SyncSoak, MembersAddedLoweredAndRemovedConverge) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  const auto outcome = played_on({"members"}, {
      soak::Op{.kind = kind("ajout de membre"), .member = 0, .object = 0, .number = 1},
      soak::Op{.kind = kind("ajout de membre"), .member = 0, .object = 1, .number = 2},
      round_of(0), round_of(2),
      soak::Op{.kind = kind("retrait de membre"), .member = 2, .object = 1, .number = 4},
      soak::Op{.kind = kind("rôle de membre"), .member = 0, .object = 0, .number = 1},
      soak::Op{.kind = kind("retrait de membre"), .member = 0, .object = 1, .number = 1},
      round_of(2), round_of(0), round_of(1), round_of(3),
  });
  EXPECT_FALSE(outcome.failed()) << outcome.failures.front();
  EXPECT_EQ(outcome.figures.refusals.size(), 1u);
  EXPECT_EQ(outcome.figures.refused_commands, 1);
}

// Road "members" beside "backup": a member Anne adds after the server's
// backup is gone once the server is put back. The members' list is the
// server's own, which no copy sends again (each registers its own user
// again): the comparison counts him gone rather than lost.
TEST(SyncSoak, AMemberAddedAfterTheServersBackupGoesWithItsPutBack) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  expect_converged_counting(
      {"members", "backup"},
      {
          soak::Op{.kind = kind("sauvegarde"), .member = 0},
          soak::Op{.kind = kind("ajout de membre"), .member = 0, .object = 0, .number = 1},
          round_of(0), round_of(1),
          soak::Op{.kind = kind("remise de la sauvegarde"), .member = 0},
          round_of(0), round_of(1), round_of(2), round_of(3),
      },
      "membre du seul serveur remis");
}

// Road "access": guest 1's access is revoked; his rounds are refused, in
// French (but for one whose reply the proxy cuts), and his copy takes
// nothing Anne makes meanwhile; what he makes, renames or tags then goes
// nowhere and is owed to no one. He joins again (by the step, or at the
// end) and catches up with the others.
TEST(SyncSoak, ARevokedMemberHoldsNothingMoreAndCatchesUpOnceBack) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  for (const bool back_by_a_step : {true, false}) {
    SCOPED_TRACE(back_by_a_step ? "back by a step" : "back at the end");
    std::vector<soak::Op> ops = {
        soak::Op{.kind = soak::Kind::Create, .member = 1, .object = 0},
        soak::Op{.kind = kind("révocation d'accès"), .member = 0},
        soak::Op{.kind = soak::Kind::Create, .member = 1, .object = 1},
        soak::Op{.kind = soak::Kind::Rename, .member = 1, .object = 0, .number = 7},
        soak::Op{.kind = soak::Kind::Tags, .member = 1, .object = 0, .number = 1},
        soak::Op{.kind = soak::Kind::Create, .member = 0, .object = 2},
        round_of(0), round_of(1),
        // Its reply cut, this one never learns of the revocation.
        soak::Op{.kind = soak::Kind::Round, .member = 1, .net = soak::Net::Cut, .route = soak::Route::Push},
        // The revocation outlives a crash of the server.
        soak::Op{.kind = soak::Kind::Kill, .member = 0},
        round_of(1),
    };
    if (back_by_a_step) ops.push_back(soak::Op{.kind = kind("retour du membre"), .member = 1});
    ops.push_back(round_of(1));
    const auto outcome = played_on({"access", "fields"}, ops);
    EXPECT_FALSE(outcome.failed()) << outcome.failures.front();
    EXPECT_EQ(outcome.figures.faults.count("accès révoqué"), 1u);
    EXPECT_EQ(outcome.figures.faults.count("membre revenu"), 1u);
  }
}

// Road "board-edits": four members make shapes, notes and a connector on
// one board, move, resize and restyle them, write a note's text whole and
// delete an element another member moves meanwhile, each through their
// window's cache and the board's room: every copy holds the board as the
// server does, and nothing written is lost.
TEST(SyncSoak, BoardElementsEditedByFourMembersConverge) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  const auto edit = [](int member, int number, int other = 0) {
    return soak::Op{.kind = kind("élément de tableau"), .member = member, .other = other, .number = number};
  };
  expect_converged_without_refusals(
      {"board-edits"},
      {
          edit(1, 0), edit(2, 11), edit(3, 20),
          round_of(1), round_of(2), round_of(3), round_of(0),
          edit(0, 35, 1), edit(3, 33, 0), edit(2, 27, 2), edit(1, 39, 1), edit(1, 31, 0),
          edit(0, 48, 2), edit(3, 44, 2),
          round_of(0), round_of(3), round_of(2), round_of(1),
      });
}

// Roads "access" and "board-edits": a member edits the board while his
// access is revoked (those edits stay in the copy he sets aside), then again
// from the copy he joins back with, through a window of its own: what he
// wrote since is on the server, what stayed in the set-aside copy is owed
// by no one.
TEST(SyncSoak, BoardEditsOfAMemberRevokedThenBackConverge) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  const auto edit = [](int member, int number, int other = 0) {
    return soak::Op{.kind = kind("élément de tableau"), .member = member, .other = other, .number = number};
  };
  const auto outcome = played_on(
      {"access", "board-edits"},
      {
          edit(1, 0), edit(0, 11),
          round_of(1), round_of(0),
          soak::Op{.kind = kind("révocation d'accès"), .member = 0},
          edit(1, 20), edit(1, 35, 1),
          round_of(1),
          soak::Op{.kind = kind("retour du membre"), .member = 1},
          edit(1, 30), edit(1, 44, 2),
          round_of(1), round_of(0), round_of(1),
      });
  EXPECT_FALSE(outcome.failed()) << outcome.failures.front();
  EXPECT_EQ(outcome.figures.faults.count("membre revenu"), 1u);
}

// Road "task-fields": a task made with its description, another's written
// by two members (one of them whole), placed, triaged, given a type and
// disciplines while the type is deleted: every copy agrees.
TEST(SyncSoak, ATasksDescriptionPlaceTriageTypeAndDisciplinesConverge) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  expect_converged_without_refusals(
      {"task-fields"},
      {
          soak::Op{.kind = soak::Kind::TaskCreate, .member = 1, .object = 0},
          soak::Op{.kind = kind("type de tâche"), .member = 0, .object = 0},
          soak::Op{.kind = kind("discipline"), .member = 2, .object = 0},
          soak::Op{.kind = kind("chantier de tri"), .member = 1, .object = 0},
          soak::Op{.kind = kind("tâche décrite"), .member = 3, .object = 0, .number = 5},
          round_of(1), round_of(0), round_of(2), round_of(3),
          soak::Op{.kind = kind("description de tâche"), .member = 2, .object = 0, .number = 9},
          soak::Op{.kind = kind("description d'une tâche décrite"), .member = 1, .object = 0, .number = 8},
          soak::Op{.kind = kind("place de tâche"), .member = 0, .object = 0, .number = 3},
          soak::Op{.kind = kind("tri de tâche"), .member = 1, .object = 0, .other = 0, .number = 1},
          soak::Op{.kind = kind("type et disciplines de tâche"), .member = 2, .object = 0, .other = 0, .number = 3},
          soak::Op{.kind = kind("type et disciplines de tâche"), .member = 3, .object = 0, .other = 0, .number = 6},
          soak::Op{.kind = kind("modification de type de tâche"), .member = 0, .object = 0, .number = 4},
          round_of(2), round_of(3), round_of(0), round_of(1),
      });
}

// A task Anne triaged into a workstream, which guest 2 archives with its
// tasks; guest 3 restores the task: out of its archived workstream it goes
// back to triage, its deadline cleared, which counts as a value written.
TEST(SyncSoak, ATaskRestoredOutOfItsArchivedWorkstreamHasItsDeadlineClearedAsAWrite) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  expect_converged_without_refusals(
      {"fields", "task-fields", "workstreams", "task-delete"},
      {
          soak::Op{.kind = soak::Kind::TaskCreate, .member = 1, .object = 0},
          soak::Op{.kind = kind("chantier de tri"), .member = 1, .object = 0},
          round_of(1), round_of(0), round_of(2), round_of(3),
          soak::Op{.kind = kind("tri de tâche"), .member = 0, .object = 0, .other = 0, .number = 1},
          round_of(0), round_of(2),
          soak::Op{.kind = kind("modification de chantier"), .member = 2, .object = 0, .number = 2},
          round_of(2), round_of(3),
          soak::Op{.kind = kind("archivage de tâche"), .member = 3, .object = 0, .number = 0},
          round_of(3), round_of(0), round_of(1), round_of(2),
      });
}

// Road "milestone-scope": Anne cuts a milestone's scope while guest 2 puts
// a task in it that his copy has not sent yet: every copy agrees.
TEST(SyncSoak, AMilestonesScopeCutWhileAnotherPutsATaskInItConverges) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  expect_converged_without_refusals(
      {"milestone-scope"},
      {
          soak::Op{.kind = soak::Kind::TaskCreate, .member = 1, .object = 0},
          soak::Op{.kind = soak::Kind::TaskCreate, .member = 2, .object = 1},
          soak::Op{.kind = kind("jalon à couper"), .member = 0, .object = 0},
          round_of(1), round_of(2), round_of(0), round_of(1), round_of(2),
          soak::Op{.kind = kind("tâche dans la portée"), .member = 1, .object = 0, .other = 0, .number = 1},
          round_of(1), round_of(0),
          soak::Op{.kind = kind("tâche dans la portée"), .member = 2, .object = 1, .other = 0, .number = 2},
          soak::Op{.kind = kind("coupe de portée"), .member = 0, .object = 0},
          round_of(0), round_of(2), round_of(1), round_of(3),
      });
}

// Guest 2 makes a row that every copy pulls; Anne deletes it and her copy
// sends the deletion; the server is put back to a backup of before the row
// or of before the deletion, and every copy then finds it put back: the
// deletion holds, for a task's type and a discipline as for a Type.
TEST(SyncSoak, ARowDeletedBeforeTheServerIsPutBackStaysDeleted) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  struct Case {
    const char* made;
    const char* deleted;
    int number;  // the deleting kind's number that deletes
  };
  const soak::Op backup{.kind = kind("sauvegarde"), .member = 0};
  const soak::Op none{.kind = soak::Kind::Online, .member = 1};  // a step that changes nothing
  for (const bool backup_holds_the_row : {false, true})
    for (const Case& c : {Case{"création de type", "suppression de type", 0},
                          Case{"discipline", "modification de discipline", 4},
                          Case{"type de tâche", "modification de type de tâche", 4}}) {
      SCOPED_TRACE(std::string(c.made) + (backup_holds_the_row ? ", backup of before the deletion" : ", backup of before the row"));
      soak::Settings settings;
      settings.roads = {"task-fields", "types", "deletions", "backup"};
      soak::World world(settings);
      ASSERT_EQ(world.set_up(), std::nullopt);
      for (const soak::Op& op : {
               backup_holds_the_row ? none : backup,
               soak::Op{.kind = kind(c.made), .member = 2, .object = 0},
               round_of(2), round_of(0), round_of(1), round_of(3),
               backup_holds_the_row ? backup : none,
               soak::Op{.kind = kind(c.deleted), .member = 0, .object = 0, .number = c.number},
               round_of(0),
               soak::Op{.kind = kind("remise de la sauvegarde"), .member = 0},
               round_of(2), round_of(1), round_of(3), round_of(0),
           })
        world.play(op);
      const auto outcome = world.finish();
      EXPECT_FALSE(outcome.failed()) << outcome.failures.front();
    }
}

// A task's description written and taken by every copy, the server's stamp
// of it pulled; then written again just before the server is killed, in
// the very second of that stamp, which the text then leaves as it is: the
// server stamps the task again a second later when it opens its file, and
// every copy takes the text again.
TEST(SyncSoak, TextWrittenInTheSecondOfItsStampJustBeforeAKillReachesEveryCache) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  const auto describe = [](int member, int number) {
    return soak::Op{.kind = kind("description de tâche"), .member = member, .object = 0, .number = number};
  };
  expect_converged_without_refusals(
      {"task-fields"},
      {
          soak::Op{.kind = soak::Kind::TaskCreate, .member = 1, .object = 0},
          round_of(1), round_of(0), round_of(2), round_of(3),
          describe(2, 1),
          round_of(2), round_of(0), round_of(1), round_of(3),
          // Long enough for the server to flush the room and stamp the task.
          soak::Op{.kind = soak::Kind::Round, .member = 0, .net = soak::Net::Delay, .delay_ms = 3000},
          round_of(1), round_of(2), round_of(3),
          describe(3, 2),
          soak::Op{.kind = soak::Kind::Kill},
          round_of(3), round_of(0), round_of(1), round_of(2),
      });
}

// Guest 1 makes a task with its description, which every copy takes; the
// server is put back to a backup of before it, and guest 2 writes in the
// description before any copy finds the server put back, which makes the
// server an empty page of the task's id: the copies then send the task
// again whole, over that page, and every copy agrees.
TEST(SyncSoak, ATaskAServerPutBackLostComesBackOverThePageItsDescriptionMadeThere) {
  if (!std::getenv("OMBREL_SYNC_SOAK")) GTEST_SKIP() << "run by the CTest entry ombrel_sync_soak";
  soak::Settings settings;
  settings.roads = {"task-fields", "backup"};
  soak::World world(settings);
  ASSERT_EQ(world.set_up(), std::nullopt);
  for (const soak::Op& op : {
           soak::Op{.kind = kind("sauvegarde"), .member = 0},
           soak::Op{.kind = kind("tâche décrite"), .member = 1, .object = 0, .number = 3},
           round_of(1), round_of(0), round_of(2), round_of(3),
           soak::Op{.kind = kind("remise de la sauvegarde"), .member = 0},
           soak::Op{.kind = kind("description d'une tâche décrite"), .member = 2, .object = 0, .number = 5},
           round_of(2), round_of(0), round_of(3), round_of(1),
       })
    world.play(op);
  const auto outcome = world.finish();
  EXPECT_FALSE(outcome.failed()) << outcome.failures.front();
}

}  // namespace
}  // namespace ombrel::app

