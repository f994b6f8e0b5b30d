// A seeded fault soak of a shared workspace: the real server program behind
// the tests' fault proxy, an owner and three guests, each with its own data
// folder, database and session, all working through the real commands and
// the real sync round. A printed seed gives the whole list of operations
// (every kind of change, rounds under cut replies, proxy 502s and delays,
// offline spells, server kills); then everyone settles with the faults off
// and every SQLite copy is read and compared. A failing list is shrunk by
// replaying subsets of it (delta debugging, bounded in time).
//
// Used by the CTest entry's fixed seeds (app/commands/sync_soak_test.cpp)
// and by the long run of bench/sync_soak.cpp. The including target defines
// OMBREL_SERVER_BIN.
//
// Thread safety: one thread drives a world; the proxy and the desktops'
// log sinks lock their own.
#pragma once

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands/remote_sharing.hpp"
#include "app/commands/sync.hpp"
#include "app/remote/sync_round.hpp"
#include "app/testing/fault_proxy.hpp"
#include "app/testing/real_server.hpp"
#include "core/content/content_store.hpp"
#include "core/query/trash.hpp"
#include "core/records/object_model.hpp"
#include "core/testing/temp_dir.hpp"
#include "crdt/doc.hpp"
#include "crdt/read.hpp"
#include "crdt/sync_protocol.hpp"
#include "json/record.hpp"

namespace ombrel::app::testing::soak {

// splitmix64: the same numbers from the same seed on every machine.
class Prng {
 public:
  explicit Prng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // In [0, n), n > 0.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

enum class Kind {
  Create, Rename, Value, Tags, Move, Trash, Restore, Purge, TaskCreate, TaskStatus, TaskRename,
  Round, Offline, Online, Kill, LiveEdit,
};
inline constexpr std::array<const char*, 16> kKindNames = {
    "création", "renommage", "valeur", "étiquettes", "déplacement", "corbeille", "restauration", "purge",
    "tâche", "statut", "titre de tâche", "tour", "hors ligne", "en ligne", "arrêt du serveur",
    "saisie à deux",
};

// What the proxy does to one round's requests.
enum class Net { Clean, CutPush, Gateway, Delay };
inline constexpr std::array<const char*, 4> kNetNames = {"sans panne", "réponse coupée", "502 du proxy", "délai"};

// One step of the list. `object`/`other` are the objects' numbers in the
// order the list creates them (-1: the tree's root for a move; kLivePage:
// the page two members edit live), `task` a task's number; a step whose
// object was never created in a replay is passed over.
inline constexpr int kLivePage = -2;
struct Op {
  Kind kind = Kind::Round;
  int member = 0;
  int object = -1;
  int other = -1;
  int number = 0;
  Net net = Net::Clean;
  int delay_ms = 0;
};

inline std::string describe(const Op& op) {
  std::string out = "membre " + std::to_string(op.member) + " " + kKindNames[static_cast<int>(op.kind)];
  switch (op.kind) {
    case Kind::Round:
      out += std::string(" (") + kNetNames[static_cast<int>(op.net)] +
             (op.net == Net::Delay ? " " + std::to_string(op.delay_ms) + " ms" : "") + ")";
      break;
    case Kind::Move:
      out += " de o" + std::to_string(op.object) + " sous " + (op.other < 0 ? "la racine" : "o" + std::to_string(op.other));
      break;
    case Kind::Create: case Kind::Rename: case Kind::Value: case Kind::Tags: case Kind::Trash: case Kind::Restore:
    case Kind::Purge:
      out += " o" + std::to_string(op.object) + " #" + std::to_string(op.number);
      break;
    case Kind::TaskCreate: case Kind::TaskStatus: case Kind::TaskRename:
      out += " t" + std::to_string(op.object) + " #" + std::to_string(op.number);
      break;
    case Kind::LiveEdit:
      out += " avec le membre " + std::to_string(op.other) + " #" + std::to_string(op.number);
      break;
    case Kind::Offline: case Kind::Online: case Kind::Kill:
      break;
  }
  return out;
}

struct Settings {
  int members = 4;  // the owner and three guests
  int max_delay_ms = 300;
  bool trace = std::getenv("OMBREL_SYNC_SOAK_TRACE") != nullptr;  // each step on stderr as it is played
};

// The list a seed gives: `count` steps over `settings.members` members.
inline std::vector<Op> generate(std::uint64_t seed, int count, const Settings& settings) {
  Prng rng(seed);
  std::vector<Op> ops;
  int objects = 0;
  int tasks = 0;
  std::vector<bool> offline(static_cast<std::size_t>(settings.members), false);
  for (int i = 0; i < count; ++i) {
    Op op;
    op.member = rng.below(settings.members);
    op.number = i;
    const int roll = rng.below(100);
    if (objects < 3 || roll < 12) {
      op.kind = Kind::Create;
      op.object = objects++;
    } else if (roll < 24) {
      op.kind = Kind::Rename;
    } else if (roll < 32) {
      op.kind = Kind::Value;
    } else if (roll < 38) {
      op.kind = Kind::Tags;
    } else if (roll < 44) {
      op.kind = Kind::Move;
    } else if (roll < 50) {
      op.kind = Kind::Trash;
    } else if (roll < 54) {
      op.kind = Kind::Restore;
    } else if (roll < 56) {
      op.kind = Kind::Purge;
    } else if (roll < 60 || (tasks == 0 && roll < 64)) {
      op.kind = Kind::TaskCreate;
      op.object = tasks++;
    } else if (roll < 64) {
      op.kind = rng.chance(50) ? Kind::TaskStatus : Kind::TaskRename;
      op.object = rng.below(tasks);
    } else if (roll < 70) {
      op.kind = Kind::LiveEdit;
      op.object = kLivePage;
      op.other = (op.member + 1 + rng.below(settings.members - 1)) % settings.members;
    } else if (roll < 94) {
      op.kind = Kind::Round;
      const int net = rng.below(100);
      op.net = net < 10 ? Net::CutPush : net < 16 ? Net::Gateway : net < 30 ? Net::Delay : Net::Clean;
      if (op.net == Net::Delay) op.delay_ms = rng.below(settings.max_delay_ms + 1);
    } else if (roll < 98) {
      const auto m = static_cast<std::size_t>(op.member);
      op.kind = offline[m] ? Kind::Online : Kind::Offline;
      offline[m] = !offline[m];
    } else {
      op.kind = Kind::Kill;
    }
    if (op.object < 0 && op.kind != Kind::Round && op.kind != Kind::Offline && op.kind != Kind::Online &&
        op.kind != Kind::Kill)
      op.object = (op.kind == Kind::Trash || op.kind == Kind::Restore || op.kind == Kind::Rename) && rng.chance(15)
                      ? kLivePage
                      : rng.below(objects);
    if (op.kind == Kind::Move) op.other = rng.below(objects + 1) - 1;
    ops.push_back(op);
  }
  return ops;
}

// Counts of one run, for the bench's figures.
struct Figures {
  std::map<std::string, int> ops;     // by kind
  std::map<std::string, int> faults;  // by kind
  int rounds = 0;
  int settle_passes = 0;
  std::chrono::milliseconds settle_time{0};
  int refused_commands = 0;  // French refusals of a command (an object in the trash, etc.)
};

struct Outcome {
  std::vector<std::string> failures;  // each "check : detail"
  Figures figures;
  bool failed() const { return !failures.empty(); }
  // The check's name of the first failure: what a shrunk list must still break.
  std::string first_check() const {
    return failures.empty() ? std::string() : failures.front().substr(0, failures.front().find(" : "));
  }
};

// Text only SQLite or its wrapper writes: a user must never be shown it.
inline bool raw_sqlite_text(const std::string& text) {
  static const std::regex raw(
      "sqlite|SQLITE|constraint failed|no such (table|column)|SQL logic|database is locked|syntax error|"
      "UNIQUE|FOREIGN KEY");
  return std::regex_search(text, raw);
}

// One desktop of the soak and the workspace it holds open.
struct Member : Desktop {
  std::string username;
  std::string ws;
  std::string db_path;
  bool offline = false;

  std::string token;    // its access, for the content rooms
  std::string profile;  // the author the page names in each change, as its own window does

  explicit Member(std::string name)
      : username(std::move(name)), profile(load_local_profile(app_db()).value_or(UserProfile{}).id) {}
  Answer call(const std::string& command, const std::string& body) { return fx.call(command, body); }
  // `"changedBy":"<profile>"`, for a command's body.
  std::string by() const { return R"("changedBy":")" + profile + "\""; }
};

// Each table as every copy must hold it once everyone settled. Rows are
// copied whole by the sync, so all their columns must agree; the trash's
// snapshot is left out (a guest may hold the light row while the server
// holds the full one) and so is anything a copy keeps for itself (the
// queue, the cursors, the caches and the search index).
inline const std::vector<std::pair<std::string, std::string>>& compared_tables() {
  static const std::vector<std::pair<std::string, std::string>> tables = {
      {"objets",
       "SELECT id || '|' || object_type_id || '|' || name || '|' || COALESCE(icon, '-') || '|' || is_template || '|' "
       "|| COALESCE(template_target_type_id, '-') || '|' || created_at || '|' || updated_at || '|' || "
       "COALESCE(created_by, '-') FROM objects ORDER BY id"},
      {"types", "SELECT id || '|' || name FROM object_types ORDER BY id"},
      {"définitions",
       "SELECT id || '|' || COALESCE(object_type_id, '-') || '|' || COALESCE(owner_object_id, '-') || '|' || name || "
       "'|' || value_kind FROM property_definitions ORDER BY id"},
      {"valeurs",
       "SELECT object_id || '|' || property_definition_id || '|' || value FROM property_values "
       "ORDER BY object_id, property_definition_id"},
      {"étiquettes", "SELECT id || '|' || name || '|' || color FROM tags ORDER BY id"},
      {"étiquettes posées", "SELECT object_id || '|' || tag_id FROM object_tags ORDER BY object_id, tag_id"},
      {"arbre",
       "SELECT id || '|' || entry_kind || '|' || COALESCE(parent_entry_id, '-') || '|' || position FROM tree_entries "
       "ORDER BY id"},
      {"corbeille",
       "SELECT id || '|' || original_entry_id || '|' || deleted_at || '|' || COALESCE(deleted_by, '-') FROM trash "
       "ORDER BY id"},
      {"tâches",
       "SELECT object_id || '|' || COALESCE(type_id, '-') || '|' || status_id || '|' || COALESCE(workstream_id, '-') "
       "|| '|' || disciplines || '|' || COALESCE(deadline, '-') || '|' || COALESCE(assignee, '-') || '|' || checklist "
       "|| '|' || COALESCE(archived_at, '-') || '|' || position || '|' || status_changed_at || '|' || "
       "COALESCE(number, '-') FROM task_details ORDER BY object_id"},
      {"journal",
       "SELECT id || '|' || object_id || '|' || event_kind || '|' || COALESCE(property_definition_id, '-') || '|' || "
       "COALESCE(element_id, '-') || '|' || COALESCE(previous_value, '-') || '|' || COALESCE(next_value, '-') || '|' "
       "|| changed_at_ms || '|' || ordinal || '|' || COALESCE(changed_by, '-') || '|' || is_baseline FROM "
       "object_events ORDER BY id"},
  };
  return tables;
}

// The lines of `a` missing from `b`, at most `limit` of them.
inline std::vector<std::string> lines_missing(const std::string& a, const std::string& b, std::size_t limit = 4) {
  std::set<std::string> in_b;
  std::istringstream bs(b);
  for (std::string line; std::getline(bs, line);) in_b.insert(line);
  std::vector<std::string> out;
  std::istringstream as(a);
  for (std::string line; std::getline(as, line) && out.size() < limit;)
    if (!in_b.contains(line)) out.push_back(line);
  return out;
}

inline std::size_t line_count(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The server, its proxy and the members, set up with a type, a text
// property and three tags that everyone holds; then the list is played.
class World {
 public:
  explicit World(const Settings& settings) : settings_(settings) {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    server_.emplace(dir_.path() / "server", kSecret);
    proxy_.emplace(server_->port());
    for (int i = 0; i < settings_.members; ++i)
      members_.push_back(std::make_unique<Member>(i == 0 ? "anne" : "invite" + std::to_string(i)));
  }

  // Everything the list needs before its first step; an error says what failed.
  std::optional<std::string> set_up() {
    if (server_->port() == 0) return "le serveur ne démarre pas : " + server_->logs();
    Member& owner = *members_[0];
    auto made = create_remote_workspace(owner.fx.app, owner.app_db(), owner.secrets(),
                                        RemoteCreation{"Équipe", proxy_->ws_url(), kSecret, "anne", "Anne", "a@x"});
    if (!made) return "création : " + made.error();
    ws_ = made->id;
    server_db_ = dir_.path() / "server" / (ws_ + ".db");
    remote::forget_push_pause(ws_);
    if (auto failed = open(owner, *made)) return failed;
    for (std::size_t i = 1; i < members_.size(); ++i) {
      Member& guest = *members_[i];
      auto invitation = create_workspace_invitation(owner.fx.app, owner.app_db(), owner.secrets(),
                                                    InvitationInput{ws_, guest.username, "editor", std::nullopt, 1});
      if (!invitation) return "invitation : " + invitation.error();
      auto joined = join_remote_workspace(guest.fx.app, guest.app_db(), guest.secrets(),
                                          RemoteJoin{"Équipe", proxy_->ws_url(), ws_, invitation->secret});
      if (!joined) return "arrivée de " + guest.username + " : " + joined.error();
      if (auto failed = open(guest, *joined)) return failed;
    }
    const auto setup = [&](const std::string& command, const std::string& body) -> std::optional<std::string> {
      if (settings_.trace) std::cerr << "[soak] mise en place : " << command << std::endl;
      auto answer = owner.call(command, body);
      if (answer.status != 200) return command + " : " + answer.body;
      last_body_ = answer.body;
      return std::nullopt;
    };
    if (auto failed = setup("pm_enable_module", "{}")) return failed;
    if (auto failed = setup("create_object_type", R"({"name":"Fiche"})")) return failed;
    type_ = json::from_text<ObjectType>(last_body_).value_or(ObjectType{}).id;
    if (auto failed = setup("upsert_property_definition",
                            R"({"definition":{"id":"d-note","object_type_id":")" + type_ +
                                R"(","name":"Note","value_kind":"text","container_kind":"single","is_required":false,)"
                                R"("is_shown_in_header":false,"position":0}})"))
      return failed;
    for (const char* name : {"Rouge", "Vert", "Bleu"}) {
      if (auto failed = setup("create_tag", std::string(R"({"name":")") + name + "\"}")) return failed;
      tags_.push_back(json::from_text<Tag>(last_body_).value_or(Tag{}).id);
    }
    if (auto failed = setup("create_object", R"({"object":{"object_type_id":"page","name":"Page vivante",)"
                                             R"("placement":{},"created_by":")" + owner.profile + "\"}}"))
      return failed;
    objects_[kLivePage] = json::from_text<Object>(last_body_).value_or(Object{}).id;
    if (auto failed = settle()) return "mise en place : " + *failed;
    return std::nullopt;
  }

  void play(const Op& op) {
    Member& m = *members_[static_cast<std::size_t>(op.member) % members_.size()];
    if (settings_.trace) std::cerr << "[soak] " << describe(op) << std::endl;
    ++outcome_.figures.ops[kKindNames[static_cast<int>(op.kind)]];
    switch (op.kind) {
      case Kind::Create: {
        const std::string type = op.number % 4 == 0 ? std::string("page") : type_;
        auto answer = command(m, "create_object",
                              R"({"object":{"object_type_id":")" + type + R"(","name":"Objet )" +
                                  std::to_string(op.object) + R"(","placement":{},"created_by":")" + m.profile + "\"}}");
        if (answer.status == 200) {
          objects_[op.object] = json::from_text<Object>(answer.body).value_or(Object{}).id;
          created_.insert(objects_[op.object]);
        }
        break;
      }
      case Kind::Rename:
        if (auto id = object(op.object))
          command(m, "rename_object", R"({"id":")" + *id + R"(","name":"Nom )" + std::to_string(op.number) + "\"," + m.by() + "}");
        break;
      case Kind::Value:
        if (auto id = object(op.object))
          command(m, "set_property_value",
                  R"({"objectId":")" + *id + R"(","propertyDefinitionId":"d-note","value":"\"note )" +
                      std::to_string(op.number) + R"(\"",)" + m.by() + "}");
        break;
      case Kind::Tags:
        if (auto id = object(op.object)) {
          std::string list;
          for (std::size_t t = 0; t < tags_.size(); ++t)
            if ((op.number >> t) & 1) list += (list.empty() ? "\"" : ",\"") + tags_[t] + "\"";
          command(m, "set_object_tags", R"({"objectId":")" + *id + R"(","tagIds":[)" + list + "]," + m.by() + "}");
        }
        break;
      case Kind::Move:
        if (auto id = object(op.object)) {
          const auto parent = op.other < 0 ? std::optional<std::string>("") : object(op.other);
          if (parent)
            command(m, "move_tree_entry",
                    R"({"id":")" + *id + R"(","parentEntryId":)" + (parent->empty() ? "null" : "\"" + *parent + "\"") +
                        "}");
        }
        break;
      case Kind::Trash:
        if (auto id = object(op.object))
          command(m, "delete_object", R"({"id":")" + *id + R"(","deletedBy":")" + m.profile + "\"}");
        break;
      case Kind::Restore:
      case Kind::Purge:
        if (auto id = object(op.object)) {
          std::string trash = rows_text(m.db_path, "SELECT id FROM trash WHERE original_entry_id = '" + *id + "'");
          if (trash.empty()) break;
          trash = trash.substr(0, trash.find('\n'));
          auto answer = command(m, op.kind == Kind::Restore ? "restore_trash_entry" : "delete_trash_entry",
                                R"({"trashId":")" + trash + "\"," + m.by() + "}");
          if (op.kind == Kind::Purge && answer.status == 200) purged_.insert(*id);
        }
        break;
      case Kind::TaskCreate: {
        auto answer = command(m, "pm_create_task", R"({"new":{"title":"Tâche )" + std::to_string(op.object) + R"(","author":")" + m.profile + "\"}}");
        std::smatch id;
        if (answer.status == 200 && std::regex_search(answer.body, id, std::regex("\"id\":\"([^\"]+)\""))) {
          tasks_[op.object] = id[1];
          created_tasks_.insert(id[1]);
        }
        break;
      }
      case Kind::TaskStatus:
        if (tasks_.contains(op.object)) {
          static const std::array<const char*, 4> statuses = {"todo", "in_progress", "in_validation", "done"};
          command(m, "pm_set_task_status",
                  R"({"id":")" + tasks_[op.object] + R"(","status":")" + statuses[op.number % 4] +
                      R"(","actor":")" + m.profile + "\"}");
        }
        break;
      case Kind::TaskRename:
        if (tasks_.contains(op.object))
          command(m, "pm_update_task",
                  R"({"id":")" + tasks_[op.object] + R"(","update":{"title":"Tâche renommée )" +
                      std::to_string(op.number) + R"("},"actor":")" + m.profile + "\"}");
        break;
      case Kind::Round:
        if (!m.offline) round(m, op);
        break;
      case Kind::Offline:
        m.offline = true;
        break;
      case Kind::Online:
        m.offline = false;
        break;
      case Kind::Kill:
        ++outcome_.figures.faults["arrêt brutal du serveur"];
        kill_server();
        break;
      case Kind::LiveEdit:
        live_edit(m, op.number);
        live_edit(*members_[static_cast<std::size_t>(op.other) % members_.size()], op.number);
        break;
    }
  }

  // Faults off, everyone online, rounds until a whole pass changes nothing
  // and nothing waits (bounded); an error says what never settled.
  std::optional<std::string> settle(int most_passes = 30) {
    proxy_->forward_all();
    const auto begun = std::chrono::steady_clock::now();
    int quiet = 0;
    for (int pass = 0; pass < most_passes; ++pass) {
      ++outcome_.figures.settle_passes;
      bool still = false;
      for (auto& member : members_) {
        member->offline = false;
        remote::forget_push_pause(ws_);
        if (settings_.trace) std::cerr << "[soak] calme : tour de " << member->username << std::endl;
        auto result = member->try_round(ws_, member->username);
        ++outcome_.figures.rounds;
        if (!result) {
          note_shown(*member, "tour", result.error());
          still = true;
          continue;
        }
        for (const auto& line : result->refused) note_shown(*member, "refus", line);
        if (!result->synced || result->unsent > 0 || result->changed) still = true;
      }
      quiet = still ? 0 : quiet + 1;
      if (quiet == 2) {
        outcome_.figures.settle_time =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
        return std::nullopt;
      }
    }
    return "pas de calme après " + std::to_string(most_passes) + " passes";
  }

  // Settles, then reads every copy.
  Outcome finish() {
    if (auto failed = settle()) fail("calme", *failed);
    std::vector<std::string> server_tables;
    for (const auto& [name, sql] : compared_tables()) server_tables.push_back(rows_text(server_db_, sql));
    for (auto& member : members_) {
      const std::string queued = rows_text(member->db_path, "SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue");
      if (queued != "0\n") fail("file d'envoi", member->username + " garde " + queued.substr(0, queued.size() - 1));
      for (std::size_t t = 0; t < compared_tables().size(); ++t) {
        const auto& [name, sql] = compared_tables()[t];
        const std::string here = rows_text(member->db_path, sql);
        if (here == server_tables[t]) continue;
        std::string detail = member->username + " a " + std::to_string(line_count(here)) + " lignes, le serveur " +
                             std::to_string(line_count(server_tables[t]));
        for (const auto& line : lines_missing(server_tables[t], here)) detail += "\n    manque chez lui : " + line;
        for (const auto& line : lines_missing(here, server_tables[t])) detail += "\n    en trop chez lui : " + line;
        fail(name, detail);
      }
    }
    std::vector<std::pair<std::string, std::filesystem::path>> copies{{"serveur", server_db_}};
    for (auto& member : members_) copies.emplace_back(member->username, member->db_path);
    for (const auto& [who, db] : copies) {
      const std::string both =
          rows_text(db, "SELECT id FROM objects WHERE id IN (SELECT original_entry_id FROM trash) ORDER BY id");
      if (!both.empty()) fail("vivant et à la corbeille", who + " : " + both);
      const std::string doubled = rows_text(
          db, "SELECT original_entry_id FROM trash GROUP BY original_entry_id HAVING COUNT(*) > 1 ORDER BY 1");
      if (!doubled.empty()) fail("entrée de corbeille en double", who + " : " + doubled);
    }
    // What a command acknowledged is held by the server (alive or in the
    // trash), unless a purge of it was acknowledged too.
    const std::string held = rows_text(server_db_, "SELECT id FROM objects UNION SELECT original_entry_id FROM trash");
    std::set<std::string> on_server;
    std::istringstream lines(held);
    for (std::string line; std::getline(lines, line);) on_server.insert(line);
    for (const auto& id : created_)
      if (!purged_.contains(id) && !on_server.contains(id)) fail("perdu", "objet " + id);
    for (const auto& id : created_tasks_)
      if (!on_server.contains(id)) fail("perdu", "tâche " + id);
    // The live page's text on the server holds every insert a room took,
    // once, whether the page is alive or in the trash.
    if (!live_inserts_.empty()) {
      const std::string text = server_text(objects_[kLivePage]);
      for (const auto& insert : live_inserts_) {
        const auto at = text.find(insert);
        if (at == std::string::npos) fail("contenu", "la saisie " + insert + " manque au serveur");
        else if (text.find(insert, at + 1) != std::string::npos) fail("contenu", "la saisie " + insert + " est doublée");
      }
    }
    return outcome_;
  }

  const Outcome& outcome() const { return outcome_; }
  std::string server_logs() const { return server_->logs(); }

 private:
  static constexpr const char* kSecret = "create-secret-of-the-seeded-sync-soak-run";

  std::optional<std::string> open(Member& member, const WorkspaceEntry& row) {
    member.ws = row.id;
    member.db_path = row.db_path;
    member.token = row.auth_token.value_or("");
    auto answer = member.call("open_workspace", R"({"workspaceId":")" + row.id + R"(","name":"Équipe"})");
    if (answer.status != 200) return "ouverture chez " + member.username + " : " + answer.body;
    return std::nullopt;
  }

  std::optional<std::string> object(int number) const {
    auto found = objects_.find(number);
    if (found == objects_.end()) return std::nullopt;
    return found->second;
  }

  Answer command(Member& m, const std::string& name, const std::string& body) {
    auto answer = m.call(name, body);
    if (answer.status != 200) {
      ++outcome_.figures.refused_commands;
      note_shown(m, name, answer.body);
    }
    return answer;
  }

  void round(Member& m, const Op& op) {
    ++outcome_.figures.rounds;
    if (op.net != Net::Clean) ++outcome_.figures.faults[kNetNames[static_cast<int>(op.net)]];
    using Fault = ombrel::testing::FaultProxy::Fault;
    using Rule = ombrel::testing::FaultProxy::Rule;
    switch (op.net) {
      case Net::Clean:
        proxy_->forward_all();
        break;
      case Net::CutPush:
        proxy_->choose([done = false](const std::string& method, const std::string& target) mutable {
          if (done || method != "POST" || target.find("/push") == std::string::npos) return Rule{};
          done = true;
          return Rule{Fault::DropReply};
        });
        break;
      case Net::Gateway:
        proxy_->choose([done = false](const std::string&, const std::string&) mutable {
          if (done) return Rule{};
          done = true;
          return Rule{Fault::OwnError, {}, 502};
        });
        break;
      case Net::Delay:
        proxy_->choose([delay = op.delay_ms](const std::string&, const std::string&) {
          return Rule{Fault::Forward, std::chrono::milliseconds(delay)};
        });
        break;
    }
    // The pause after a failed push belongs to the process, which four
    // desktops share here: each round starts as after its pause.
    remote::forget_push_pause(ws_);
    auto result = m.try_round(ws_, m.username);
    proxy_->forward_all();
    if (!result) {
      note_shown(m, "tour", result.error());
      return;
    }
    for (const auto& line : result->refused) note_shown(m, "refus", line);
  }

  // One insert at the end of the member's own run of text in the live
  // page's root "t", sent to its room on the server itself (the proxy
  // carries no websocket): a Yjs update of one item by the member's own
  // client, after its previous item.
  void live_edit(Member& m, int number) {
    const std::string insert = "[" + m.username + ":" + std::to_string(number) + "]";
    std::uint64_t client = 1000;
    while (members_[client - 1000].get() != &m) ++client;
    std::uint64_t& clock = live_clocks_[m.username];
    std::string update;
    crdt::write_var_uint(update, 1);  // one client
    crdt::write_var_uint(update, 1);  // one item
    crdt::write_var_uint(update, client);
    crdt::write_var_uint(update, clock);
    if (clock == 0) {
      update += '\x04';  // a string, no origin: its parent follows
      crdt::write_var_uint(update, 1);
      crdt::write_var_uint(update, 1);
      update += 't';
    } else {
      update += '\x84';  // a string after its left origin
      crdt::write_var_uint(update, client);
      crdt::write_var_uint(update, clock - 1);
    }
    crdt::write_var_uint(update, insert.size());
    update += insert;
    update += '\0';  // no deletions
    auto failed = send_content_update(server_->port(), ws_, objects_[kLivePage], m.token, update);
    if (failed) {
      note_shown(m, "salle", *failed);
      return;
    }
    clock += insert.size();
    live_inserts_.push_back(insert);
  }

  // The page's text on the server: its content rows while it is alive, the
  // content its trash entry keeps while it is in the trash.
  std::string server_text(const std::string& page) {
    auto conn = open_migrated(server_db_);
    auto rows = db::read_all_rows(conn, "SELECT update_bytes FROM object_content_updates WHERE object_id = ?1 ORDER BY id",
                                  {page}, [](const db::Row& row) { return row.bytes(0); });
    crdt::Doc doc;
    if (rows)
      for (const auto& bytes : *rows) (void)doc.apply(std::string(bytes.begin(), bytes.end()));
    auto trashed = db::read_all_rows(conn,
                                     "SELECT " + std::string(kTrashEntryColumns) + " FROM trash WHERE original_entry_id = ?1",
                                     {page}, db::row_reader<TrashEntry>);
    if (trashed)
      for (const auto& row : *trashed) {
        auto parsed = parse_trash_snapshot(row.snapshot, row.id);
        const auto* current = parsed ? std::get_if<TrashSnapshot>(&*parsed) : nullptr;
        if (current && current->content_state)
          (void)doc.apply(as_update_text(*current->content_state));
      }
    const auto* root = doc.root("t");
    return root ? crdt::plainText(*root) : std::string();
  }

  void kill_server() {
    server_->stop(SIGKILL);
    server_->start();
    if (server_->port() == 0) {
      fail("redémarrage", server_->logs());
      return;
    }
    proxy_->set_upstream(server_->port());
  }

  void note_shown(const Member& m, const std::string& where, const std::string& text) {
    if (raw_sqlite_text(text)) fail("texte SQLite montré", m.username + " " + where + " : " + text);
  }
  void fail(const std::string& check, const std::string& detail) {
    outcome_.failures.push_back(check + " : " + detail);
  }

  Settings settings_;
  ombrel::testing::TempDir dir_;
  std::optional<ServerProgram> server_;
  std::optional<ombrel::testing::FaultProxy> proxy_;
  std::vector<std::unique_ptr<Member>> members_;
  std::string ws_;
  std::filesystem::path server_db_;
  std::string type_;
  std::vector<std::string> tags_;
  std::string last_body_;
  std::map<int, std::string> objects_;
  std::map<int, std::string> tasks_;
  std::set<std::string> created_, purged_, created_tasks_;
  std::map<std::string, std::uint64_t> live_clocks_;
  std::vector<std::string> live_inserts_;
  Outcome outcome_;
};

// One whole run of `ops` on a world of its own.
inline Outcome run(const std::vector<Op>& ops, const Settings& settings) {
  World world(settings);
  if (auto failed = world.set_up()) {
    Outcome outcome;
    outcome.failures.push_back("mise en place : " + *failed);
    return outcome;
  }
  for (const auto& op : ops) world.play(op);
  return world.finish();
}

// The shortest sublist found that still breaks `check` (delta debugging:
// drop chunks, halving their size), within `budget`.
inline std::vector<Op> shrink(std::vector<Op> ops, const std::string& check, const Settings& settings,
                              std::chrono::seconds budget) {
  const auto until = std::chrono::steady_clock::now() + budget;
  const auto still_fails = [&](const std::vector<Op>& candidate) {
    const Outcome outcome = run(candidate, settings);
    for (const auto& failure : outcome.failures)
      if (failure.starts_with(check + " : ")) return true;
    return false;
  };
  std::size_t parts = 2;
  while (ops.size() >= 2 && std::chrono::steady_clock::now() < until) {
    const std::size_t chunk = (ops.size() + parts - 1) / parts;
    bool reduced = false;
    for (std::size_t start = 0; start < ops.size() && std::chrono::steady_clock::now() < until; start += chunk) {
      std::vector<Op> without(ops.begin(), ops.begin() + static_cast<std::ptrdiff_t>(start));
      without.insert(without.end(), ops.begin() + static_cast<std::ptrdiff_t>(std::min(ops.size(), start + chunk)),
                     ops.end());
      if (still_fails(without)) {
        ops = std::move(without);
        parts = std::max<std::size_t>(parts - 1, 2);
        reduced = true;
        break;
      }
    }
    if (!reduced) {
      if (chunk == 1) break;
      parts = std::min(ops.size(), parts * 2);
    }
  }
  return ops;
}

// The report of a failed seed: the seed, what failed, and the shortest list.
inline std::string failure_report(std::uint64_t seed, const Outcome& outcome, const std::vector<Op>& shortest) {
  std::string out = "graine " + std::to_string(seed) + " : " + std::to_string(outcome.failures.size()) + " écart(s)\n";
  for (std::size_t i = 0; i < outcome.failures.size() && i < 20; ++i) out += "  " + outcome.failures[i] + "\n";
  out += "liste la plus courte qui échoue encore (" + outcome.first_check() + ", " + std::to_string(shortest.size()) +
         " étapes) :\n";
  for (const auto& op : shortest) out += "  " + describe(op) + "\n";
  return out;
}

}  // namespace ombrel::app::testing::soak
