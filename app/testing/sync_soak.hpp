// A seeded fault soak of a shared workspace: the real server program behind
// the tests' fault proxy, an owner and three guests, each with its own data
// folder, database and session, all working through the real commands and
// the real sync round. A printed seed gives the whole list of operations
// (every kind of change, rounds under cut replies, proxy 502s and delays,
// offline spells, server kills); then everyone settles with the faults off
// and every SQLite copy is read and compared. A failing list is shrunk by
// replaying subsets of it (delta debugging, bounded in time).
//
// The kinds of operation are a table (`World::kinds`): each names how it is
// made, what it creates or targets, and where the server must hold what it
// made. Beyond the base list, each wider road (more kinds, faults on other
// routes, answers that are not the server's, stalls past the client's limit,
// websocket cuts, a backup put back, a member's copy put back from their own
// backup, a copy's file moved under the running program, two rounds at once,
// the push back-off as it runs, a member lowered to reader, a version restored,
// a Type changed or its deletion undone, a member revoked and back) is switched on by name
// (`Settings::roads`); the base list of a seed stays the same whatever roads
// are on, their steps drawn from a second stream between its steps.
//
// Used by the CTest entry's fixed seeds (app/commands/sync_soak_test.cpp)
// and by the long run of bench/sync_soak.cpp. The including program names
// the server binary with ombrel_test_path SERVER_BIN.
//
// Thread safety: one thread drives a world (two rounds at once run on two
// threads of their own, joined before the next step); the proxy and the
// desktops' log sinks lock their own.
#pragma once

#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/appdata/write_ahead_logs.hpp"
#include "app/commands/remote_sharing.hpp"
#include "app/commands/sync.hpp"
#include "app/commands/workspace_session.hpp"
#include "app/remote/asset_upload.hpp"
#include "app/remote/sync_round.hpp"
#include "app/testing/fault_proxy.hpp"
#include "app/testing/real_server.hpp"
#include "app/testing/sync_soak_tables.hpp"
#include "core/content/board_view.hpp"
#include "core/content/content_store.hpp"
#include "core/query/trash.hpp"
#include "core/records/object_model.hpp"
#include "core/records/replies.hpp"
#include "core/schema/metadata_revision.hpp"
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

// The roads beyond the base list, by the name the options take.
struct Road {
  const char* name;
  const char* what;  // for the usage text
};
inline const std::vector<Road>& all_roads() {
  static const std::vector<Road> roads = {
      {"types", "modifications de Types et de définitions après la mise en place"},
      {"kind-change", "changement de genre d'une définition qui porte des valeurs"},
      {"definition-delete", "suppression d'une définition qui porte des valeurs"},
      {"relations", "valeurs de relation"},
      {"views", "vues de Type"},
      {"templates", "modèles enregistrés et appliqués"},
      {"versions", "versions nommées (créées, supprimées)"},
      {"assets", "fichiers ajoutés et envoyés"},
      {"whiteboards", "tableaux blancs"},
      {"folders", "pages-dossiers avec enfants, mises à la corbeille entières"},
      {"tag-edits", "étiquettes créées, renommées, recolorées, supprimées, posées"},
      {"workstreams", "chantiers et leurs liens, tâches déplacées"},
      {"milestones", "jalons"},
      {"test-cases", "cas de test"},
      {"task-delete", "tâches supprimées, archivées, restaurées"},
      {"point-restore", "retour d'un objet à un point de son historique"},
      {"empty-trash", "corbeille vidée"},
      {"fields", "deux champs d'un même objet ou d'une tâche changés par deux membres (icône, échéance), "
                 "et la vérification que chaque champ garde une valeur écrite"},
      {"rooms", "salles tenues ouvertes à travers le proxy, saisies à toute place et effacements"},
      {"ws-cut", "coupure de toutes les salles (avec rooms)"},
      {"routes", "pannes sur la réception, la corbeille du serveur, les versions et les fichiers"},
      {"portal", "réponses qui ne sont pas celles du serveur : page HTML en 200, 204 nu"},
      {"stall", "requête bloquée au-delà de la limite du client (8 s chacune)"},
      {"backup", "le serveur remis à une sauvegarde plus ancienne, chaque copie gardant en cache le texte "
                 "qu'elle a pris et le renvoyant par sa salle comme la page"},
      {"copy-backup", "la copie d'un membre remise d'une sauvegarde qu'il en a prise, le programme ou le workspace "
                      "fermé : ce qu'il a envoyé depuis revient du serveur, ce qu'il n'a pas envoyé est perdu"},
      {"file-moved", "le fichier d'une copie renommé sous le programme, une modification refusée en français, "
                     "puis le fichier remis à sa place"},
      {"concurrent", "les tours de deux membres en même temps"},
      {"backoff", "la pause après un envoi manqué laissée courir"},
      {"reader", "un membre abaissé en lecteur puis rendu éditeur"},
      {"admin", "le deuxième invité fait administrateur puis rendu éditeur, un réglage qu'il a changé peut-être pas encore "
                "envoyé"},
      {"clear-values", "la note d'un objet effacée pendant que d'autres l'écrivent (avec fields, la vérification "
                       "que l'effacement compte comme une valeur écrite)"},
      {"pm-removals", "jalons archivés, rendus et supprimés ; chantiers et leurs liens supprimés ; cas de test "
                      "archivés, rendus et supprimés ; bogues liés à un cas puis déliés"},
      {"trash-snapshots", "la comparaison des instantanés de la corbeille"},
      {"english-text", "la vérification qu'aucun texte anglais d'une bibliothèque n'est montré"},
      {"updated-by", "la comparaison de l'auteur de la dernière modification de chaque objet"},
      {"member-details", "la comparaison de la date d'arrivée des membres"},
      {"deletions", "étiquettes, Types, définitions et vues créés, modifiés puis supprimés, et la vérification "
                    "qu'une suppression tient tant que personne n'a touché la ligne ensuite"},
      // Road "version-restore" and the others of its block: versions restored, definitions reordered and
      // promoted, Types changed and their deletion undone, files deleted, members and accesses.
      {"version-restore", "versions restaurées (avec versions) : la version d'avant, le texte et le nom de la version"},
      {"definitions", "définitions d'un Type réordonnées, définitions d'un objet promues à son Type"},
      {"type-change", "Type d'un objet changé, suppression d'un Type annulée par son auteur"},
      {"asset-delete", "fichiers supprimés (avec assets), et la vérification qu'ils ne reviennent pas"},
      {"members", "membres ajoutés, retirés et changés de rôle dans la liste des membres"},
      {"access", "l'accès du premier invité révoqué (ses tours refusés en français, sa copie sans rien de plus), "
                 "puis son retour par une nouvelle invitation"},
      // Road "board-edits" and the two after it: what the page writes of a board, of a task and of a
      // milestone's scope.
      {"board-edits", "éléments d'un tableau blanc faits, déplacés, redimensionnés, écrits, reliés, supprimés, "
                      "et la comparaison de ce que chaque copie en tient"},
      {"task-fields", "description, place, tri, type et disciplines d'une tâche ; types de tâche et disciplines "
                      "faits, renommés, supprimés"},
      {"milestone-scope", "portée d'un jalon coupée pendant que d'autres y mettent des tâches"},
  };
  return roads;
}

// The roads that pass on today's code: the CTest entry's seeds and the
// bench's default. A road joins once the faults it finds are mended.
inline const std::set<std::string>& roads_passing_today() {
  static const std::set<std::string> roads = {
      "types",     "definition-delete", "relations",  "views",      "templates",     "versions",
      "assets",    "whiteboards",       "folders",    "tag-edits",  "workstreams",   "milestones",
      "test-cases", "point-restore",     "rooms",      "ws-cut",     "routes",        "concurrent",
      "backoff",   "reader",            "empty-trash", "portal",     "fields",        "english-text",
      "kind-change", "updated-by",      "stall",      "member-details", "task-delete",   "trash-snapshots",
      "deletions", "copy-backup", "file-moved", "pm-removals", "clear-values", "admin",
      // Road "version-restore" and the others of its block.
      "version-restore", "definitions", "type-change", "asset-delete", "members", "access",
      // Road "board-edits" and road "milestone-scope".
      "board-edits", "milestone-scope",
      // Road "task-fields".
      "task-fields",
  };
  return roads;
}

// "a,b,c", "all" or "none" into a set of road names; an unknown name is the error.
inline std::expected<std::set<std::string>, std::string> parse_roads(const std::string& text) {
  std::set<std::string> out;
  if (text == "none") return out;
  std::istringstream in(text);
  for (std::string name; std::getline(in, name, ',');) {
    if (name == "all") {
      for (const auto& road : all_roads()) out.insert(road.name);
      continue;
    }
    if (name == "today") {
      out.insert(roads_passing_today().begin(), roads_passing_today().end());
      continue;
    }
    if (std::none_of(all_roads().begin(), all_roads().end(), [&](const Road& r) { return name == r.name; }))
      return std::unexpected("route inconnue : " + name);
    out.insert(name);
  }
  return out;
}

// The kinds of the base list, in their order of old; the wider roads' kinds
// follow in `World::kinds`.
enum class Kind : int {
  Create, Rename, Value, Tags, Move, Trash, Restore, Purge, TaskCreate, TaskStatus, TaskRename,
  Round, Offline, Online, Kill, LiveEdit,
};

// What the proxy does to one step's requests, and to which of them.
enum class Net { Clean, Cut, Gateway, Delay, Portal, Bare204, Stall };
inline constexpr std::array<const char*, 7> kNetNames = {
    "sans panne", "réponse coupée", "502 du proxy", "délai", "page HTML en 200", "204 nu", "blocage au-delà de la limite"};
enum class Route { Push, First, Pull, Trash, Version, Asset };
inline constexpr std::array<const char*, 6> kRouteNames = {"envoi", "toute requête", "réception", "corbeille du serveur",
                                                           "versions", "fichiers"};

// One step of the list. `object`/`other` are numbers in the order the list
// makes the things of the step's kind (-1: the tree's root for a move;
// kLivePage: the page two members edit live), `task` a task's number; a
// step whose object was never made in a replay is passed over. A round
// with `other` >= 0 runs beside that member's round.
inline constexpr int kLivePage = -2;
struct Op {
  Kind kind = Kind::Round;
  int member = 0;
  int object = -1;
  int other = -1;
  int number = 0;
  Net net = Net::Clean;
  Route route = Route::Push;
  int delay_ms = 0;
};

struct Settings {
  int members = 4;  // the owner and three guests
  int max_delay_ms = 300;
  bool trace = std::getenv("OMBREL_SYNC_SOAK_TRACE") != nullptr;  // each step on stderr as it is played
  std::set<std::string> roads = roads_passing_today();
  bool on(std::string_view road) const { return roads.contains(std::string(road)); }
  // A kind's roads, separated by commas: whether one of them is on.
  bool on_any(std::string_view kind_roads) const {
    for (std::size_t at = 0; at <= kind_roads.size();) {
      const std::size_t end = std::min(kind_roads.find(',', at), kind_roads.size());
      if (on(kind_roads.substr(at, end - at))) return true;
      at = end + 1;
    }
    return false;
  }
};

// Counts of one run, for the bench's figures.
struct Figures {
  std::map<std::string, int> ops;     // by kind
  std::map<std::string, int> faults;  // by kind
  int rounds = 0;
  int settle_passes = 0;
  std::chrono::milliseconds settle_time{0};
  int refused_commands = 0;  // French refusals of a command (an object in the trash, etc.)
  std::map<std::string, int> refusals;  // by command and the refusal's text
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

// A library's English words in a sentence a user reads (the HTTP layer's,
// the JSON reader's).
inline bool library_english_text(const std::string& text) {
  static const std::regex english(
      "error decoding|decoding response|Couldn't|Could not|[Tt]imed? ?out|Connection refused|Failure when|"
      "unexpected (end|token)|Operation too slow|SSL|Empty reply|"
      // the reason phrases of HTTP statuses
      "Bad (Request|Gateway)|Unauthorized|Forbidden|Not Found|Conflict|Too Large|Too Many|Internal Server|"
      "Service Unavailable|Gateway Timeout|unknown status");
  return std::regex_search(text, english);
}

// One inserted run of text of a live room: its item ids and its text.
struct LiveInsert {
  std::uint64_t client = 0;
  std::uint64_t clock = 0;
  std::string text;
  bool deleted = false;
  // Who typed it and at which step (its typist's cache holds it from
  // then); who deleted it, and at which step.
  std::string by;
  int step = 0;
  std::string deleted_by;
  int deleted_step = 0;
  bool lost = false;  // in no file any more (forget_text_in_no_file)
};

// One desktop of the soak and the workspace it holds open.
struct Member : Desktop {
  std::string username;
  std::string ws;
  std::string db_path;
  bool offline = false;

  std::string token;    // its access, for the content rooms
  std::string profile;  // the author the page names in each change, as its own window does

  // The room held open as its window holds it (road "rooms"), and the
  // updates it sent that the room has not answered yet, sent again on the
  // next connection as a window does.
  std::unique_ptr<ContentRoomConnection> room;
  std::vector<std::pair<std::string, std::vector<std::size_t>>> unanswered;  // update, inserts it holds
  std::uint64_t room_clock = 0;
  // The window's document's client: a window opened again on a copy put
  // back makes a new document, with a client of its own.
  std::uint64_t room_client = 0;
  std::uint64_t live_client = 0;  // the same for the live page's window
  // What the room's window holds: what it typed and what the room showed
  // it. Each new connection sends it first, as the page's provider does,
  // so that a room put back gets again what the window still shows.
  std::unique_ptr<crdt::Doc> window_doc = std::make_unique<crdt::Doc>();

  explicit Member(std::string name)
      : username(std::move(name)), profile(load_local_profile(app_db()).value_or(UserProfile{}).id) {}
  Answer call(const std::string& command, const std::string& body) { return fx.call(command, body); }
  // `"changedBy":"<profile>"`, for a command's body.
  std::string by() const { return R"("changedBy":")" + profile + "\""; }
};

inline std::string quoted(const std::string& text) { return "\"" + text + "\""; }
inline std::string n(int number) { return std::to_string(number); }

// The first "id" of a command's answer.
inline std::optional<std::string> answered_id(const Answer& answer) {
  std::smatch id;
  if (answer.status == 200 && std::regex_search(answer.body, id, std::regex("\"id\":\"([^\"]+)\""))) return id[1];
  if (answer.status == 200 && answer.body.size() > 2 && answer.body.front() == '"') return json::from_text<std::string>(answer.body).value_or("");
  return std::nullopt;
}

// A Yjs update of one client: one string item in root "t" (after
// `origin` when given), or only the deletion of whole runs.
inline std::string insert_update(std::uint64_t client, std::uint64_t clock, const std::string& text,
                                 std::optional<std::pair<std::uint64_t, std::uint64_t>> origin) {
  std::string update;
  crdt::write_var_uint(update, 1);  // one client
  crdt::write_var_uint(update, 1);  // one item
  crdt::write_var_uint(update, client);
  crdt::write_var_uint(update, clock);
  if (!origin) {
    update += '\x04';  // a string, no origin: its parent follows
    crdt::write_var_uint(update, 1);
    crdt::write_var_uint(update, 1);
    update += 't';
  } else {
    update += '\x84';  // a string after its left origin
    crdt::write_var_uint(update, origin->first);
    crdt::write_var_uint(update, origin->second);
  }
  crdt::write_var_uint(update, text.size());
  update += text;
  update += '\0';  // no deletions
  return update;
}
inline std::string delete_update(const LiveInsert& run) {
  std::string update;
  crdt::write_var_uint(update, 0);  // no items
  crdt::write_var_uint(update, 1);  // deletions of one client
  crdt::write_var_uint(update, run.client);
  crdt::write_var_uint(update, 1);
  crdt::write_var_uint(update, run.clock);
  crdt::write_var_uint(update, run.text.size());
  return update;
}

// One row of `table` (its id column `id`), every column quoted, as one line;
// empty when the file holds none.
inline std::string row_text(const std::filesystem::path& db, const std::string& table, const std::string& id) {
  std::string columns;
  for (const auto& name : text_lines(rows_text(db, "SELECT name FROM pragma_table_info('" + table + "')")))
    columns += (columns.empty() ? "quote(" : " || '|' || quote(") + name + ")";
  return rows_text(db, "SELECT " + columns + " FROM " + table + " WHERE id = '" + id + "'");
}

class World;

// One kind of operation: how a step of it is drawn and made, and what the
// server must hold once everyone settled.
struct KindSpec {
  const char* name;     // French, in the figures and the lists
  const char* road;     // nullptr: the base list; else its roads, separated by commas
  int weight = 0;       // among its road's kinds, for the second stream
  const char* makes;    // what its steps number (`object`), nullptr none
  const char* uses;     // what `object` names, nullptr none
  const char* uses2;    // what `other` names, nullptr none
  void (*play)(World&, Member&, const Op&);
  // Each id it made is held by the server (a query of ids), unless its
  // removal was acknowledged since; nullptr no such check.
  const char* held = nullptr;
};

inline std::string describe(const Op& op);

// The server, its proxy and the members, set up with a type, a text
// property and three tags that everyone holds; then the list is played.
class World {
 public:
  static const std::vector<KindSpec>& kinds();
  static const KindSpec& spec(Kind kind) { return kinds()[static_cast<std::size_t>(kind)]; }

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
    if (auto failed = setup("upsert_property_definition", definition("d-note", "Note", "text"))) return failed;
    for (const char* name : {"Rouge", "Vert", "Bleu"}) {
      if (auto failed = setup("create_tag", std::string(R"({"name":")") + name + "\"}")) return failed;
      tags_.push_back(json::from_text<Tag>(last_body_).value_or(Tag{}).id);
    }
    if (auto failed = setup("create_object", R"({"object":{"object_type_id":"page","name":"Page vivante",)"
                                             R"("placement":{},"created_by":")" + owner.profile + "\"}}"))
      return failed;
    objects_[kLivePage] = json::from_text<Object>(last_body_).value_or(Object{}).id;
    if (settings_.on("relations"))
      if (auto failed = setup("upsert_property_definition", definition("d-lien", "Lien", "relation"))) return failed;
    if (settings_.on("rooms")) {
      if (auto failed = setup("create_object", R"({"object":{"object_type_id":"page","name":"Page des salles",)"
                                               R"("placement":{},"created_by":")" + owner.profile + "\"}}"))
        return failed;
      room_page_ = json::from_text<Object>(last_body_).value_or(Object{}).id;
    }
    if (auto failed = set_up_content_roads(owner)) return failed;
    if (auto failed = settle()) return "mise en place : " + *failed;
    if (settings_.on("reader") || settings_.on("admin")) {
      auto accesses = list_workspace_accesses(owner.app_db(), owner.secrets(), ws_);
      if (!accesses) return "accès : " + accesses.error();
      for (const auto& access : *accesses) {
        if (access.profile_id == members_.back()->profile) reader_access_ = access.id;
        if (access.profile_id == members_[2]->profile) admin_access_ = access.id;
      }
      if (reader_access_.empty() || admin_access_.empty()) return "accès des invités introuvable";
    }
    return std::nullopt;
  }

  void play(const Op& op) {
    Member& m = *members_[static_cast<std::size_t>(op.member) % members_.size()];
    if (settings_.trace) std::cerr << "[soak] " << describe(op) << std::endl;
    const KindSpec& kind = spec(op.kind);
    ++outcome_.figures.ops[kind.name];
    ++step_;
    // A step whose thing was never made in this replay is passed over.
    if (kind.uses && op.object != kLivePage && !thing(kind.uses, op.object)) return;
    if (kind.uses2 && op.other >= 0 && !thing(kind.uses2, op.other)) return;
    playing_revoked_ = is_revoked(m);
    kind.play(*this, m, op);
    playing_revoked_ = false;
  }

  // Faults off, everyone online, rounds until a whole pass changes nothing
  // and nothing waits (bounded); an error says what never settled.
  std::optional<std::string> settle(int most_passes = 30) {
    proxy_->forward_all();
    if (lowered_) set_reader_role("editor");
    const auto begun = std::chrono::steady_clock::now();
    int quiet = 0;
    for (int pass = 0; pass < most_passes; ++pass) {
      ++outcome_.figures.settle_passes;
      bool still = false;
      for (auto& member : members_) {
        member->offline = false;
        // A revoked copy's rounds are refused: it takes no part in the calm.
        if (is_revoked(*member)) continue;
        remote::forget_push_pause(ws_);
        if (settings_.trace) std::cerr << "[soak] calme : tour de " << member->username << std::endl;
        auto result = member->try_round(ws_, member->username);
        ++outcome_.figures.rounds;
        if (!asset_upload_ended() ||
            rows_text(member->db_path, "SELECT CAST(COUNT(*) AS TEXT) FROM pending_asset_uploads") != "0\n")
          still = true;
        if (!result) {
          note_shown(*member, "tour", result.error());
          still = true;
          continue;
        }
        for (const auto& line : result->refused) note_shown(*member, "refus", line);
        if (!result->synced || result->unsent > 0 || result->changed) still = true;
        if (!member->unanswered.empty() && !flush_room(*member)) still = true;
        if (!download_live_pages(*member)) still = true;
      }
      quiet = still ? 0 : quiet + 1;
      // The server stamps a page as edited when it flushes its room, some
      // seconds after the text: the calm holds only past that moment, and
      // the rounds after it bring the stamp to every copy.
      if (quiet == 2 && !rooms_flushed()) {
        while (!rooms_flushed()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        quiet = 0;
        continue;
      }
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
    if (revoked_ >= 0) {
      Member& revoked = *members_[static_cast<std::size_t>(revoked_)];
      check_revoked_copy(revoked, "à la fin");
      rejoin(revoked);
    }
    if (auto failed = settle()) fail("calme", *failed);
    compare_tables();
    for (auto& member : members_) {
      const std::string queued = rows_text(member->db_path, "SELECT CAST(COUNT(*) AS TEXT) FROM sync_queue");
      if (queued != "0\n") fail("file d'envoi", member->username + " garde " + queued.substr(0, queued.size() - 1));
      const std::string uploads = rows_text(member->db_path, "SELECT CAST(COUNT(*) AS TEXT) FROM pending_asset_uploads");
      if (uploads != "0\n") {
        // The round's own lines about files say why they stayed.
        std::string told;
        for (const auto& line : text_lines(member->log_text()))
          if (line.find("fichier") != std::string::npos || line.find("asset") != std::string::npos) told = line;
        fail("fichiers en attente", member->username + " garde " + uploads.substr(0, uploads.size() - 1) +
                                        (told.empty() ? "" : " ; dernière ligne : " + told));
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
    check_held();
    check_deleted_tasks();
    if (settings_.on("deletions")) check_deletions();
    if (settings_.on("trash-snapshots")) check_full_trash_rows();
    if (settings_.on("fields")) check_fields();
    if (settings_.on("kind-change")) {
      const std::string unconverted = rows_text(
          server_db_, "SELECT v.object_id || ' ' || v.value FROM property_values v JOIN property_definitions d ON "
                      "d.id = v.property_definition_id WHERE d.value_kind = 'number' AND json_type(v.value) NOT IN "
                      "('integer', 'real', 'null') ORDER BY 1");
      if (!unconverted.empty()) fail("valeur de l'ancien genre", unconverted);
    }
    if (settings_.on("versions")) {
      // Each restoration makes a version of that one label (road "version-restore").
      const std::string doubled = rows_text(
          server_db_, "SELECT label FROM versions WHERE label IS NOT NULL AND label <> '" + std::string(kSafetyLabel) +
                          "' GROUP BY label HAVING COUNT(*) > 1");
      if (!doubled.empty()) fail("version en double", doubled);
      for (const auto& id : text_lines(rows_text(server_db_, "SELECT id FROM versions")))
        if (deleted_versions_.contains(id)) fail("version supprimée revenue", id);
    }
    if (settings_.on("asset-delete")) check_deleted_assets();
    check_live_text();
    check_cached_text();
    check_content_writes();
    return outcome_;
  }

  const Outcome& outcome() const { return outcome_; }
  // The tables compared again as they stand, without settling: what the
  // server wrote since the calm shows here.
  std::vector<std::string> differences_now() {
    const std::size_t before = outcome_.failures.size();
    compare_tables();
    std::vector<std::string> out(outcome_.failures.begin() + static_cast<std::ptrdiff_t>(before), outcome_.failures.end());
    outcome_.failures.resize(before);
    return out;
  }
  std::string server_logs() const { return server_->logs(); }

 private:
  static constexpr const char* kSecret = "create-secret-of-the-seeded-sync-soak-run";
  // How long after a room's last text the server has flushed it: more than
  // a second of quiet, counted in whole seconds, then its pass every 3 s.
  static constexpr std::chrono::seconds kServerRoomFlushWithin{7};

  void note_text_sent(const std::vector<std::string>& pages) {
    text_sent_ = std::chrono::steady_clock::now();
    const auto second = static_cast<std::int64_t>(std::time(nullptr));
    for (const auto& page : pages) text_sent_at_[page] = second;
  }

  // Whether the server flushed the rooms given text since it came: its
  // flush stamps the page in a second at least one past the text's (more
  // than a second of quiet), which no write of a calm gives. A page whose
  // stamp never comes (gone from the server, or its room had nothing to
  // stamp) stops the wait once the flush's time has passed.
  bool rooms_flushed() {
    if (!text_sent_ || std::chrono::steady_clock::now() >= *text_sent_ + kServerRoomFlushWithin) return true;
    for (const auto& [page, second] : text_sent_at_)
      if (rows_text(server_db_, "SELECT id FROM objects WHERE id = '" + page +
                                    "' AND updated_at <= " + std::to_string(second)) != "")
        return false;
    return true;
  }

  std::string definition(const std::string& id, const std::string& name, const std::string& kind) const {
    return R"({"definition":{"id":")" + id + R"(","object_type_id":")" + type_ + R"(","name":")" + name +
           R"(","value_kind":")" + kind + R"(","container_kind":")" + (kind == "relation" ? "list" : "single") +
           R"(","is_required":false,"is_shown_in_header":false,"position":0}})";
  }

  std::optional<std::string> open(Member& member, const WorkspaceEntry& row) {
    member.ws = row.id;
    member.db_path = row.db_path;
    member.token = row.auth_token.value_or("");
    auto answer = member.call("open_workspace", R"({"workspaceId":")" + row.id + R"(","name":"Équipe"})");
    if (answer.status != 200) return "ouverture chez " + member.username + " : " + answer.body;
    return std::nullopt;
  }

  // The id of the `number`th thing of `space` made in this run.
  std::optional<std::string> thing(const std::string& space, int number) const {
    if (space == "objet") {
      auto found = objects_.find(number);
      if (found == objects_.end()) return std::nullopt;
      return found->second;
    }
    if (space == "tâche") {
      auto found = tasks_.find(number);
      if (found == tasks_.end()) return std::nullopt;
      return found->second;
    }
    auto found = made_.find({space, number});
    if (found == made_.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::string> object(int number) const { return thing("objet", number); }
  // What the list calls the thing of `id` (" « tâche 12 »"), which names
  // it the same in every replay of a list, for the failures; empty for a
  // thing the list did not make.
  std::string list_name(const std::string& id) const {
    const auto named = [](const std::string& space, int number) { return " « " + space + " " + n(number) + " »"; };
    for (const auto& [number, made] : objects_)
      if (made == id) return number == kLivePage ? std::string(" « objet vivante »") : named("objet", number);
    for (const auto& [number, made] : tasks_)
      if (made == id) return named("tâche", number);
    for (const auto& [key, made] : made_)
      if (made == id) return named(key.first, key.second);
    return {};
  }
  // Records what an acknowledged step made, for the server's check.
  void made(const Op& op, const std::string& id) {
    const KindSpec& kind = spec(op.kind);
    if (kind.makes == std::string_view("objet")) objects_[op.object] = id;
    else if (kind.makes == std::string_view("tâche")) tasks_[op.object] = id;
    else made_[{kind.makes, op.object}] = id;
    if (kind.held && !playing_revoked_) held_[kind.held].insert(id);
    made_by_[id] = {members_[static_cast<std::size_t>(op.member) % members_.size()]->username, step_};
  }
  void gone(const std::string& id) { gone_.insert(id); }
  void deleted_task(const Member& m, const std::string& id) {
    if (playing_revoked_) return;
    deleted_tasks_.insert(id);
    task_deleted_by_[id] = {m.username, step_};
  }

  // A task's deletion is for good: once calm, neither the server nor any
  // copy holds it again, nor its journal (task ids are never drawn again).
  void check_deleted_tasks() {
    std::vector<std::pair<std::string, std::filesystem::path>> copies{{"serveur", server_db_}};
    for (auto& member : members_) copies.emplace_back(member->username, member->db_path);
    for (const auto& id : deleted_tasks_)
      for (const auto& [who, db] : copies) {
        const std::string q = "'" + id + "'";
        // Every kind of row it holds, so that the failure tells its facet
        // and journal from its row alone.
        const std::string held =
            rows_text(db, "SELECT kinds FROM (SELECT group_concat(kind, ', ') AS kinds FROM (SELECT 'objet' AS kind "
                          "FROM objects WHERE id = " + q + " UNION ALL SELECT 'tâche' WHERE EXISTS(SELECT 1 FROM "
                          "task_details WHERE object_id = " + q + ") UNION ALL SELECT 'journal' WHERE EXISTS(SELECT 1 "
                          "FROM object_events WHERE object_id = " + q + "))) WHERE kinds IS NOT NULL");
        if (!held.empty())
          fail("tâche supprimée revenue", who + " : " + id + list_name(id) + " (" + held.substr(0, held.size() - 1) + ")");
      }
  }

  // Road "deletions": a row's change that a command acknowledged, and a
  // deletion, with the row as its deleter held it. A deletion holds on the
  // server unless someone changed the row after it, another member had
  // a change of it still to send when it was made, or a server put back
  // holds the row otherwise than its deleter did: from the server's rows
  // alone, a change made there since cannot be told from such a row. Nor
  // does it hold when a put-back loses another member's change of a row
  // held otherwise than by its deleter (see note_backup_rows).
  struct Deletion {
    std::string table;
    std::string id;
    std::string by;
    std::string row;  // as its deleter held it
    int step = 0;
    bool may_fail = false;
  };
  void edited(const std::string& id) { last_edit_[id] = step_; }
  void deleted(const Member& m, const std::string& table, const std::string& id, const std::string& row) {
    if (playing_revoked_) return;  // never sent: the server keeps the row
    gone(id);
    // A tag's deletion takes it off every object; another member's later
    // edit of the tag may bring it back, bare.
    if (table == "tags")
      std::erase_if(tag_writes_.by_key, [&](const auto& write) { return write.first.second == id; });
    if (!settings_.on("deletions")) return;
    Deletion deletion{table, id, m.username, row, step_};
    // A row its deleter's copy never held (made by another, not pulled yet)
    // is no deletion a user makes: the command finds nothing to delete.
    deletion.may_fail = row.empty();
    for (const auto& other : members_)
      if (other.get() != &m &&
          !rows_text(other->db_path, "SELECT 'x' FROM sync_queue WHERE entity_id = '" + id + "' LIMIT 1").empty())
        deletion.may_fail = true;
    // So is a change a put-back lost that another member's copy has not
    // found yet: it goes again once that copy finds the server put back,
    // and the server, keeping no deletion, takes it as the row it lacks.
    if (!deletion.may_fail && std::filesystem::exists(server_db_)) {
      const std::string lost = changes_a_file_lacks(server_db_, "entity_id = '" + id + "'");
      for (const auto& other : members_) {
        if (other.get() == &m || rows_text(other->db_path, lost).empty()) continue;
        const std::string held = row_text(other->db_path, table, id);
        if (!held.empty() && held != row) deletion.may_fail = true;
      }
    }
    // Once a server was put back, a tag goes again too, whole as a copy
    // that has not found it yet holds it, with a change of a link that
    // names it, unsent or lost: the link going again would name nothing there.
    if (!deletion.may_fail && put_back_ && table == "tags" && std::filesystem::exists(server_db_)) {
      const std::string links = changes_a_file_lacks(server_db_, "entity_kind = 'object_tags' AND field = '" + id + "'");
      for (const auto& other : members_)
        if (other.get() != &m && !rows_text(other->db_path, links).empty() &&
            !row_text(other->db_path, table, id).empty())
          deletion.may_fail = true;
    }
    deletions_.push_back(std::move(deletion));
  }
  // The rows of a copy's changes whose acknowledgement the server file `db`
  // lacks (only those `which` names when given, an SQL condition on
  // sync_changed_fields): still to send, past its revision, or from a run
  // that did not write that revision there.
  static std::string changes_a_file_lacks(const std::filesystem::path& db, const std::string& which = {}) {
    std::string stretches;
    for (const auto& line : text_lines(rows_text(
             db, "SELECT first_revision || ', ' || quote(lineage) FROM revision_lineages ORDER BY 1")))
      stretches += (stretches.empty() ? "VALUES (" : ", (") + line + ")";
    const auto revisions = text_lines(rows_text(db, "SELECT CAST(revision AS TEXT) FROM metadata_revision"));
    if (revisions.empty()) return "SELECT NULL WHERE false";  // a file being put back
    const std::string& revision = revisions.front();
    return "WITH stretches(first_revision, lineage) AS (" +
           (stretches.empty() ? "SELECT 0, '' WHERE false" : stretches) +
           ") SELECT DISTINCT entity_id FROM sync_changed_fields WHERE field <> '-'" +
           (which.empty() ? "" : " AND " + which) +
           " AND (acknowledged_revision IS NULL OR acknowledged_revision > " + revision +
           " OR acknowledged_lineage IS NOT (SELECT lineage FROM stretches"
           " WHERE first_revision <= acknowledged_revision ORDER BY first_revision DESC LIMIT 1))";
  }
  // At a put-back, the deletions of a row the backup holds otherwise or
  // that their deleter's copy forgot, and those of a row another member
  // holds otherwise than its deleter did with a change of it the put-back
  // loses: that member sends the change again, and a row carries no time
  // of its change, nor does the server keep the deletion, so that from the
  // rows alone a change the deleter never saw, made before the deletion,
  // cannot be told from one made after it.
  void note_backup_rows() {
    // A backup from before an object: every copy that holds it makes it
    // again with every link it holds, over the changes of its links made
    // since, in the order the copies find the server put back.
    std::set<std::string> in_backup;
    for (const auto& id : text_lines(rows_text(backup_, "SELECT id FROM objects"))) in_backup.insert(id);
    for (const auto& member : members_) {
      std::set<std::string> held, links;
      for (const auto& id : text_lines(rows_text(member->db_path, "SELECT id FROM objects"))) held.insert(id);
      for (const auto& link :
           text_lines(rows_text(member->db_path, "SELECT object_id || ' ' || tag_id FROM object_tags")))
        links.insert(link);
      for (auto& [key, by_member] : tag_writes_.by_key)
        if (!in_backup.contains(key.first) && held.contains(key.first))
          by_member.try_emplace(member->username, links.contains(key.first + " " + key.second));
    }
    // The rows of each member's changes whose acknowledgement the backup lacks.
    const std::string lost = changes_a_file_lacks(backup_);
    std::map<std::string, std::set<std::string>> sent_again;  // member → ids
    for (const auto& member : members_)
      for (const auto& id : text_lines(rows_text(member->db_path, lost)))
        sent_again[member->username].insert(id);
    for (auto& deletion : deletions_) {
      if (deletion.may_fail) continue;
      const std::string there = row_text(backup_, deletion.table, deletion.id);
      deletion.may_fail = !there.empty() && there != deletion.row;
      // Nor does a deletion hold that its deleter's copy, put back since
      // from a backup of before it, no longer knows: no copy sends it again,
      // and the row the backup holds comes back to every copy. Nor where the
      // backup lacks the row but lists no deletion of it either: a copy that
      // sends the row again makes it there as it held it.
      const bool forgotten = copy_put_back_over(deletion.by, deletion.step);
      if (!there.empty() && forgotten) deletion.may_fail = true;
      const std::string listed = "SELECT entity_id FROM deleted_rows WHERE entity_id = '" + deletion.id + "'";
      const bool listed_deleted = forgotten && !rows_text(backup_, listed).empty();
      for (const auto& other : members_) {
        if (deletion.may_fail) break;
        if (other->username == deletion.by || !sent_again[other->username].contains(deletion.id)) continue;
        const std::string held = row_text(other->db_path, deletion.table, deletion.id);
        deletion.may_fail = !held.empty() && (held != deletion.row || (forgotten && !listed_deleted));
      }
    }
  }
  void check_deletions() {
    for (const auto& d : deletions_) {
      const auto edit = last_edit_.find(d.id);
      if (d.may_fail || (edit != last_edit_.end() && edit->second > d.step)) continue;
      if (!rows_text(server_db_, "SELECT id FROM " + d.table + " WHERE id = '" + d.id + "'").empty())
        fail("suppression perdue", d.id + list_name(d.id) + " (" + d.table + "), supprimé par " + d.by + " à l'étape " + n(d.step));
    }
  }
  // A restore, a purge: the step's object out of the trash.
  void from_trash(Member& m, const Op& op, bool purge) {
    const std::string id = op.object == kLivePage ? objects_[kLivePage] : *object(op.object);
    std::string trash = rows_text(m.db_path, "SELECT id FROM trash WHERE original_entry_id = '" + id + "'");
    if (trash.empty()) return;
    trash = trash.substr(0, trash.find('\n'));
    auto answer = command(m, purge ? "delete_trash_entry" : "restore_trash_entry",
                          R"({"trashId":")" + trash + "\"," + m.by() + "}");
    if (purge && answer.status == 200) gone(id);
  }

  Answer command(Member& m, const std::string& name, const std::string& body) {
    auto answer = m.call(name, body);
    if (answer.status != 200) refused(m, name, answer.body);
    return answer;
  }
  // Road "pm-removals": the thing `op` names archived or brought back, by
  // the step's number; or deleted, and then no longer owed to the server.
  void archive_or_restore(Member& m, const Op& op, const char* space, const char* archive, const char* restore) {
    command(m, op.number % 2 ? archive : restore, R"({"id":")" + *thing(space, op.object) + "\"}");
  }
  void remove(Member& m, const Op& op, const char* space, const char* name) {
    const std::string id = *thing(space, op.object);
    if (command(m, name, R"({"id":")" + id + "\"}").status == 200) gone(id);
  }

  // The proxy's rule for one step: a fault on the first request of its
  // route (every one for a delay) that `m` sends, so that the round beside
  // it never takes the fault in its place.
  void arm(const Op& op, const Member& m) {
    if (op.net == Net::Clean) {
      proxy_->forward_all();
      return;
    }
    ++outcome_.figures.faults[std::string(kNetNames[static_cast<int>(op.net)]) +
                              (op.route == Route::Push || op.route == Route::First
                                   ? ""
                                   : std::string(" (") + kRouteNames[static_cast<int>(op.route)] + ")")];
    using Fault = ombrel::testing::FaultProxy::Fault;
    using Rule = ombrel::testing::FaultProxy::Rule;
    Rule rule;
    switch (op.net) {
      case Net::Clean: break;
      case Net::Cut: rule = Rule{Fault::DropReply}; break;
      case Net::Gateway: rule = Rule{Fault::OwnError, {}, 502}; break;
      case Net::Delay: rule = Rule{Fault::Forward, std::chrono::milliseconds(op.delay_ms)}; break;
      case Net::Portal:
        rule = Rule{Fault::OwnError, {}, 200};
        rule.body = "<!doctype html><html><body><h1>Connexion au Wi-Fi</h1></body></html>\n";
        break;
      case Net::Bare204: rule = Rule{Fault::OwnError, {}, 204}; rule.body = ""; break;
      case Net::Stall: rule = Rule{Fault::Stall}; break;
    }
    const Route route = op.route;
    const bool every = op.net == Net::Delay;
    proxy_->choose(
        [rule, route, every, done = false](const std::string& method, const std::string& target) mutable {
          const bool matches =
              route == Route::First ||
              (route == Route::Push && method == "POST" && target.find("/push") != std::string::npos) ||
              (route == Route::Pull && target.find("/snapshot") != std::string::npos) ||
              (route == Route::Trash && target.find("/trash/") != std::string::npos) ||
              (route == Route::Version && target.find("/version") != std::string::npos) ||
              (route == Route::Asset && target.find("/asset/") != std::string::npos);
          if (done || !matches) return Rule{};
          done = !every;
          return rule;
        },
        "Bearer " + m.token);
  }

  bool asset_upload_ended() {
    for (int i = 0; i < 2000; ++i) {
      if (remote::begin_asset_upload(ws_)) return true;  // none in flight; the marker goes at once
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  void one_round(Member& m) {
    ++outcome_.figures.rounds;
    auto result = m.try_round(ws_, m.username);
    if (is_revoked(m)) {
      check_revoked_round(m, result);
      return;
    }
    if (!result) {
      note_shown(m, "tour", result.error());
      return;
    }
    for (const auto& line : result->refused) note_shown(m, "refus", line);
  }

  void round(Member& m, const Op& op) {
    arm(op, m);
    round_clean_ = op.net == Net::Clean;
    // The pause after a failed push belongs to the process, which four
    // desktops share here: each round starts as after its pause, unless the
    // pause runs as it does for one desktop.
    if (!settings_.on("backoff")) remote::forget_push_pause(ws_);
    Member* beside = op.other >= 0 ? members_[static_cast<std::size_t>(op.other) % members_.size()].get() : nullptr;
    const bool two = beside && beside != &m && !beside->offline;
    if (two) {
      ++outcome_.figures.faults["deux tours à la fois"];
      std::thread second([&] { one_round(*beside); });
      one_round(m);
      second.join();
    } else {
      one_round(m);
    }
    // The upload a round started is its own, under its fault: the four
    // desktops share one upload of the workspace at a time in this
    // process, and one left running would take the next step's fault, or
    // keep the next member's round from uploading, as the threads run.
    (void)asset_upload_ended();
    proxy_->forward_all();
    round_clean_ = true;
    // A revoked copy's window is closed: its rooms refuse it.
    if (two && !is_revoked(*beside)) download_live_pages(*beside);
    if (!is_revoked(m)) download_live_pages(m);
  }

  // What the page's download does after a round, for the pages typed in
  // live: each member's cache of them goes through their rooms when it holds
  // unsent text or is behind (false when a room did not answer). On every
  // road: a pull counts on it to send the text a copy holds unsent (it keeps
  // an object so marked alive until then, beside the host's trash row).
  bool download_live_pages(Member& m) {
    std::vector<std::string> pages{objects_[kLivePage]};
    if (!room_page_.empty()) pages.push_back(room_page_);
    for (const auto& page : content_pages()) pages.push_back(page);
    bool sent = false;
    auto failed = take_content_through_rooms(m, proxy_->port(), ws_, m.token, pages, &sent);
    // Only a cache's own edits are text for the room: a download alone
    // leaves the server nothing to stamp.
    if (sent) note_text_sent(pages);
    if (failed) {
      note_shown(m, "contenu", *failed);
      return false;
    }
    return true;
  }

  // One insert at the end of the member's own run of text in the live
  // page's root "t", sent to its room on the server itself: a Yjs update of
  // one item by the member's own client, after its previous item.
  void live_edit(Member& m, int number) {
    if (is_reader(m) || is_revoked(m) || live_purged_) return;  // a reader's window does not type
    const std::string insert = "[" + m.username + ":" + std::to_string(number) + "]";
    if (m.live_client == 0) m.live_client = client_of(m);
    const std::uint64_t client = m.live_client;
    std::uint64_t& clock = live_clocks_[m.username];
    const auto update = insert_update(client, clock, insert,
                                      clock == 0 ? std::nullopt : std::optional(std::pair{client, clock - 1}));
    // On the road "backup" the window's cache keeps what it typed first, as
    // the page's binding does, and a window types only in a page its copy
    // holds (one moved to the trash here shows no editor); what the room did
    // not take then goes with the page's download.
    const bool backup = settings_.on("backup");
    if (backup && cache_content(m, ws_, objects_[kLivePage], update, true).body != "true") return;
    auto failed = send_content_update(server_->port(), ws_, objects_[kLivePage], m.token, update);
    if (!failed) note_text_sent({objects_[kLivePage]});
    if (failed) note_shown(m, "salle", *failed);
    if (failed && !backup) return;
    live_insert_steps_[insert] = step_;
    clock += insert.size();
    live_client_ends_[client] = clock;
    live_inserts_.push_back(insert);
  }
  std::uint64_t client_of(const Member& m) const {
    std::uint64_t client = 1000;
    while (members_[client - 1000].get() != &m) ++client;
    return client;
  }

  // Road "rooms": an insert after any run the room took (or at the start),
  // or the deletion of one, through the member's room held open across the
  // proxy; what the room has not answered goes again on the next connection.
  // On the road "backup" the window's cache keeps what it typed first, as
  // the page's binding does, and the window types only where its copy lets
  // it: a copy that still holds a reader's role (it has not yet seen the
  // role given back) shows no editor, and its cache refuses the edit. Typed
  // there all the same, the text would live in no cache, the only thing
  // that brings it back once the server is put back to an older file.
  void room_edit(Member& m, const Op& op) {
    if (is_reader(m) || is_revoked(m)) return;
    // The window types after, or deletes, only what it shows: what its room
    // sent it while it was open, which a room put back may no longer hold.
    if (m.room) {
      std::string state;
      if (m.room->ask(state)) m.room.reset();
      else see_in_window(m, state);
    }
    const auto* shown = m.window_doc->root("t");
    const std::string window_text = shown ? crdt::plainText(*shown) : std::string();
    std::vector<std::size_t> alive;
    for (std::size_t i = 0; i < room_inserts_.size(); ++i)
      if (!room_inserts_[i].deleted && !room_inserts_[i].lost && room_taken_.contains(i) &&
          window_text.find(room_inserts_[i].text) != std::string::npos)
        alive.push_back(i);
    const auto typed = [&](const std::string& update) {
      return !settings_.on("backup") || cache_content(m, ws_, room_page_, update, true).body == "true";
    };
    if (!alive.empty() && op.number % 5 == 0) {
      LiveInsert& run = room_inserts_[alive[static_cast<std::size_t>(op.other) % alive.size()]];
      auto update = delete_update(run);
      if (!typed(update)) return;
      run.deleted = true;
      run.deleted_by = m.username;
      run.deleted_step = step_;
      (void)m.window_doc->apply(update);
      m.unanswered.push_back({std::move(update), {}});
    } else {
      if (m.room_client == 0) m.room_client = client_of(m) + 100;
      LiveInsert run;
      run.client = m.room_client;
      run.clock = m.room_clock;
      run.text = "<" + m.username + ":" + n(op.number) + ">";
      run.by = m.username;
      run.step = step_;
      std::optional<std::pair<std::uint64_t, std::uint64_t>> origin;
      if (!alive.empty() && op.other % 3 != 0) {
        const LiveInsert& after = room_inserts_[alive[static_cast<std::size_t>(op.other) % alive.size()]];
        origin = std::pair{after.client, after.clock + after.text.size() - 1};
      }
      auto update = insert_update(run.client, run.clock, run.text, origin);
      if (!typed(update)) return;
      (void)m.window_doc->apply(update);
      m.unanswered.push_back({std::move(update), {room_inserts_.size()}});
      m.room_clock += run.text.size();
      room_inserts_.push_back(run);
    }
    flush_room(m);
  }
  // What the room sent the window goes into its document and, as the
  // page's binding keeps it, into its cache: the text it types after among it.
  void see_in_window(Member& m, const std::string& state) {
    (void)m.window_doc->apply(state);
    if (settings_.on("backup")) cache_content(m, ws_, room_page_, state, false);
  }
  // Sends what the room has not answered, on a new connection when the
  // last one ended; false when some is still unanswered.
  bool flush_room(Member& m) {
    while (!m.unanswered.empty()) {
      if (!m.room) {
        m.room = std::make_unique<ContentRoomConnection>(proxy_->port(), ws_, room_page_, m.token);
        if (auto failed = m.room->send(m.window_doc->encodeStateAsUpdate())) {
          note_shown(m, "salle", *failed);
          m.room.reset();
          return false;
        }
        note_text_sent({room_page_});
      }
      std::string shown;
      if (auto failed = m.room->send(m.unanswered.front().first, &shown)) {
        note_shown(m, "salle", *failed);
        m.room.reset();
        return false;
      }
      note_text_sent({room_page_});
      for (std::size_t i : m.unanswered.front().second) room_taken_.insert(i);
      see_in_window(m, shown);
      m.unanswered.erase(m.unanswered.begin());
    }
    return true;
  }

  // The page's text on the server: its content rows while it is alive, the
  // content its trash entry keeps while it is in the trash; `more`, an
  // update applied after them.
  std::string server_text(const std::string& page, const std::string& more = {}) {
    auto conn = open_migrated(server_db_);
    auto rows = db::read_all_rows(conn, "SELECT update_bytes FROM object_content_updates WHERE object_id = ?1 ORDER BY id",
                                  {page}, [](const db::Row& row) { return row.bytes(0); });
    crdt::Doc doc;
    if (rows)
      for (const auto& bytes : *rows) (void)doc.apply(std::string(bytes.begin(), bytes.end()));
    if (!more.empty()) (void)doc.apply(more);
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

  // The live pages' text on the server holds every insert a room took,
  // once, whether the page is alive or in the trash, and none deleted; each
  // member's room serves the same text as the server's rows.
  void check_live_text() {
    if (!live_inserts_.empty() && !live_purged_) {
      const std::string text = server_text(objects_[kLivePage]);
      for (const auto& insert : live_inserts_) {
        const auto at = text.find(insert);
        if (at == std::string::npos) fail("contenu", "la saisie " + insert + " manque au serveur");
        else if (text.find(insert, at + 1) != std::string::npos) fail("contenu", "la saisie " + insert + " est doublée");
      }
      for (const auto& insert : live_removed_)
        if (text.find(insert) != std::string::npos)
          fail("contenu", "la saisie " + insert + ", ôtée par le retour à une version, reste");
    }
    if (room_page_.empty() || room_inserts_.empty()) return;
    const std::string text = server_text(room_page_);
    for (std::size_t i = 0; i < room_inserts_.size(); ++i) {
      const auto& run = room_inserts_[i];
      if (run.lost) continue;
      const auto at = text.find(run.text);
      if (!room_taken_.contains(i)) fail("salle", "la saisie " + run.text + " n'a jamais été prise");
      else if (run.deleted && at != std::string::npos) fail("contenu", "la saisie effacée " + run.text + " reste");
      else if (!run.deleted && at == std::string::npos) fail("contenu", "la saisie " + run.text + " manque au serveur");
      else if (!run.deleted && text.find(run.text, at + 1) != std::string::npos)
        fail("contenu", "la saisie " + run.text + " est doublée");
    }
    for (auto& member : members_) {
      ContentRoomConnection room(proxy_->port(), ws_, room_page_, member->token);
      const std::string served = room.text();
      if (served != text) fail("contenu", "la salle de " + member->username + " sert « " + served + " », le serveur « " + text + " »");
    }
  }
  // What each copy's cache holds of the live pages the server holds too:
  // the cache may be behind, never ahead nor other.
  void check_cached_text() {
    std::vector<std::string> pages;
    if (!live_inserts_.empty() && !live_purged_) pages.push_back(objects_[kLivePage]);
    if (!room_page_.empty() && !room_inserts_.empty()) pages.push_back(room_page_);
    for (const auto& page : pages) {
      const std::string text = server_text(page);
      for (auto& member : members_) {
        const auto held = cached_state(*member, page);
        if (!held) continue;
        const std::string merged = server_text(page, *held);
        if (merged != text)
          fail("contenu", "la copie de " + member->username + " tient « " + ContentRoomConnection::text_of_state(*held) +
                              " », le serveur « " + text + " »");
      }
    }
  }

  // Every table of the server against each member's, then the tables no
  // list names.
  void compare_tables() {
    std::vector<TableSpec> specs = compared_table_specs();
    // A copy keeps its own journal lines of an object whose trash row the
    // server dropped, to send once the object is back; one that no file
    // holds any more never is.
    std::string in_no_file;
    for (const auto& id : trashed_in_no_file_) in_no_file += (in_no_file.empty() ? "'" : ", '") + id + "'";
    const std::string journal_where = "object_id NOT IN (" + in_no_file + ")";
    if (!in_no_file.empty())
      for (auto& spec : specs)
        if (std::string_view(spec.table) == "object_events") spec.where = journal_where.c_str();
    std::vector<std::string> server_rows;
    for (const auto& table : specs) server_rows.push_back(table_rows(server_db_, table, settings_.roads));
    for (auto& member : members_)
      for (std::size_t t = 0; t < specs.size() && !is_revoked(*member); ++t) {
        const auto differences =
            table_differences(specs[t], server_rows[t], table_rows(member->db_path, specs[t], settings_.roads));
        if (differences.empty()) continue;
        std::string detail = member->username + " a " + differences.front();
        for (std::size_t i = 1; i < differences.size(); ++i) detail += "\n    " + differences[i];
        fail(specs[t].label, detail);
      }
    for (const auto& table : uncompared_tables(server_db_)) fail("table non comparée", table);
  }

  // Road "trash-snapshots": a trash row a copy holds whole (its own, or
  // fetched for a restore) is the server's, to the letter.
  void check_full_trash_rows() {
    const std::string full = "SELECT id || ' ' || snapshot FROM trash WHERE json_extract(snapshot, '$.content_pending') = 0";
    std::map<std::string, std::string> on_server;
    for (const auto& line : text_lines(rows_text(server_db_, full))) on_server[line.substr(0, line.find(' '))] = line;
    for (auto& member : members_)
      for (const auto& line : text_lines(rows_text(member->db_path, full)))
        if (auto server = on_server.find(line.substr(0, line.find(' '))); server != on_server.end() && server->second != line)
          fail("instantané de corbeille", member->username + " a l'entrée " + server->first + " autre que le serveur");
  }

  // What a command acknowledged is held by the server (alive or in the
  // trash), unless its removal was acknowledged too.
  bool ever_trashed(const std::string& id) const {
    return std::any_of(trash_moves_.begin(), trash_moves_.end(), [&](const auto& move) { return move.first.second == id; });
  }
  void check_held() {
    std::set<std::string> alive;
    for (const auto& id : text_lines(rows_text(server_db_, "SELECT id FROM objects"))) alive.insert(id);
    std::set<std::string> in_trash;
    for (const auto& id : text_lines(rows_text(server_db_, "SELECT original_entry_id FROM trash"))) in_trash.insert(id);
    for (const auto& [query, ids] : held_) {
      std::set<std::string> on_server(in_trash);
      for (const auto& id : text_lines(rows_text(server_db_, query))) on_server.insert(id);
      for (const auto& id : ids) {
        // A test case goes with its workstream, wherever it was made.
        const auto in = case_workstream_.find(id);
        if (in != case_workstream_.end() && gone_.contains(in->second)) continue;
        // So does an object's own definition with its object, once in the
        // trash: what is written under an object meanwhile is the trash's matter.
        if (const auto owner = definition_owner_.find(id);
            owner != definition_owner_.end() && (!alive.contains(owner->second) || ever_trashed(owner->second)))
          continue;
        if (!gone_.contains(id) && !on_server.contains(id)) fail("perdu", id + list_name(id) + " (" + query + ")");
      }
    }
  }

  using FieldKey = std::pair<std::string, std::string>;
  // What the model holds of one kind of field, member by member: a named
  // field of an entity (its value as text) or an object's link to a tag (on
  // or off). A write of either goes from the files alike, and is forgotten
  // alike once no file holds it.
  template <class V>
  struct Writes {
    using Read = std::optional<V> (*)(db::Connection& conn, const FieldKey& key);
    Writes(const char* kind, Read read) : kind(kind), read(read) {}
    const char* kind;  // as its figures name it
    Read read;         // what a file holds of the field, when it holds its entity
    std::map<FieldKey, std::map<std::string, V>> by_key;   // key → member → its write that stands
    std::map<FieldKey, std::map<std::string, int>> steps;  // key → member → the step of that write
    // Member → key → its writes since its copy's backup, in order, each with its step.
    std::map<std::string, std::map<FieldKey, std::vector<std::pair<V, int>>>> since_backup;
    // Member → key → its write when its copy's backup was taken.
    std::map<std::string, std::map<FieldKey, V>> at_backup;
    // Writes (key, member) a put-back of the server lost that only copies
    // hold, until one sends them again or none holds them.
    std::set<std::pair<FieldKey, std::string>> in_copies_alone;

    bool holds(const std::filesystem::path& file, const FieldKey& key, const V& value) const {
      if (!std::filesystem::exists(file)) return false;
      auto conn = open_migrated(file);
      return read(conn, key) == value;
    }
  };
  static std::optional<std::string> read_field(db::Connection& conn, const FieldKey& key) {
    auto value = db::read_all_rows(conn, field_reads().at(key.first), {key.second}, db::column_text);
    if (!value || value->size() != 1) return std::nullopt;
    return value->front();
  }
  // On when the object holds its link to the tag (key: object, tag).
  static std::optional<bool> read_link(db::Connection& conn, const FieldKey& key) {
    auto held = db::read_all_rows(conn,
                                  "SELECT (SELECT COUNT(*) FROM objects WHERE id = ?1) || "
                                  "(SELECT COUNT(*) FROM object_tags WHERE object_id = ?1 AND tag_id = ?2)",
                                  {key.first, key.second}, db::column_text);
    if (!held || held->size() != 1 || held->front().starts_with('0')) return std::nullopt;
    return held->front() == "11";
  }
  template <class V>
  void note_write(Writes<V>& w, const Member& m, const FieldKey& key, const V& value) {
    if (playing_revoked_) return;  // never sent
    w.by_key[key][m.username] = value;
    w.steps[key][m.username] = step_;
    w.since_backup[m.username][key].emplace_back(value, step_);
  }

  // Road "fields": each field a member wrote holds, on the server, the last
  // value one of its writers gave it (two members' changes of two fields of
  // one object both kept; the same field, one of the two).
  // A write counts when the writer held the object alive, as a window shows
  // it; an object that went to the trash, with what was under it, is left
  // out (what happens to a change made meanwhile is the trash's own matter).
  void note_field(const Member& m, const std::string& field, const std::string& id, const std::string& value) {
    if (!settings_.on("fields") || trashed_.contains(id)) return;
    if (rows_text(m.db_path, "SELECT id FROM objects WHERE id = '" + id + "'").empty()) return;
    note_write(field_writes_, m, {field, id}, value);
  }
  void note_trashed(const Member& m, const std::string& id) {
    if (!settings_.on("fields")) return;
    trashed_.insert(id);
    for (const auto& under : text_lines(rows_text(
             m.db_path, "WITH RECURSIVE under(id) AS (SELECT id FROM tree_entries WHERE parent_entry_id = '" + id +
                            "' UNION SELECT t.id FROM tree_entries t JOIN under u ON t.parent_entry_id = u.id) "
                            "SELECT id FROM under")))
      trashed_.insert(under);
  }
  void forget_field(const std::string& field, const std::string& id) {
    field_writes_.by_key.erase({field, id});
  }
  void forget_fields(const std::string& id) {
    const auto of_id = [&](const auto& write) { return write.first.second == id; };
    std::erase_if(field_writes_.by_key, of_id);
    // Nor what a copy's backup held of them: the rewrite came later, and a
    // copy put back to that backup ends on the rewrite's values once the
    // server took it, on the backup's if not. Unchecked until written again.
    for (auto& [member, then] : field_writes_.at_backup) std::erase_if(then, of_id);
    for (auto& [member, since] : field_writes_.since_backup) std::erase_if(since, of_id);
    std::erase_if(field_writes_.in_copies_alone, [&](const auto& write) { return write.first.second == id; });
  }
  // An object's tags merge tag by tag (each member's change of one tag is
  // kept beside another's change of another): what counts is, for each tag
  // a member put on or took off, whether it is on.
  void note_tag(const Member& m, const std::string& id, const std::string& tag, bool on) {
    // A revoked copy's link is never sent: it leaves no write to look for.
    if (!settings_.on("fields") || trashed_.contains(id) || playing_revoked_) return;
    if (rows_text(m.db_path, "SELECT id FROM objects WHERE id = '" + id + "'").empty()) return;
    note_write(tag_writes_, m, {id, tag}, on);
    auto& by_member = tag_writes_.by_key[{id, tag}];
    // Another member's copy may send this link later, as it holds it, over
    // this change: a copy that finds the server put back to before the
    // object makes it again with every link it holds, and its change, still
    // to send or not yet made, lands after this one or before it.
    const bool server_lacks = std::filesystem::exists(server_db_) &&
                              rows_text(server_db_, "SELECT id FROM objects WHERE id = '" + id + "'").empty();
    for (const auto& other : members_) {
      if (other.get() == &m) continue;
      std::string pending = rows_text(
          other->db_path,
          "SELECT CASE WHEN EXISTS (SELECT 1 FROM json_each(payload, '$.tag_ids') WHERE value = '" + tag +
              "') THEN 'on' ELSE 'off' END FROM sync_queue WHERE entity_kind = 'object_tags' AND entity_id = '" + id +
              "' AND EXISTS (SELECT 1 FROM json_each(payload, '$.changed') WHERE value = '" + tag +
              "') ORDER BY id DESC LIMIT 1");
      if (pending.empty() && server_lacks &&
          !rows_text(other->db_path, "SELECT id FROM objects WHERE id = '" + id + "'").empty())
        pending = rows_text(other->db_path, "SELECT CASE WHEN EXISTS (SELECT 1 FROM object_tags WHERE object_id = '" +
                                                id + "' AND tag_id = '" + tag + "') THEN 'on' ELSE 'off' END");
      if (!pending.empty()) by_member.try_emplace(other->username, pending == "on\n");
    }
  }
  std::vector<std::string> tags_on(const Member& m, const std::string& id) {
    return text_lines(rows_text(m.db_path, "SELECT tag_id FROM object_tags WHERE object_id = '" + id + "'"));
  }
  void note_tags(const Member& m, const std::string& id, const std::vector<std::string>& before,
                 const std::vector<std::string>& after) {
    auto holds = [](const std::vector<std::string>& tags, const std::string& t) {
      return std::find(tags.begin(), tags.end(), t) != tags.end();
    };
    for (const auto& t : before)
      if (!holds(after, t)) note_tag(m, id, t, false);
    for (const auto& t : after)
      if (!holds(before, t)) note_tag(m, id, t, true);
  }
  static const std::map<std::string, std::string>& field_reads() {
    static const std::map<std::string, std::string> reads = {
        {"nom", "SELECT name FROM objects WHERE id = ?1"},
        {"icône", "SELECT COALESCE(icon, '∅') FROM objects WHERE id = ?1"},
        // '∅' once cleared (road "clear-values").
        {"note", "SELECT COALESCE((SELECT value FROM property_values WHERE object_id = ?1 AND property_definition_id = "
                 "'d-note'), '∅') FROM objects WHERE id = ?1"},
        {"échéance", "SELECT COALESCE(deadline, '∅') FROM task_details WHERE object_id = ?1"},
    };
    return reads;
  }
  // Whether a file other than `m`'s copy holds it: the server, its backup,
  // or a copy that pulled it.
  template <class V>
  bool held_beside(const Writes<V>& w, const Member& m, const FieldKey& key, const V& value) const {
    if (w.holds(server_db_, key, value) || w.holds(backup_, key, value)) return true;
    return std::any_of(members_.begin(), members_.end(), [&](const auto& other) {
      return other.get() != &m && w.holds(other->db_path, key, value);
    });
  }
  // Of `m`'s writes `written` (key → value), those a file other than its
  // copy holds, as above, each file opened once.
  template <class V>
  std::set<FieldKey> held_beside(const Writes<V>& w, const Member& m, const std::map<FieldKey, V>& written) const {
    std::set<FieldKey> held;
    if (written.empty()) return held;
    std::vector<std::filesystem::path> files{server_db_, backup_};
    for (const auto& other : members_)
      if (other.get() != &m) files.push_back(other->db_path);
    for (const auto& file : files) {
      if (!std::filesystem::exists(file)) continue;
      auto conn = open_migrated(file);
      for (const auto& [key, value] : written)
        if (!held.contains(key) && w.read(conn, key) == value) held.insert(key);
    }
    return held;
  }
  void check_fields() {
    const auto& reads = field_reads();
    auto conn = open_migrated(server_db_);
    for (const auto& [key, by_member] : field_writes_.by_key) {
      const auto& [field, id] = key;
      if (trashed_.contains(id)) continue;
      auto alive = db::read_all_rows(conn, "SELECT id FROM objects WHERE id = ?1", {id}, db::column_text);
      if (!alive || alive->empty()) continue;
      auto value = db::read_all_rows(conn, reads.at(field), {id}, db::column_text);
      const std::string now = value && !value->empty() ? value->front() : std::string("(aucune)");
      std::string written;
      bool kept = false;
      for (const auto& [who, v] : by_member) {
        kept = kept || v == now;
        written += (written.empty() ? "" : ", ") + who + " « " + v + " »";
      }
      if (!kept)
        fail("champ perdu", field + " de " + id + list_name(id) + " vaut « " + now + " » ; écrit : " + written);
    }
    for (const auto& [key, by_member] : tag_writes_.by_key) {
      const auto& [id, tag] = key;
      if (trashed_.contains(id)) continue;
      auto alive = db::read_all_rows(conn, "SELECT id FROM objects WHERE id = ?1", {id}, db::column_text);
      auto gone = db::read_all_rows(conn, "SELECT id FROM tags WHERE id = ?1", {tag}, db::column_text);
      if (!alive || alive->empty() || !gone || gone->empty()) continue;
      auto on = db::read_all_rows(conn, "SELECT tag_id FROM object_tags WHERE object_id = ?1 AND tag_id = ?2", {id, tag},
                                  db::column_text);
      const bool now = on && !on->empty();
      bool kept = false;
      std::string written;
      for (const auto& [who, v] : by_member) {
        kept = kept || v == now;
        written += (written.empty() ? "" : ", ") + who + (v ? " la pose" : " l'ôte");
      }
      if (!kept)
        fail("champ perdu", "étiquette " + tag + list_name(tag) + " de " + id + list_name(id) + (now ? " posée" : " ôtée") +
                                " ; " + written);
    }
  }

  bool is_reader(const Member& m) const { return lowered_ && &m == members_.back().get(); }
  // Road "reader": the last guest's access, lowered to reader and back.
  void set_reader_role(const std::string& role) {
    Member& owner = *members_[0];
    auto done = set_workspace_access_role(owner.app_db(), owner.secrets(), ws_, reader_access_, role);
    if (!done) {
      note_shown(owner, "rôle", done.error());
      return;
    }
    lowered_ = role != "editor";
  }

  // Road "admin": the second guest raised to administrator (his copy may
  // then purge and empty the trash), or lowered back to editor, perhaps
  // before his copy sent what only an administrator may.
  void set_admin_role() {
    Member& owner = *members_[0];
    const std::string role = raised_ ? "editor" : "admin";
    if (auto done = set_workspace_access_role(owner.app_db(), owner.secrets(), ws_, admin_access_, role); !done) {
      note_shown(owner, "rôle", done.error());
      return;
    }
    raised_ = !raised_;
  }

  // Road "backup": a copy of the server's database as an administrator
  // takes one while it runs, and the server stopped and started on it.
  void take_backup() {
    std::filesystem::remove(backup_);
    auto conn = open_migrated(server_db_);
    if (auto done = conn.execute_batch("VACUUM INTO '" + backup_.string() + "'"); !done)
      fail("sauvegarde", done.error().display());
    lowered_in_backup_ = lowered_;
  }
  void put_backup_back() {
    if (!std::filesystem::exists(backup_)) return;
    ++outcome_.figures.faults["sauvegarde remise"];
    put_back_ = true;
    put_back_step_ = step_;
    note_backup_rows();
    // A version made since the backup is gone from the file put back; its
    // maker's copy makes it again, and one deleted since is deleted again.
    server_->stop(SIGTERM);
    forget_rows_in_server_alone();
    const auto fields_held = writes_held(field_writes_);
    const auto tags_held = writes_held(tag_writes_);
    for (const char* end : {"-wal", "-shm"}) std::filesystem::remove(server_db_.string() + end);
    std::filesystem::copy_file(backup_, server_db_, std::filesystem::copy_options::overwrite_existing);
    forget_in_server_alone(field_writes_, fields_held, " du seul serveur remis");
    forget_in_server_alone(tag_writes_, tags_held, " du seul serveur remis");
    forget_members_in_server_alone();
    forget_deleted_assets_in_no_file();
    restart_server();
    // The accesses are the backup's again, but a role lowered since stays
    // lowered: the last guest is a reader if he was one in either.
    lowered_ = lowered_ || lowered_in_backup_;
    forget_text_in_no_file();
    forget_content_in_no_file();
    forget_task_deletions_in_no_file();
  }
  // A task's deletion that no file holds any more (its deleter's copy and
  // the server each put back to before it, no other copy having pulled it)
  // while a file holds the task: no program can send it again, and the task
  // comes back to every copy.
  void forget_task_deletions_in_no_file() {
    if (!settings_.on("copy-backup") || deleted_tasks_.empty()) return;
    std::vector<std::filesystem::path> files{server_db_};
    for (const auto& member : members_) files.push_back(member->db_path);
    std::set<std::string> deletion_held, task_held;
    for (const auto& file : files) {
      for (const auto& id : text_lines(rows_text(file, "SELECT object_id FROM purged_objects p WHERE NOT EXISTS("
                                                       "SELECT 1 FROM objects o WHERE o.id = p.object_id)")))
        deletion_held.insert(id);
      for (const auto& id : text_lines(rows_text(file, "SELECT object_id FROM task_details"))) task_held.insert(id);
    }
    for (auto it = deleted_tasks_.begin(); it != deleted_tasks_.end();) {
      if (deletion_held.contains(*it) || !task_held.contains(*it)) {
        ++it;
        continue;
      }
      ++outcome_.figures.faults["suppression de tâche dans aucun fichier"];
      it = deleted_tasks_.erase(it);
    }
  }

  // A row made since the backup put back that no copy holds any more, its
  // maker's copy put back since from a backup of before it, and no other
  // copy having pulled it, was in the server's file alone: no program can
  // make it again. A row another copy dropped stays counted.
  void forget_rows_in_server_alone() {
    if (!settings_.on("copy-backup")) return;
    const std::string trash = " UNION SELECT original_entry_id FROM trash";
    for (const auto& [query, ids] : held_) {
      std::set<std::string> elsewhere;
      std::vector<std::filesystem::path> files{backup_};
      for (const auto& member : members_) files.push_back(member->db_path);
      for (const auto& file : files)
        for (const auto& id : text_lines(rows_text(file, query + trash))) elsewhere.insert(id);
      for (const auto& id : text_lines(rows_text(server_db_, query + trash)))
        if (const auto by = made_by_.find(id); ids.contains(id) && !elsewhere.contains(id) &&
                                                by != made_by_.end() && copy_put_back_over(by->second.first, by->second.second)) {
          gone(id);
          ++outcome_.figures.faults["ligne du seul serveur remis"];
        }
    }
    forget_trashed_objects_in_server_alone();
  }
  // Each member's write of the kind that the server's file holds, as
  // (key, member).
  template <class V>
  std::set<std::pair<FieldKey, std::string>> writes_held(const Writes<V>& w) const {
    std::set<std::pair<FieldKey, std::string>> held;
    auto conn = open_migrated(server_db_);
    for (const auto& [key, by_member] : w.by_key) {
      const auto now = w.read(conn, key);
      if (!now) continue;
      for (const auto& [who, v] : by_member)
        if (v == *now) held.insert({key, who});
    }
    return held;
  }
  // A write the server's file held until it was put back (`held`), made on
  // a copy put back since from a backup of before it, that neither the file
  // put back nor any copy or copy's backup holds, was in the server's file
  // alone: no program can send it again. The member's write is then the
  // one of theirs another file holds, or the one its copy came back with.
  // One that only other copies hold (they pulled it) waits for them to send
  // it again; a copy of theirs put back first leaves it in no file either
  // (see held_in_copy_alone). `figure` ends the name it is counted under.
  template <class V>
  void forget_in_server_alone(Writes<V>& w, const std::set<std::pair<FieldKey, std::string>>& held,
                              const char* figure) {
    if (!settings_.on("copy-backup")) return;
    for (const auto& [key, who] : held) {
      const auto writes = w.by_key.find(key);
      if (writes == w.by_key.end()) continue;
      const auto mine = writes->second.find(who);
      if (mine == writes->second.end()) continue;
      const V value = mine->second;
      auto& steps = w.steps[key];
      const auto step = steps.find(who);
      if (step == steps.end() || !copy_put_back_over(who, step->second) || w.holds(server_db_, key, value))
        continue;
      if (std::any_of(members_.begin(), members_.end(),
                      [&](const auto& member) { return w.holds(member->db_path, key, value); }) ||
          std::any_of(copy_backups_.begin(), copy_backups_.end(),
                      [&](const auto& backup) { return w.holds(backup.second.file, key, value); })) {
        w.in_copies_alone.insert({key, who});
        continue;
      }
      ++outcome_.figures.faults[w.kind + std::string(figure)];
      const Member& member = **std::find_if(members_.begin(), members_.end(),
                                            [&](const auto& m) { return m->username == who; });
      // The backup its copy was last put back from, when it is the one kept
      // and was taken before the write.
      std::optional<std::pair<V, int>> then;
      const auto backup = copy_backups_.find(who);
      const auto& put_backs = copy_put_backs_[who];
      if (backup != copy_backups_.end() && !put_backs.empty() &&
          put_backs.back().second == backup->second.step && backup->second.step < step->second)
        if (const auto had = w.at_backup[who].find(key); had != w.at_backup[who].end())
          then = {had->second, backup->second.step};
      if (const auto stands = standing(w, member, key, value)) then = stands;
      if (then) {
        mine->second = then->first;
        step->second = then->second;
      } else {
        writes->second.erase(mine);
        steps.erase(step);
      }
      if (writes->second.empty()) w.by_key.erase(writes);
    }
  }
  // Of the writes a put-back of the server lost that only copies held, those
  // `m`'s copy holds as it goes back to its backup: once it is back, one that
  // no copy sent again since may be in no file.
  template <class V>
  std::set<std::pair<FieldKey, std::string>> held_in_copy_alone(Writes<V>& w, const Member& m) {
    std::set<std::pair<FieldKey, std::string>> held;
    for (auto it = w.in_copies_alone.begin(); it != w.in_copies_alone.end();) {
      const auto writes = w.by_key.find(it->first);
      const auto mine = writes == w.by_key.end() ? nullptr : &writes->second;
      if (mine && mine->contains(it->second) && w.holds(m.db_path, it->first, mine->at(it->second))) {
        held.insert(*it);
        it = w.in_copies_alone.erase(it);
      } else {
        ++it;
      }
    }
    return held;
  }
  // Of `m`'s writes of `key` since its copy's backup, the latest but `lost`
  // that a file other than its copy holds (the server took it, a copy pulled
  // it), with its step: the member's write that stands.
  template <class V>
  std::optional<std::pair<V, int>> standing(Writes<V>& w, const Member& m, const FieldKey& key,
                                            const V& lost) {
    const auto& since = w.since_backup[m.username];
    const auto written = since.find(key);
    if (written == since.end()) return std::nullopt;
    for (auto v = written->second.rbegin(); v != written->second.rend(); ++v)
      if (v->first != lost && held_beside(w, m, key, v->first)) return *v;
    return std::nullopt;
  }
  // A move to the trash a command acknowledged, by whom and when.
  void note_trash_move(const Member& m, const std::string& id) { trash_moves_[{m.username, id}] = step_; }
  // An object in the server's trash that the backup put back lacks, and
  // that the other copies hold only as light rows of that trash (its name,
  // neither its row nor its text), was whole in the server's file and in
  // its trasher's copy alone: once that copy went back to a backup of
  // before the move, no program can make it again either.
  void forget_trashed_objects_in_server_alone() {
    const auto objects = held_.find("SELECT id FROM objects");
    if (objects == held_.end()) return;
    const std::string whole =
        "SELECT id FROM objects UNION SELECT original_entry_id FROM trash"
        " WHERE json_extract(snapshot, '$.object') IS NOT NULL OR json_extract(snapshot, '$.folder') IS NOT NULL"
        " OR json_extract(snapshot, '$.whiteboard') IS NOT NULL";
    std::set<std::string> elsewhere;
    for (const auto& id : text_lines(rows_text(backup_, "SELECT id FROM objects UNION SELECT original_entry_id FROM trash")))
      elsewhere.insert(id);
    for (const auto& member : members_)
      for (const auto& id : text_lines(rows_text(member->db_path, whole))) elsewhere.insert(id);
    std::map<std::string, std::string> by_profile;
    for (const auto& member : members_) by_profile[member->profile] = member->username;
    for (const auto& line :
         text_lines(rows_text(server_db_, "SELECT original_entry_id || ' ' || COALESCE(deleted_by, '') FROM trash"))) {
      const std::string id = line.substr(0, line.find(' '));
      const auto trasher = by_profile.find(line.substr(line.find(' ') + 1));
      if (!objects->second.contains(id) || elsewhere.contains(id) || trasher == by_profile.end()) continue;
      const auto moved = trash_moves_.find({trasher->second, id});
      if (moved != trash_moves_.end() && copy_put_back_over(trasher->second, moved->second)) {
        gone(id);
        trashed_in_no_file_.insert(id);
        ++outcome_.figures.faults["corbeille du seul serveur remis"];
      }
    }
  }

  // Road "copy-backup": a member's backup of their own copy, taken as their
  // backup tool takes it while the program runs, with what the model held
  // of that member's writes then (Writes::at_backup).
  struct CopyBackup {
    std::filesystem::path file;
    int step = 0;
  };
  template <class V>
  void note_copy_backup(Writes<V>& w, const Member& m) {
    auto& then = w.at_backup[m.username];
    then.clear();
    for (const auto& [key, by_member] : w.by_key)
      if (auto mine = by_member.find(m.username); mine != by_member.end()) then[key] = mine->second;
    w.since_backup.erase(m.username);
  }
  void take_copy_backup(Member& m) {
    if (is_revoked(m)) return;  // its copy is left as the revocation found it
    CopyBackup backup{dir_.path() / ("copie-de-" + m.username + ".db"), step_};
    std::filesystem::remove(backup.file);
    auto conn = open_migrated(m.db_path);
    if (auto done = conn.execute_batch("VACUUM INTO '" + backup.file.string() + "'"); !done) {
      fail("sauvegarde de copie", m.username + " : " + done.error().display());
      return;
    }
    note_copy_backup(field_writes_, m);
    note_copy_backup(tag_writes_, m);
    copy_backups_[m.username] = std::move(backup);
  }
  // The program ended (`op.number` odd) or the workspace closed, the copy
  // put back from the member's backup, the workspace opened again on it.
  void put_copy_back(Member& m, const Op& op) {
    if (is_revoked(m)) return;
    const auto found = copy_backups_.find(m.username);
    if (found == copy_backups_.end()) return;
    ++outcome_.figures.faults["copie remise de sa sauvegarde"];
    copy_put_backs_[m.username].emplace_back(step_, found->second.step);
    forget_unsent_writes(m, found->second);
    const auto session = m.fx.app.states.find<WorkspaceSession>();
    if (op.number % 2) {
      fold_open_workspace(*session);
      fold_write_ahead_logs(m.fx.data_dir());
    }
    {
      auto lock = lock_state(session->mutex);
      if (!lock) {
        fail("remise de copie", m.username + " : " + lock.error());
        return;
      }
      session->open.reset();
    }
    m.room.reset();  // the window's room goes with its program
    // and so does what it typed and had not sent: its cache is the backup's now.
    for (const auto& [update, inserts] : m.unanswered) {
      for (std::size_t i : inserts) room_inserts_[i].lost = true;
      if (inserts.empty())
        for (auto& run : room_inserts_)
          if (run.deleted && run.deleted_by == m.username && delete_update(run) == update) run.deleted = false;
    }
    m.unanswered.clear();
    const auto fields_here = held_in_copy_alone(field_writes_, m);
    const auto tags_here = held_in_copy_alone(tag_writes_, m);
    for (const char* end : {"-wal", "-shm"}) std::filesystem::remove(m.db_path + end);
    std::filesystem::copy_file(found->second.file, m.db_path, std::filesystem::copy_options::overwrite_existing);
    auto answer = m.call("open_workspace", R"({"workspaceId":")" + m.ws + R"(","name":"Équipe"})");
    if (answer.status != 200) fail("remise de copie", m.username + " ne rouvre pas sa copie : " + answer.body);
    forget_in_server_alone(field_writes_, fields_here, " des seules copies remises");
    forget_in_server_alone(tag_writes_, tags_here, " des seules copies remises");
    // The windows opened again make new documents of the pages they show,
    // each with a client of its own: the old clients' last runs may be in
    // no file, and a run numbered after them would wait for them forever.
    m.room_client = next_room_client_++;
    m.room_clock = 0;
    m.window_doc = std::make_unique<crdt::Doc>();
    if (!room_page_.empty())
      if (const auto held = cached_state(m, room_page_)) (void)m.window_doc->apply(*held);
    m.live_client = next_room_client_++;
    live_clocks_[m.username] = 0;
    std::erase_if(content_clients_, [&](const auto& window) { return window.first.first == m.username; });
    forget_text_in_no_file();
    forget_content_in_no_file();
    forget_task_deletions_in_no_file();
  }
  // A deletion a window still holds to send goes with its next connection.
  bool deletion_unanswered(const LiveInsert& run) const {
    const std::string update = delete_update(run);
    return std::any_of(members_.begin(), members_.end(), [&](const auto& member) {
      return std::any_of(member->unanswered.begin(), member->unanswered.end(),
                         [&](const auto& sent) { return sent.first == update; });
    });
  }
  // Whether `who`'s copy was put back, since `step`, from a backup of before
  // it: what was written then on that copy alone is in no file.
  bool copy_put_back_over(const std::string& who, int step) const {
    const auto found = copy_put_backs_.find(who);
    return found != copy_put_backs_.end() &&
           std::any_of(found->second.begin(), found->second.end(),
                       [&](const auto& put_back) { return put_back.first > step && put_back.second < step; });
  }
  // The page's text as every file holds it: the server's and each copy's
  // cache merged, as they would be once each cache went through the room.
  std::string text_in_any_file(const std::string& page) {
    crdt::Doc caches;
    for (auto& member : members_)
      if (const auto held = cached_state(*member, page)) (void)caches.apply(*held);
    return server_text(page, caches.encodeStateAsUpdate());
  }
  // The state a member's cache holds of a page, when it holds one.
  std::optional<std::string> cached_state(Member& m, const std::string& page) {
    auto held = m.call("read_cached_content", R"({"workspaceId":")" + ws_ + R"(","targetId":")" + page + "\"}");
    if (held.status != 200 || held.body.size() < 2 || held.body[0] != '\2') return std::nullopt;
    return held.body.substr(1);
  }
  // Text typed, or deleted, on a copy put back since from a backup of
  // before it, that neither the server nor any copy's cache holds any more:
  // the model forgets it as the files did (a text deleted there shows
  // again). Any other text the server must still come to hold.
  void forget_text_in_no_file() {
    if (!settings_.on("copy-backup")) return;
    if (!room_page_.empty() && !room_inserts_.empty()) {
      const std::string text = text_in_any_file(room_page_);
      for (std::size_t i = 0; i < room_inserts_.size(); ++i) {
        auto& run = room_inserts_[i];
        if (run.lost || !room_taken_.contains(i)) continue;
        const bool shown = text.find(run.text) != std::string::npos;
        if (!run.deleted && !shown && copy_put_back_over(run.by, run.step)) {
          run.lost = true;
          ++outcome_.figures.faults["saisie en salle dans aucun fichier"];
        } else if (run.deleted && shown && copy_put_back_over(run.deleted_by, run.deleted_step) &&
                   !deletion_unanswered(run)) {
          run.deleted = false;
          ++outcome_.figures.faults["effacement en salle dans aucun fichier"];
        }
      }
    }
    if (live_inserts_.empty() || live_purged_) return;
    const std::string text = text_in_any_file(objects_[kLivePage]);
    std::erase_if(live_inserts_, [&](const std::string& insert) {
      const std::string by = insert.substr(1, insert.find(':') - 1);
      if (text.find(insert) != std::string::npos || !copy_put_back_over(by, live_insert_steps_[insert])) return false;
      ++outcome_.figures.faults["saisie dans aucun fichier"];
      return true;
    });
  }
  // What a copy put back from its backup forgets: every write its member
  // made on it since the backup that the server had not taken when it was
  // put back. An object, a task or another row made since and held by no
  // other file; a field or a tag of an entity whose change the copy still
  // had to send or to see acknowledged, or whose acknowledgement a server put
  // back since no longer holds, or that the server acknowledged without
  // keeping it and no other file holds, which goes back to what the member
  // had written of it at the backup, unless the server took it, a reply
  // lost on the way; a deletion of a row the server still holds; the live
  // page's text typed since and held by the cache alone.
  void forget_unsent_writes(Member& m, const CopyBackup& backup) {
    std::set<std::string> unsent;
    for (const auto& id : text_lines(rows_text(
             m.db_path, "SELECT entity_id FROM sync_queue UNION SELECT entity_id FROM sync_changed_fields "
                        "WHERE field <> '-' AND acknowledged_revision IS NULL")))
      unsent.insert(id);
    for (const auto& id : acknowledged_by_a_file_put_back_since(m)) unsent.insert(id);
    // A write the server may have taken stays beside the others as a value
    // it may hold; a field none of whose writes surely holds any more is
    // left unchecked, its value the one before them.
    const std::string taken_back = m.username + " (pris par le serveur avant la remise, étape " + n(step_) + ")";
    // Of a field's writes lost here, one made since the backup that another
    // file holds (the server took it, a copy pulled it) is the member's
    // write that stands, rather than the backup's. A write the server
    // acknowledged yet does not hold, and no other file holds, is lost too:
    // the server set it aside (a task's facet sent to a server put back to
    // before the task), and the copy did not pull since, which would have
    // found that put-back and sent the task again.
    const auto forget = [&](auto& w, const auto& entity_of) {
      const auto& then_by_key = w.at_backup[m.username];
      // Whether the copy going back loses the member's write of `key`: one
      // it holds no longer once back at its backup.
      const auto changed_since = [&](const auto& key, const auto& by_member) {
        const auto mine = by_member.find(m.username);
        const auto then = then_by_key.find(key);
        return mine != by_member.end() && (then == then_by_key.end() || then->second != mine->second);
      };
      std::decay_t<decltype(then_by_key)> acknowledged;
      for (const auto& [key, by_member] : w.by_key)
        if (changed_since(key, by_member) && !unsent.contains(entity_of(key)))
          acknowledged.emplace(key, by_member.at(m.username));
      const auto kept = held_beside(w, m, acknowledged);
      for (auto it = w.by_key.begin(); it != w.by_key.end();) {
        auto& by_member = it->second;
        auto& steps = w.steps[it->first];
        const auto mine = by_member.find(m.username);
        const auto then = then_by_key.find(it->first);
        bool lost = changed_since(it->first, by_member);
        if (lost && acknowledged.contains(it->first)) {
          lost = !kept.contains(it->first);
          if (lost) ++outcome_.figures.faults[w.kind + std::string(" accusé de la seule copie remise")];
        }
        if (lost) {
          by_member[taken_back] = mine->second;
          if (const auto stands = standing(w, m, it->first, mine->second)) {
            by_member[m.username] = stands->first;
            steps[m.username] = stands->second;
          } else if (then == then_by_key.end()) {
            by_member.erase(m.username);
            steps.erase(m.username);
          } else {
            by_member[m.username] = then->second;
            steps[m.username] = backup.step;
          }
        }
        const bool surely_held = std::any_of(by_member.begin(), by_member.end(), [](const auto& write) {
          return write.first.find(" (pris par le serveur avant la remise") == std::string::npos;
        });
        it = surely_held ? std::next(it) : w.by_key.erase(it);
      }
    };
    forget(field_writes_, [](const FieldKey& key) { return key.second; });  // (field, id)
    forget(tag_writes_, [](const FieldKey& key) { return key.first; });     // (id, tag)
    // Made since the backup, and held by neither the server nor another copy.
    std::set<std::string> in_trash;
    for (const auto& id : text_lines(rows_text(server_db_, "SELECT original_entry_id FROM trash"))) in_trash.insert(id);
    for (const auto& [query, ids] : held_) {
      std::set<std::string> elsewhere(in_trash);
      std::vector<std::filesystem::path> files{server_db_, backup.file};
      for (const auto& other : members_)
        if (other.get() != &m) files.push_back(other->db_path);
      for (const auto& file : files)
        for (const auto& id : text_lines(rows_text(file, query))) elsewhere.insert(id);
      for (const auto& id : text_lines(rows_text(m.db_path, query + " UNION SELECT original_entry_id FROM trash")))
        if (ids.contains(id) && !elsewhere.contains(id)) gone(id);
    }
    // A deletion made since the backup goes with it where the server holds
    // the row; so does one never sent of a row the backup holds, though a
    // put-back of the server lacks the row for now: a copy that pulled it
    // makes it again there, and no file holds the deletion any more. So
    // does one sent that a put-back of the server lost with the row: a copy
    // that still holds the row makes it again.
    for (auto& deletion : deletions_) {
      if (deletion.by != m.username || deletion.step <= backup.step) continue;
      const std::string row = "SELECT id FROM " + deletion.table + " WHERE id = '" + deletion.id + "'";
      const auto held_by_another = [&] {
        if (!rows_text(server_db_, "SELECT entity_id FROM deleted_rows WHERE entity_id = '" + deletion.id + "'").empty())
          return false;
        return std::ranges::any_of(members_, [&](const auto& other) {
          return other.get() != &m && !rows_text(other->db_path, row).empty();
        });
      };
      if (!rows_text(server_db_, row).empty() ||
          (unsent.contains(deletion.id) && !rows_text(backup.file, row).empty()) || held_by_another())
        deletion.may_fail = true;
    }
    for (const auto& [id, by] : task_deleted_by_)
      if (by.first == m.username && by.second > backup.step &&
          !rows_text(server_db_, "SELECT object_id FROM task_details WHERE object_id = '" + id + "'").empty())
        deleted_tasks_.erase(id);
    if (live_inserts_.empty() || live_purged_) return;
    const std::string text = server_text(objects_[kLivePage]);
    const std::string mine = "[" + m.username + ":";
    std::erase_if(live_inserts_, [&](const std::string& insert) {
      return insert.starts_with(mine) && text.find(insert) == std::string::npos;
    });
  }

  // The entities of `m`'s copy whose change the server acknowledged at a
  // revision its file no longer holds: it was put back since to a backup of
  // before that revision (its revision is below it now, or another run wrote
  // it), and this copy pulled nothing from it since, which would have queued
  // the change again. Put back from its own backup too, the copy leaves the
  // change in no file. Read by entity, as the writes unsent are: another
  // field of it that the server still holds stays a value it may show.
  std::set<std::string> acknowledged_by_a_file_put_back_since(const Member& m) {
    std::set<std::string> gone;
    auto server = open_migrated(server_db_);
    const auto revision = read_metadata_revision(server);
    if (!revision) return gone;
    for (const auto& line : text_lines(rows_text(
             m.db_path, "SELECT DISTINCT acknowledged_revision || ' ' || acknowledged_lineage || ' ' || entity_id "
                        "FROM sync_changed_fields WHERE field <> '-' AND acknowledged_lineage IS NOT NULL"))) {
      std::istringstream in(line);
      std::int64_t at = 0;
      std::string lineage, entity;
      in >> at >> lineage >> entity;
      const auto there = lineage_of_revision(server, at);
      if (at > *revision || (there && *there && **there != lineage)) gone.insert(entity);
    }
    return gone;
  }

  // Road "file-moved": the copy's file renamed under the running program
  // (with its log when `op.number` is odd), a rename of the step's object
  // and a round tried, then the file put back in place. Both are refused
  // in French and the model counts the rename as not made.
  void move_file_away(Member& m, const Op& op) {
    ++outcome_.figures.faults["fichier déplacé"];
    const std::filesystem::path at = m.db_path;
    const std::filesystem::path moved = at.parent_path() / ("ancien-" + at.filename().string());
    std::filesystem::rename(at, moved);
    if (op.number % 2)
      for (const char* end : {"-wal", "-shm"})
        if (std::filesystem::exists(at.string() + end)) std::filesystem::rename(at.string() + end, moved.string() + end);
    const auto answer = m.call("rename_object", R"({"id":")" + *object(op.object) + R"(","name":"Nom déplacé )" +
                                                    n(op.number) + "\"," + m.by() + "}");
    if (answer.status == 200)
      fail("fichier déplacé", m.username + " : le renommage est accepté alors que le fichier n'est plus à sa place");
    else {
      refused(m, "rename_object", answer.body);
      // A reader's change is refused for the role before the file is looked
      // at, and so is the last guest's while his copy has not yet pulled
      // the role given back to him.
      if (answer.body.find("déplacé") == std::string::npos && !is_reader(m) &&
          !(&m == members_.back().get() && answer.body.find("Lecture seule") != std::string::npos))
        fail("fichier déplacé", m.username + " : le renommage est refusé sans le dire : " + answer.body);
    }
    if (!m.offline) {
      proxy_->forward_all();
      remote::forget_push_pause(ws_);
      const auto result = m.try_round(ws_, m.username);
      ++outcome_.figures.rounds;
      if (result && result->synced)
        fail("fichier déplacé", m.username + " : le tour se dit fait alors que le fichier n'est plus à sa place");
      else if (!result)
        note_shown(m, "tour", result.error());
    }
    for (const char* end : {"", "-wal", "-shm"})
      if (std::filesystem::exists(moved.string() + end))
        std::filesystem::rename(moved.string() + end, at.string() + end);
  }

  void kill_server() {
    server_->stop(SIGKILL);
    restart_server();
  }
  void restart_server() {
    server_->start();
    if (server_->port() == 0) {
      fail("redémarrage", server_->logs());
      return;
    }
    proxy_->set_upstream(server_->port());
  }

  void refused(const Member& m, const std::string& command, const std::string& text) {
    ++outcome_.figures.refused_commands;
    ++outcome_.figures.refusals[command + " : " + std::regex_replace(text.substr(0, 90), std::regex("[0-9a-f-]{36}"), "…")];
    note_shown(m, command, text);
  }
  void note_shown(const Member& m, const std::string& where, const std::string& text) {
    if (raw_sqlite_text(text)) fail("texte SQLite montré", m.username + " " + where + " : " + text);
    if (settings_.on("english-text") && library_english_text(text))
      fail("texte anglais montré", m.username + " " + where + " : " + text);
  }
  void fail(const std::string& check, const std::string& detail) {
    outcome_.failures.push_back(check + " : " + detail);
  }

  // Road "version-restore": a version of the live page restored as the
  // page restores one: the version read, a version of the page as it
  // stands made first, then the page's text set to the version's (every
  // run the page holds deleted, the version's text typed as one run by the
  // restorer's window) and its name to the version's title. Where copies
  // or the server are put back from backups the text is left as it is:
  // what a cache would send again over the restoration is the backup
  // roads' own matter.
  static constexpr const char* kSafetyLabel = "Avant restauration";
  // Plays `op` as the kind named `name` plays its steps.
  void play_as(std::string_view name, Member& m, const Op& op) {
    for (const auto& kind : kinds())
      if (name == kind.name) return kind.play(*this, m, op);
  }
  void restore_version(Member& m, const Op& op) {
    const std::string page = objects_[kLivePage];
    if (live_purged_ || is_reader(m) || is_revoked(m) ||
        rows_text(m.db_path, "SELECT id FROM objects WHERE id = '" + page + "'").empty())
      return;  // no editor shows it
    const std::string id = *thing("version", op.object);
    auto read = command(m, "get_version", R"({"workspaceId":")" + ws_ + R"(","versionId":")" + id + "\"}");
    if (read.status != 200) return;
    auto version = json::from_text<Version>(read.body);
    if (!version) {
      fail("retour à une version", m.username + " ne lit pas la version " + id + " : " + read.body.substr(0, 200));
      return;
    }
    auto safety = command(m, "create_restore_version", R"({"workspaceId":")" + ws_ + R"(","targetId":")" + page +
                                                           R"(","label":")" + kSafetyLabel + "\"}");
    const auto made = answered_id(safety);
    if (!made) return;
    made_[{"version", -1 - step_}] = *made;
    held_["SELECT id FROM versions"].insert(*made);
    ++outcome_.figures.faults["version restaurée"];
    if (!settings_.on("backup") && !settings_.on("copy-backup")) restore_live_text(m, version->data);
    if (!version->title.empty() &&
        command(m, "rename_object", R"({"id":")" + page + R"(","name":")" + version->title + "\"," + m.by() + "}")
                .status == 200)
      note_field(m, "nom", page, version->title);
  }
  void restore_live_text(Member& m, const std::vector<std::uint8_t>& state) {
    crdt::Doc doc;
    (void)doc.apply(std::string(state.begin(), state.end()));
    const auto* root = doc.root("t");
    const std::string text = root ? crdt::plainText(*root) : std::string();
    // Every run each client typed, deleted at once: clock 0 to its end.
    std::string update;
    crdt::write_var_uint(update, 0);  // no items
    crdt::write_var_uint(update, live_client_ends_.size());
    for (const auto& [client, end] : live_client_ends_) {
      crdt::write_var_uint(update, client);
      crdt::write_var_uint(update, 1);
      crdt::write_var_uint(update, 0);
      crdt::write_var_uint(update, end);
    }
    if (!live_client_ends_.empty()) {
      if (auto failed = send_content_update(server_->port(), ws_, objects_[kLivePage], m.token, update)) {
        note_shown(m, "salle", *failed);
        return;
      }
      note_text_sent({objects_[kLivePage]});
    }
    // What the deletion took and the version does not hold is gone, until
    // a version that holds it is restored.
    std::erase_if(live_removed_, [&](const std::string& insert) { return text.find(insert) != std::string::npos; });
    std::erase_if(live_inserts_, [&](const std::string& insert) {
      if (text.find(insert) != std::string::npos) return false;
      live_removed_.insert(insert);
      return true;
    });
    if (text.empty()) return;
    if (m.live_client == 0) m.live_client = client_of(m);
    std::uint64_t& clock = live_clocks_[m.username];
    const auto typed = insert_update(m.live_client, clock, text,
                                     clock == 0 ? std::nullopt : std::optional(std::pair{m.live_client, clock - 1}));
    if (auto failed = send_content_update(server_->port(), ws_, objects_[kLivePage], m.token, typed)) {
      // The text deleted and the version's never typed: what it held is gone.
      note_shown(m, "salle", *failed);
      live_removed_.insert(live_inserts_.begin(), live_inserts_.end());
      live_inserts_.clear();
      return;
    }
    note_text_sent({objects_[kLivePage]});
    clock += text.size();
    live_client_ends_[m.live_client] = clock;
  }

  // Road "members": the members' list is the server's own, which no copy
  // sends again after a put-back (each registers its own user again): a
  // member added since the backup is gone with it.
  void forget_members_in_server_alone() {
    std::set<std::string> kept;
    for (const auto& name : text_lines(rows_text(backup_, "SELECT username FROM members"))) kept.insert(name);
    for (const auto& [key, name] : made_)
      if (key.first == "membre" && !kept.contains(name) && !gone_.contains(name)) {
        gone(name);
        ++outcome_.figures.faults["membre du seul serveur remis"];
      }
  }

  // Road "asset-delete" beside "backup": a file whose row its copy deleted
  // once sent, and that the server lost since to a backup put back from
  // before it came, is in no file when no copy holds it either: no program
  // can send it again.
  void forget_deleted_assets_in_no_file() {
    std::erase_if(deleted_assets_, [&](const auto& deleted) {
      const std::string& id = deleted.first;
      const auto made = made_by_.find(id);
      if (made == made_by_.end() || made->second.second >= put_back_step_ ||
          !row_text(server_db_, "assets", id).empty() ||
          std::any_of(members_.begin(), members_.end(),
                      [&](const auto& member) { return !row_text(member->db_path, "assets", id).empty(); }))
        return false;
      gone(id);
      ++outcome_.figures.faults["fichier supprimé dans aucun fichier"];
      return true;
    });
  }

  // Road "asset-delete": a file whose row a copy deleted, and that the
  // server holds, comes back to that copy as the server holds it when the
  // page asks for it.
  void check_deleted_assets() {
    for (const auto& [id, who] : deleted_assets_) {
      if (row_text(server_db_, "assets", id).empty()) {
        fail("fichier supprimé", id + list_name(id) + " : le serveur ne le tient plus");
        continue;
      }
      Member& m = **std::find_if(members_.begin(), members_.end(), [&](const auto& x) { return x->username == who; });
      auto answer = m.call("ensure_asset_cached", R"({"workspaceId":")" + ws_ + R"(","assetId":")" + id + "\"}");
      if (answer.status != 200) {
        note_shown(m, "ensure_asset_cached", answer.body);
        fail("fichier supprimé", who + " ne reprend pas " + id + list_name(id) + " : " + answer.body);
        continue;
      }
      // Each copy stamps the file as it stores it: its kind and bytes count.
      const std::string same = "SELECT quote(mime_type) || quote(asset_bytes) FROM assets WHERE id = '" + id + "'";
      if (rows_text(m.db_path, same) != rows_text(server_db_, same))
        fail("fichier supprimé", who + " reprend " + id + list_name(id) + " autre que le serveur");
    }
  }

  // Road "access": the first guest's access revoked by the owner, after a
  // round of his that left nothing to send; his copy's rounds are then
  // refused, in French, and it takes nothing more from the server. He joins
  // again with a new invitation later (at the end at the latest), from an
  // empty copy, and must catch up with the others. Not beside a server put
  // back from a backup, which may lose the new access.
  bool is_revoked(const Member& m) const {
    return revoked_ >= 0 && &m == members_[static_cast<std::size_t>(revoked_)].get();
  }
  void revoke_access() {
    if (revoked_ >= 0 || settings_.on("backup")) return;
    Member& owner = *members_[0];
    Member& guest = *members_[1];
    proxy_->forward_all();
    remote::forget_push_pause(ws_);
    one_round(guest);
    (void)asset_upload_ended();
    for (const char* table : {"sync_queue", "pending_asset_uploads"})
      if (rows_text(guest.db_path, std::string("SELECT CAST(COUNT(*) AS TEXT) FROM ") + table) != "0\n") {
        ++outcome_.figures.faults["révocation remise (envoi en attente)"];
        return;
      }
    if (!guest.unanswered.empty()) return;
    auto accesses = list_workspace_accesses(owner.app_db(), owner.secrets(), ws_);
    if (!accesses) {
      note_shown(owner, "accès", accesses.error());
      return;
    }
    std::string access;
    for (const auto& grant : *accesses)
      if (grant.profile_id == guest.profile) access = grant.id;
    if (access.empty()) {
      fail("révocation", "aucun accès vivant de " + guest.username);
      return;
    }
    if (auto done = revoke_workspace_access(owner.fx.app, owner.app_db(), owner.secrets(), ws_, access); !done) {
      note_shown(owner, "révocation", done.error());
      return;
    }
    ++outcome_.figures.faults["accès révoqué"];
    revoked_ = 1;
    revoked_step_ = step_;
    allowed_ids_.clear();
    const std::string ids = "SELECT id FROM objects UNION SELECT original_entry_id FROM trash";
    for (const auto& file : {server_db_, std::filesystem::path(guest.db_path)})
      for (const auto& id : text_lines(rows_text(file, ids))) allowed_ids_.insert(id);
    guest.room.reset();  // the server closes the revoked access's rooms
  }
  // A revoked copy's round that reached the server (without a fault of the
  // proxy) is refused for the revocation, and says so in French; its copy
  // holds nothing beyond what it held or the server held at the
  // revocation, and what its member made since.
  void check_revoked_round(Member& m, const remote::RoundResult& result) {
    if (!round_clean_) {
      if (!result) note_shown(m, "tour", result.error());
    } else if (!result) {
      note_shown(m, "tour", result.error());
      fail("copie révoquée", m.username + " : le tour échoue sans dire la révocation : " + result.error());
    } else if (result->synced || result->blocked != std::optional<std::string>("access_revoked")) {
      const auto lines = text_lines(m.log_text());
      fail("copie révoquée", m.username + " : le tour de l'étape " + n(step_) +
                                 " n'est pas refusé pour la révocation (blocked : " + result->blocked.value_or("aucun") +
                                 ", synced " + n(result->synced) + ", waiting " + result->waiting.value_or("aucun") +
                                 ", unreached " + n(result->unreached) + ") ; dernière ligne : " +
                                 (lines.empty() ? std::string() : lines.back()));
    } else if (m.log_text().find("accès révoqué") == std::string::npos) {
      fail("copie révoquée", m.username + " : le refus ne le dit pas en français");
    }
    check_revoked_copy(m, "après un tour refusé");
  }
  void check_revoked_copy(Member& m, const std::string& when) {
    for (const auto& id : text_lines(
             rows_text(m.db_path, "SELECT id FROM objects UNION SELECT original_entry_id FROM trash"))) {
      const auto by = made_by_.find(id);
      const bool own = by != made_by_.end() && by->second.first == m.username && by->second.second > revoked_step_;
      if (!allowed_ids_.contains(id) && !own)
        fail("copie révoquée", m.username + " tient " + id + list_name(id) + " " + when + ", venu après la révocation");
    }
  }
  // The revoked member takes the workspace out of his list (its file stays
  // on the disk, set aside) and joins again with a new invitation.
  void rejoin(Member& m) {
    Member& owner = *members_[0];
    proxy_->forward_all();
    auto removed = m.call("app_remove_workspace", R"({"id":")" + ws_ + "\"}");
    if (removed.status != 200) {
      fail("retour du membre", m.username + " ne retire pas l'espace : " + removed.body);
      return;
    }
    auto invitation = create_workspace_invitation(owner.fx.app, owner.app_db(), owner.secrets(),
                                                  InvitationInput{ws_, m.username + " encore", "editor", std::nullopt, 1});
    if (!invitation) {
      fail("retour du membre", "invitation : " + invitation.error());
      return;
    }
    auto joined = join_remote_workspace(m.fx.app, m.app_db(), m.secrets(),
                                        RemoteJoin{"Équipe", proxy_->ws_url(), ws_, invitation->secret});
    if (!joined) {
      fail("retour du membre", m.username + " : " + joined.error());
      return;
    }
    revoked_ = -1;
    if (auto failed = open(m, *joined)) {
      fail("retour du membre", *failed);
      return;
    }
    ++outcome_.figures.faults["membre revenu"];
    // A new copy: its windows open on new documents, and the backups of the
    // old one are of another access.
    for (auto& [update, inserts] : m.unanswered)
      for (std::size_t i : inserts) room_inserts_[i].lost = true;
    m.unanswered.clear();
    m.room.reset();
    m.room_client = next_room_client_++;
    m.room_clock = 0;
    m.window_doc = std::make_unique<crdt::Doc>();
    m.live_client = next_room_client_++;
    live_clocks_[m.username] = 0;
    copy_backups_.erase(m.username);
    // What he wrote in content since his last sending stays in the copy set
    // aside, and his board and descriptions open on new documents.
    rejoined_at_[m.username] = step_;
    std::erase_if(content_clients_, [&](const auto& window) { return window.first.first == m.username; });
    forget_content_in_no_file();
  }

  Settings settings_;
  ombrel::testing::TempDir dir_;
  std::optional<ServerProgram> server_;
  std::optional<ombrel::testing::FaultProxy> proxy_;
  std::vector<std::unique_ptr<Member>> members_;
  std::string ws_;
  std::filesystem::path server_db_;
  std::filesystem::path backup_ = dir_.path() / "sauvegarde.db";
  std::string type_;
  std::vector<std::string> tags_;
  std::string last_body_;
  std::map<int, std::string> objects_;
  std::map<int, std::string> tasks_;
  std::map<std::pair<std::string, int>, std::string> made_;
  std::map<std::string, std::set<std::string>> held_;  // query of the server's ids → ids made
  std::map<std::string, std::pair<std::string, int>> made_by_;  // id → its maker and the step it made it
  std::set<std::string> gone_;
  std::map<std::string, std::string> case_workstream_;  // test case → the workstream it was made in
  std::set<std::string> trashed_in_no_file_;  // see forget_trashed_objects_in_server_alone
  std::map<std::pair<std::string, std::string>, int> trash_moves_;  // (member, id) → the step of its last move
  std::set<std::string> deleted_tasks_;  // acknowledged by the copy that held the task
  std::map<std::string, std::pair<std::string, int>> task_deleted_by_;  // id → its deleter and the step
  std::map<std::string, CopyBackup> copy_backups_;  // road "copy-backup": by member
  std::set<std::string> deleted_versions_;  // acknowledged
  Writes<std::string> field_writes_{"champ", &read_field};  // (field, id) → member → value
  Writes<bool> tag_writes_{"étiquette", &read_link};        // (id, tag) → member → on
  std::set<std::string> trashed_;  // road "fields": objects that went to the trash
  std::map<std::string, std::uint64_t> live_clocks_;
  std::vector<std::string> live_inserts_;
  std::map<std::string, int> live_insert_steps_;             // insert → the step it was typed at
  std::map<std::string, std::vector<std::pair<int, int>>>
      copy_put_backs_;  // by member: (step, its backup's step)
  bool live_purged_ = false;
  std::string room_page_;
  std::vector<LiveInsert> room_inserts_;
  std::uint64_t next_room_client_ = 5000;  // the clients of windows opened again
  std::set<std::size_t> room_taken_;
  std::string reader_access_;
  std::string admin_access_;  // road "admin": the second guest's
  bool raised_ = false;
  bool lowered_ = false;
  bool lowered_in_backup_ = false;
  bool put_back_ = false;  // road "backup": the server was put back to a backup once
  int put_back_step_ = -1;  // road "backup": the step it was last put back at
  int step_ = 0;
  std::map<std::string, int> last_edit_;  // road "deletions": id → step of its last acknowledged change
  std::vector<Deletion> deletions_;
  // When text last went to a room on the server, for the calm.
  std::optional<std::chrono::steady_clock::time_point> text_sent_;
  std::map<std::string, std::int64_t> text_sent_at_;  // page → Unix second of its last text
  Outcome outcome_;
  // Road "version-restore": each live page client's clock past its last run.
  std::map<std::uint64_t, std::uint64_t> live_client_ends_;
  std::set<std::string> live_removed_;  // the live page's inserts a restoration took out
  // Road "access": the revoked member's number (-1 none), the step of the
  // revocation and what his copy may hold since.
  int revoked_ = -1;
  int revoked_step_ = 0;
  std::set<std::string> allowed_ids_;
  bool playing_revoked_ = false;  // a step of the revoked member: nothing it does is owed
  bool round_clean_ = true;       // the round under way has no fault of the proxy
  std::map<std::string, std::string> deleted_assets_;  // road "asset-delete": file → who deleted its row
  std::map<std::string, std::string> definition_owner_;  // road "definitions": an object's own definition → it
  std::map<std::string, std::size_t> type_deleters_;  // road "type-change": Type → the member who deleted it

  // Roads "board-edits" and "task-fields": a board's elements and a task's
  // description, written as the page's Yjs writes them: each update goes
  // into the window's cache first, as an edit of its own still to send, then
  // to the document's room across the proxy; what the room did not take
  // goes with the next download. Each edit reads what the member's cache
  // holds, as the window shows it, and deletes only what it shows.
  // What a member wrote of a board or a description: an element, or a run
  // of text (`element`: its element; empty for a task's description).
  struct ContentWrite {
    std::string target;
    std::string element;
    std::string text;  // a run's; empty for an element
    std::string by;
    int step = 0;
    bool deleted = false;
    std::string deleted_by{};
    int deleted_step = 0;
    bool lost = false;  // in no file any more (forget_content_in_no_file)
  };
  // The items of one update of one client, in clock order, and its deletions.
  struct YjsWrite {
    crdt::ClientStructs structs;
    crdt::DeleteSet deletes;
    crdt::Id put(const crdt::ParentRef& parent, const std::string& sub, std::optional<crdt::Id> origin,
                 std::optional<crdt::Id> right, crdt::Content content) {
      crdt::Struct item;
      item.id = {structs.client, structs.clock + length};
      item.length = content.length();
      item.hasOrigin = origin.has_value();
      item.hasRightOrigin = right.has_value();
      if (origin) item.origin = *origin;
      if (right) item.rightOrigin = *right;
      item.parent = parent;
      item.hasParentSub = !sub.empty();
      item.parentSub = sub;
      item.content = std::move(content);
      length += item.length;
      structs.structs.push_back(std::move(item));
      return structs.structs.back().lastId();
    }
    // A map entry of `parent`: the first of its key, or after the entry it replaces.
    crdt::Id set(const crdt::ParentRef& parent, const std::string& key, const crdt::Type* map, crdt::Content content) {
      const crdt::Item* now = nullptr;
      if (map)
        if (auto found = map->map.find(key); found != map->map.end()) now = found->second;
      if (now) {
        // Replacing an entry deletes it, as Y.Map.set does.
        if (!now->deleted) crdt::addToDeleteSet(deletes, now->client(), now->clock(), now->length());
        return put(parent, key, now->lastId(), std::nullopt, std::move(content));
      }
      return put(parent, key, std::nullopt, std::nullopt, std::move(content));
    }
    std::string update() {
      crdt::Update out;
      if (!structs.structs.empty()) out.clients.push_back(structs);
      crdt::sortAndMerge(deletes);
      for (const auto& [client, ranges] : deletes) out.deletes.emplace_back(client, ranges);
      return crdt::encodeUpdate(out);
    }
    std::uint64_t length = 0;
  };
  static crdt::Content any_content(crdt::Any value) {
    crdt::Content content;
    content.kind = crdt::ContentKind::Any;
    content.values().push_back(std::move(value));
    return content;
  }
  static crdt::Content type_content(crdt::TypeRef ref, std::string_view name = {}) {
    crdt::Content content;
    content.kind = crdt::ContentKind::Type;
    content.typeRef = ref;
    if (!name.empty()) content.setText(name);
    return content;
  }
  static crdt::Content string_content(const std::string& text) {
    crdt::Content content;
    content.kind = crdt::ContentKind::String;
    content.setText(text);
    return content;
  }
  static const crdt::Type* type_of(const crdt::Item* item) {
    return item && !item->deleted && item->rare() && item->rare()->type ? item->rare()->type.get() : nullptr;
  }
  static crdt::ParentRef item_parent(const crdt::Id& id) {
    crdt::ParentRef parent;
    parent.kind = crdt::ParentRef::Kind::Item;
    parent.item = id;
    return parent;
  }
  static crdt::ParentRef root_parent(const std::string& name) {
    crdt::ParentRef parent;
    parent.kind = crdt::ParentRef::Kind::Root;
    parent.root = name;
    return parent;
  }
  // Every live item under `type`, as deleting it deletes them, into `out`.
  static void delete_under(const crdt::Type& type, crdt::DeleteSet& out) {
    const auto one = [&](const crdt::Item* item) {
      if (item->deleted) return;
      crdt::addToDeleteSet(out, item->client(), item->clock(), item->length());
      if (const auto* inner = type_of(item)) delete_under(*inner, out);
    };
    for (const crdt::Item* item = type.start; item; item = item->right) one(item);
    for (const auto& [key, item] : type.map) one(item);
  }
  // The live text under a rich text's nodes, paragraph after paragraph.
  static std::string fragment_text(const crdt::Type* fragment) {
    std::string out;
    if (!fragment) return out;
    for (const crdt::Item* item = fragment->start; item; item = item->right) {
      if (item->deleted) continue;
      if (item->content.kind == crdt::ContentKind::String) out += item->content.str();
      else if (const auto* inner = type_of(item)) out += fragment_text(inner) + (inner->ref == crdt::TypeRef::XmlElement ? "\n" : "");
    }
    return out;
  }
  // The rich text of `fragment` replaced by one paragraph of `text`, as the
  // page writes a text it sets whole: what it showed deleted, the new
  // paragraph at the start.
  static void write_paragraph(YjsWrite& y, const crdt::ParentRef& parent, const crdt::Type* fragment,
                              const std::string& text, bool replace) {
    std::optional<crdt::Id> right;
    if (fragment && fragment->start) right = fragment->start->id();
    if (fragment && replace)
      for (const crdt::Item* item = fragment->start; item; item = item->right)
        if (!item->deleted) {
          crdt::addToDeleteSet(y.deletes, item->client(), item->clock(), item->length());
          if (const auto* inner = type_of(item)) delete_under(*inner, y.deletes);
        }
    const crdt::Id paragraph = y.put(parent, "", std::nullopt, right, type_content(crdt::TypeRef::XmlElement, "paragraph"));
    const crdt::Id run = y.put(item_parent(paragraph), "", std::nullopt, std::nullopt, type_content(crdt::TypeRef::XmlText));
    y.put(item_parent(run), "", std::nullopt, std::nullopt, string_content(text));
  }

  // The client the member's window of `target` writes with: each document
  // its own, as each window makes its own, and a new one once the copy was
  // put back, as a window opened again makes a new document.
  YjsWrite content_writer(const Member& m, const std::string& target) {
    const std::pair<std::string, std::string> window{m.username, target};
    auto found = content_clients_.find(window);
    if (found == content_clients_.end()) found = content_clients_.emplace(window, next_room_client_++).first;
    YjsWrite y;
    y.structs.client = found->second;
    y.structs.clock = content_clocks_[found->second];
    return y;
  }
  // The update into the window's cache, then to the room; false when the
  // cache refused it (the window shows no editor there).
  bool write_content(Member& m, const std::string& target, YjsWrite& y) {
    const std::string update = y.update();
    if (cache_content(m, ws_, target, update, true).body != "true") return false;
    content_clocks_[y.structs.client] = y.structs.clock + y.length;
    content_targets_.insert(target);
    if (auto failed = send_content_update(proxy_->port(), ws_, target, m.token, update)) note_shown(m, "salle", *failed);
    else note_text_sent({target});
    return true;
  }
  // The document a member's cache holds of `target` (empty when none).
  std::unique_ptr<crdt::Doc> cached_doc(Member& m, const std::string& target) {
    auto doc = std::make_unique<crdt::Doc>();
    if (const auto held = cached_state(m, target)) (void)doc->apply(*held);
    return doc;
  }
  // The server's stored document of `target`, with `more` applied after it.
  std::unique_ptr<crdt::Doc> server_doc(const std::string& target, const std::string& more = {}) {
    auto doc = std::make_unique<crdt::Doc>();
    auto conn = open_migrated(server_db_);
    auto rows = db::read_all_rows(conn, "SELECT update_bytes FROM object_content_updates WHERE object_id = ?1 ORDER BY id",
                                  {target}, [](const db::Row& row) { return row.bytes(0); });
    if (rows)
      for (const auto& bytes : *rows) (void)doc->apply(std::string(bytes.begin(), bytes.end()));
    if (!more.empty()) (void)doc->apply(more);
    return doc;
  }
  static const crdt::Type* element_of(const crdt::Doc& doc, const std::string& id) {
    const auto* elements = doc.root("elements");
    if (!elements) return nullptr;
    const auto found = elements->map.find(id);
    return found == elements->map.end() ? nullptr : type_of(found->second);
  }
  static std::string element_kind(const crdt::Type& element) {
    const auto found = element.map.find("type");
    if (found == element.map.end() || found->second->deleted || found->second->content.kind != crdt::ContentKind::Any ||
        found->second->content.values().empty())
      return {};
    return found->second->content.values()[0].string;
  }
  static bool has_text(const std::string& kind) { return kind == "note" || kind == "shape" || kind == "text"; }

  // Road "board-edits": one edit of the board, by the step's number: an
  // element made (a shape, a note, a text, or a connector between two), one
  // moved, resized, restyled, its text written whole, or deleted.
  void board_edit(Member& m, const Op& op) {
    if (is_reader(m) || board_.empty()) return;
    const auto doc = cached_doc(m, board_);
    const auto* elements = doc->root("elements");
    std::vector<std::string> shown;
    if (elements)
      for (const auto& [id, item] : elements->map)
        if (type_of(item)) shown.push_back(id);
    YjsWrite y = content_writer(m, board_);
    const int action = op.number % 10;
    const std::string pick = shown.empty() ? std::string() : shown[static_cast<std::size_t>(op.other) % shown.size()];
    const crdt::Type* element = pick.empty() ? nullptr : element_of(*doc, pick);
    const std::string kind = element ? element_kind(*element) : std::string();
    std::vector<ContentWrite> made;
    std::vector<std::size_t> gone;
    if (action < 3 || !element) {
      static const std::array<const char*, 4> kinds = {"shape", "note", "text", "connector"};
      std::string made_kind = kinds[static_cast<std::size_t>(op.number / 10) % kinds.size()];
      if (made_kind == "connector" && shown.size() < 2) made_kind = "shape";
      const std::string id = "el-" + n(op.number);
      const crdt::Id map = y.put(root_parent("elements"), id, std::nullopt, std::nullopt, type_content(crdt::TypeRef::Map));
      const auto field = [&](const char* key, crdt::Any value) {
        y.put(item_parent(map), key, std::nullopt, std::nullopt, any_content(std::move(value)));
      };
      field("id", crdt::Any::of(id));
      field("type", crdt::Any::of(made_kind));
      field("x", crdt::Any::of(static_cast<double>(op.number % 997)));
      field("y", crdt::Any::of(static_cast<double>(op.number % 389)));
      field("z", crdt::Any::of(static_cast<double>(op.number)));
      if (made_kind == "connector") {
        field("from", crdt::Any::of(pick));
        field("to", crdt::Any::of(shown[static_cast<std::size_t>(op.other + 1) % shown.size()]));
        field("stroke", crdt::Any::of(std::string("#555555")));
      } else {
        field("width", crdt::Any::of(120.0));
        field("height", crdt::Any::of(80.0));
      }
      made.push_back({board_, id, "", m.username, step_});
      if (has_text(made_kind)) {
        const crdt::Id fragment =
            y.put(item_parent(map), "text", std::nullopt, std::nullopt, type_content(crdt::TypeRef::XmlFragment));
        const std::string text = "{" + m.username + ":" + n(op.number) + "}";
        write_paragraph(y, item_parent(fragment), nullptr, text, false);
        made.push_back({board_, id, text, m.username, step_});
      }
    } else if (action == 8) {
      // Deleting an element deletes what it holds, as Y.Map.delete does.
      const crdt::Item* item = elements->map.find(pick)->second;
      crdt::addToDeleteSet(y.deletes, item->client(), item->clock(), item->length());
      delete_under(*element, y.deletes);
      for (std::size_t i = 0; i < content_writes_.size(); ++i)
        if (content_writes_[i].target == board_ && content_writes_[i].element == pick && content_writes_[i].text.empty())
          gone.push_back(i);
    } else if ((action == 5 || action == 6) && has_text(kind)) {
      const auto found = element->map.find("text");
      const crdt::Type* fragment = found == element->map.end() ? nullptr : type_of(found->second);
      const std::string text = "{" + m.username + ":" + n(op.number) + "}";
      const std::string was = fragment_text(fragment);
      if (fragment) {
        write_paragraph(y, item_parent(found->second->id()), fragment, text, true);
      } else {
        const crdt::Id made_fragment = y.set(item_parent(elements->map.find(pick)->second->id()), "text", element,
                                             type_content(crdt::TypeRef::XmlFragment));
        write_paragraph(y, item_parent(made_fragment), nullptr, text, false);
      }
      made.push_back({board_, pick, text, m.username, step_});
      for (std::size_t i = 0; i < content_writes_.size(); ++i)
        if (content_writes_[i].target == board_ && content_writes_[i].element == pick && !content_writes_[i].text.empty() &&
            was.find(content_writes_[i].text) != std::string::npos)
          gone.push_back(i);
    } else {
      const crdt::ParentRef parent = item_parent(elements->map.find(pick)->second->id());
      if (action == 7) {
        y.set(parent, "width", element, any_content(crdt::Any::of(static_cast<double>(40 + op.number % 300))));
        y.set(parent, "height", element, any_content(crdt::Any::of(static_cast<double>(30 + op.number % 200))));
      } else if (action == 9) {
        static const std::array<const char*, 3> fills = {"#ffd966", "#9fc5e8", "#b6d7a8"};
        y.set(parent, "fill", element, any_content(crdt::Any::of(std::string(fills[static_cast<std::size_t>(op.number) % 3]))));
      } else {
        y.set(parent, "x", element, any_content(crdt::Any::of(static_cast<double>(op.number % 1013))));
        y.set(parent, "y", element, any_content(crdt::Any::of(static_cast<double>(op.number % 509))));
      }
    }
    if (!write_content(m, board_, y)) return;
    for (auto& write : made) content_writes_.push_back(std::move(write));
    for (std::size_t i : gone) {
      if (content_writes_[i].deleted) continue;
      content_writes_[i].deleted = true;
      content_writes_[i].deleted_by = m.username;
      content_writes_[i].deleted_step = step_;
    }
  }

  // Road "task-fields": a paragraph put at the start of a task's
  // description, or, now and then, the description written whole.
  void describe_task(Member& m, const std::string& task, const Op& op) {
    if (is_reader(m)) return;
    if (rows_text(m.db_path, "SELECT 'x' FROM task_details WHERE object_id = '" + task + "'").empty()) return;
    const auto doc = cached_doc(m, task);
    const auto* fragment = doc->root("default");
    const std::string was = fragment_text(fragment);
    const bool whole = op.number % 4 == 0;
    YjsWrite y = content_writer(m, task);
    const std::string text = "{" + m.username + ":" + n(op.number) + "}";
    write_paragraph(y, root_parent("default"), fragment, text, whole);
    if (!write_content(m, task, y)) return;
    described_.insert(task);
    content_writes_.push_back({task, "", text, m.username, step_});
    if (!whole) return;
    for (auto& write : content_writes_)
      if (write.target == task && !write.deleted && &write != &content_writes_.back() &&
          was.find(write.text) != std::string::npos) {
        write.deleted = true;
        write.deleted_by = m.username;
        write.deleted_step = step_;
      }
  }
  // A task made with a description, as the creation dialog stores it: the
  // task, then the description as its first content.
  void create_described_task(Member& m, const Op& op) {
    auto answer = command(m, "pm_create_task",
                          R"({"new":{"title":"Tâche décrite )" + n(op.object) + R"(","author":")" + m.profile + "\"}}");
    const auto id = answered_id(answer);
    if (!id) return;
    made(op, *id);
    YjsWrite y = content_writer(m, *id);
    const std::string text = "{" + m.username + ":" + n(op.number) + "}";
    write_paragraph(y, root_parent("default"), nullptr, text, false);
    const std::string update = y.update();
    std::string bytes;
    for (unsigned char c : update) bytes += (bytes.empty() ? "" : ",") + std::to_string(c);
    if (command(m, "insert_content_update", R"({"targetId":")" + *id + R"(","updateBytes":[)" + bytes + "]}").status != 200)
      return;
    content_clocks_[y.structs.client] = y.structs.clock + y.length;
    content_targets_.insert(*id);
    described_.insert(*id);
    content_writes_.push_back({*id, "", text, m.username, step_});
  }

  // What every file holds of `target`: the server's and each copy's cache merged.
  std::unique_ptr<crdt::Doc> content_in_any_file(const std::string& target) {
    crdt::Doc caches;
    for (auto& member : members_)
      if (const auto held = cached_state(*member, target)) (void)caches.apply(*held);
    return server_doc(target, caches.encodeStateAsUpdate());
  }
  // Whether `doc` holds the write (an element alive, a run of text shown).
  static bool holds(const crdt::Doc& doc, const ContentWrite& write) {
    if (write.element.empty()) return fragment_text(doc.root("default")).find(write.text) != std::string::npos;
    const auto* element = element_of(doc, write.element);
    if (!element) return false;
    if (write.text.empty()) return true;
    const auto found = element->map.find("text");
    return found != element->map.end() && fragment_text(type_of(found->second)).find(write.text) != std::string::npos;
  }
  // An element or a text written, or deleted, on a copy put back since from
  // a backup of before it, that no file holds any more: the model forgets
  // it as the files did (what was deleted there shows again).
  // Whether what `who` did at `step` may have stayed in a copy no longer in
  // play: one put back from a backup taken before it, or the one he set
  // aside to join back after a revocation.
  bool left_in_a_copy_gone(const std::string& who, int step) const {
    if (copy_put_back_over(who, step)) return true;
    const auto back = rejoined_at_.find(who);
    return back != rejoined_at_.end() && step < back->second;
  }
  void forget_content_in_no_file() {
    if ((!settings_.on("copy-backup") && rejoined_at_.empty()) || content_writes_.empty()) return;
    std::map<std::string, std::unique_ptr<crdt::Doc>> docs;
    for (auto& write : content_writes_) {
      if (write.lost) continue;
      auto& doc = docs[write.target];
      if (!doc) doc = content_in_any_file(write.target);
      const bool shown = holds(*doc, write);
      if (!write.deleted && !shown && left_in_a_copy_gone(write.by, write.step)) {
        write.lost = true;
        ++outcome_.figures.faults["écrit de contenu dans aucun fichier"];
      } else if (write.deleted && shown && left_in_a_copy_gone(write.deleted_by, write.deleted_step)) {
        write.deleted = false;
        ++outcome_.figures.faults["effacement de contenu dans aucun fichier"];
      }
    }
  }
  // The pages of these roads that the page's download takes through their rooms.
  std::vector<std::string> content_pages() const {
    std::vector<std::string> pages(content_targets_.begin(), content_targets_.end());
    if (!board_.empty() && !content_targets_.contains(board_)) pages.push_back(board_);
    return pages;
  }

  // Once calm: every element and text written is on the server unless
  // deleted since by one who saw it, and nothing deleted is; each copy's
  // cache holds the board and each description as the server does.
  void check_content_writes() {
    std::map<std::string, std::unique_ptr<crdt::Doc>> on_server;
    for (const auto& write : content_writes_) {
      if (write.lost || gone_.contains(write.target)) continue;
      auto& doc = on_server[write.target];
      if (!doc) doc = server_doc(write.target);
      // A text goes with its element.
      bool expected = !write.deleted;
      if (!write.element.empty() && !write.text.empty())
        for (const auto& other : content_writes_)
          if (other.target == write.target && other.element == write.element && other.text.empty() &&
              (other.deleted || other.lost))
            expected = false;
      const std::string what = (write.text.empty() ? "l'élément " + write.element : "le texte " + write.text) +
                               " de " + write.target + list_name(write.target) + " (" + write.by + ", étape " +
                               n(write.step) + ")";
      const bool shown = holds(*doc, write);
      if (expected && !shown) fail("contenu perdu", what + " manque au serveur");
      if (!expected && shown && write.deleted)
        fail("effacement perdu", what + " effacé par " + write.deleted_by + " à l'étape " + n(write.deleted_step) +
                                     " reste au serveur");
    }
    std::vector<std::string> targets(described_.begin(), described_.end());
    if (!board_.empty()) targets.push_back(board_);
    const BoardArea everywhere{-1e9, -1e9, 2e9, 2e9};
    const auto read = [&](const crdt::Doc& doc, const std::string& target) {
      return target == board_ ? json::to_text(board_elements_near(doc, everywhere)) : fragment_text(doc.root("default"));
    };
    // The server stamps a document as edited with its text, in one
    // transaction: a server killed or put back keeps the stamp of the text
    // it holds, and every copy takes the text again. Behind the server,
    // ahead of it or other, a cache never is.
    for (const auto& target : targets) {
      if (gone_.contains(target)) continue;
      const auto on_server = server_doc(target);
      const std::string server = read(*on_server, target);
      for (auto& member : members_) {
        if (rows_text(member->db_path, "SELECT 'x' FROM objects WHERE id = '" + target + "'").empty()) continue;
        const auto held_state = cached_state(*member, target);
        const std::string held = read(*cached_doc(*member, target), target);
        if (held == server) continue;
        const bool behind = read(*server_doc(target, held_state.value_or("")), target) == server;
        fail(target == board_ ? "tableau" : "description",
             "la copie de " + member->username + (behind ? " est en retard : " : " ") + "tient « " + held.substr(0, 300) +
                 " », le serveur « " + server.substr(0, 300) + " »" + list_name(target));
      }
    }
  }
  // The board the road edits, made by the owner before the first step.
  std::optional<std::string> set_up_content_roads(Member& owner) {
    if (!settings_.on("board-edits")) return std::nullopt;
    auto answer = owner.call("create_whiteboard",
                             R"({"name":"Tableau des éléments","parentEntryId":null,"createdBy":")" + owner.profile + "\"}");
    const auto id = answered_id(answer);
    if (!id) return "create_whiteboard : " + answer.body;
    board_ = *id;
    return std::nullopt;
  }

  std::string board_;
  std::map<std::string, int> rejoined_at_;  // road "access": member → the step he joined back at
  std::map<std::pair<std::string, std::string>, std::uint64_t> content_clients_;  // (member, target) → its window's client
  std::map<std::uint64_t, std::uint64_t> content_clocks_;  // client → its next clock
  std::set<std::string> content_targets_;                  // boards and tasks written to
  std::set<std::string> described_;                        // tasks given a description
  std::vector<ContentWrite> content_writes_;

};


// The kinds of operation. The base list's come first, in the order of
// `Kind`; each wider road's follow. A play passes over a step whose command
// is refused (told in French); what it acknowledged is recorded for the
// checks of `finish`.
inline const std::vector<KindSpec>& World::kinds() {
  using W = World;
  using M = Member;
  static const std::vector<KindSpec> table = {
      // The base list.
      {"création", nullptr, 0, "objet", nullptr, nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string type = op.number % 4 == 0 ? std::string("page") : w.type_;
         auto answer = w.command(m, "create_object",
                                 R"({"object":{"object_type_id":")" + type + R"(","name":"Objet )" + n(op.object) +
                                     R"(","placement":{},"created_by":")" + m.profile + "\"}}");
         if (answer.status == 200) w.made(op, json::from_text<Object>(answer.body).value_or(Object{}).id);
       },
       "SELECT id FROM objects"},
      {"renommage", nullptr, 0, nullptr, "objet", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = op.object == kLivePage ? w.objects_[kLivePage] : *w.object(op.object);
         const std::string name = "Nom " + n(op.number);
         if (w.command(m, "rename_object", R"({"id":")" + id + R"(","name":")" + name + "\"," + m.by() + "}").status == 200)
           w.note_field(m, "nom", id, name);
       }},
      {"valeur", nullptr, 0, nullptr, "objet", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.object(op.object);
         const std::string value = "\"note " + n(op.number) + "\"";
         if (w.command(m, "set_property_value",
                       R"({"objectId":")" + id + R"(","propertyDefinitionId":"d-note","value":"\"note )" +
                           n(op.number) + R"(\"",)" + m.by() + "}")
                 .status == 200)
           w.note_field(m, "note", id, value);
       }},
      {"étiquettes", nullptr, 0, nullptr, "objet", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.object(op.object);
         std::string list;
         std::vector<std::string> chosen;
         for (std::size_t t = 0; t < w.tags_.size(); ++t)
           if ((op.number >> t) & 1) {
             list += (list.empty() ? "\"" : ",\"") + w.tags_[t] + "\"";
             chosen.push_back(w.tags_[t]);
           }
         const auto before = w.tags_on(m, id);
         if (w.command(m, "set_object_tags", R"({"objectId":")" + id + R"(","tagIds":[)" + list + "]," + m.by() + "}")
                 .status == 200)
           w.note_tags(m, id, before, chosen);
       }},
      {"déplacement", nullptr, 0, nullptr, "objet", "objet",
       [](W& w, M& m, const Op& op) {
         const auto parent = op.other < 0 ? std::optional<std::string>("") : w.object(op.other);
         w.command(m, "move_tree_entry",
                   R"({"id":")" + *w.object(op.object) + R"(","parentEntryId":)" +
                       (parent->empty() ? "null" : quoted(*parent)) + "}");
       }},
      {"corbeille", nullptr, 0, nullptr, "objet", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = op.object == kLivePage ? w.objects_[kLivePage] : *w.object(op.object);
         w.note_trashed(m, id);
         if (w.command(m, "delete_object", R"({"id":")" + id + R"(","deletedBy":")" + m.profile + "\"}").status == 200)
           w.note_trash_move(m, id);
       }},
      {"restauration", nullptr, 0, nullptr, "objet", nullptr, [](W& w, M& m, const Op& op) { w.from_trash(m, op, false); }},
      {"purge", nullptr, 0, nullptr, "objet", nullptr, [](W& w, M& m, const Op& op) { w.from_trash(m, op, true); }},
      {"tâche", nullptr, 0, "tâche", nullptr, nullptr,
       [](W& w, M& m, const Op& op) {
         auto answer = w.command(m, "pm_create_task",
                                 R"({"new":{"title":"Tâche )" + n(op.object) + R"(","author":")" + m.profile + "\"}}");
         if (auto id = answered_id(answer)) w.made(op, *id);
       },
       "SELECT object_id FROM task_details"},
      {"statut", nullptr, 0, nullptr, "tâche", nullptr,
       [](W& w, M& m, const Op& op) {
         static const std::array<const char*, 4> statuses = {"todo", "in_progress", "in_validation", "done"};
         w.command(m, "pm_set_task_status",
                   R"({"id":")" + *w.thing("tâche", op.object) + R"(","status":")" + statuses[op.number % 4] +
                       R"(","actor":")" + m.profile + "\"}");
       }},
      {"titre de tâche", nullptr, 0, nullptr, "tâche", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.thing("tâche", op.object);
         const std::string title = "Tâche renommée " + n(op.number);
         if (w.command(m, "pm_update_task",
                       R"({"id":")" + id + R"(","update":{"title":")" + title + R"("},"actor":")" + m.profile + "\"}")
                 .status == 200)
           w.note_field(m, "nom", id, title);
       }},
      {"tour", nullptr, 0, nullptr, nullptr, nullptr,
       [](W& w, M& m, const Op& op) {
         if (!m.offline) w.round(m, op);
       }},
      {"hors ligne", nullptr, 0, nullptr, nullptr, nullptr, [](W&, M& m, const Op&) { m.offline = true; }},
      {"en ligne", nullptr, 0, nullptr, nullptr, nullptr, [](W&, M& m, const Op&) { m.offline = false; }},
      {"arrêt du serveur", nullptr, 0, nullptr, nullptr, nullptr,
       [](W& w, M&, const Op&) {
         ++w.outcome_.figures.faults["arrêt brutal du serveur"];
         w.kill_server();
       }},
      {"saisie à deux", nullptr, 0, nullptr, nullptr, nullptr,
       [](W& w, M& m, const Op& op) {
         w.live_edit(m, op.number);
         w.live_edit(*w.members_[static_cast<std::size_t>(op.other) % w.members_.size()], op.number);
       }},

      // Types and definitions after the set-up.
      {"création de type", "types,deletions", 2, "type", nullptr, nullptr,
       [](W& w, M& m, const Op& op) {
         auto answer = w.command(m, "create_object_type", R"({"name":"Type )" + n(op.object) + "\"}");
         if (auto id = answered_id(answer)) w.made(op, *id);
       },
       "SELECT id FROM object_types"},
      {"modification d'un type créé", "deletions", 2, nullptr, "type", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.thing("type", op.object);
         if (w.command(m, "rename_object_type", R"({"id":")" + id + R"(","name":"Type )" + n(op.number) + "\"}").status ==
             200)
           w.edited(id);
       }},
      {"suppression de type", "deletions", 1, nullptr, "type", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.thing("type", op.object);
         const std::string before = row_text(m.db_path, "object_types", id);
         if (w.command(m, "trash_objects_and_delete_object_type",
                       R"({"id":")" + id + R"(","deletedBy":")" + m.profile + "\"}")
                 .status == 200)
           w.deleted(m, "object_types", id, before);
       }},
      {"modification de type", "types", 3, nullptr, nullptr, nullptr,
       [](W& w, M& m, const Op& op) {
         if (op.number % 2)
           w.command(m, "rename_object_type", R"({"id":")" + w.type_ + R"(","name":"Fiche )" + n(op.number) + "\"}");
         else
           w.command(m, "update_object_type",
                     R"({"id":")" + w.type_ + R"(","update":{"description":"Description )" + n(op.number) +
                         R"(","icon":"i)" + n(op.number % 7) + "\"}}");
       }},
      {"définition", "types,deletions", 2, "déf", nullptr, nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = "d-soak-" + n(op.object);
         if (w.command(m, "upsert_property_definition", w.definition(id, "Déf " + n(op.object), "text")).status == 200)
           w.made(op, id);
       },
       "SELECT id FROM property_definitions"},
      {"renommage de définition", "types,deletions", 2, nullptr, "déf", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.thing("déf", op.object);
         const std::string kind =
             rows_text(m.db_path, "SELECT value_kind FROM property_definitions WHERE id = '" + id + "'");
         if (kind.empty()) return;
         if (w.command(m, "upsert_property_definition",
                       w.definition(id, "Déf renommée " + n(op.number), kind.substr(0, kind.size() - 1)))
                 .status == 200)
           w.edited(id);
       }},
      {"valeur de définition", "types", 4, nullptr, "déf", "objet",
       [](W& w, M& m, const Op& op) {
         w.command(m, "set_property_value",
                   R"({"objectId":")" + *w.object(op.other) + R"(","propertyDefinitionId":")" + *w.thing("déf", op.object) +
                       R"(","value":"\")" + n(op.number % 1000) + R"(\"",)" + m.by() + "}");
       }},
      {"changement de genre", "kind-change", 2, nullptr, "déf", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.thing("déf", op.object);
         if (w.command(m, "upsert_property_definition",
                       w.definition(id, "Déf " + n(op.object), op.number % 2 ? "number" : "text"))
                 .status == 200)
           w.edited(id);
       }},
      {"suppression de définition", "definition-delete,deletions", 1, nullptr, "déf", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.thing("déf", op.object);
         const std::string before = row_text(m.db_path, "property_definitions", id);
         if (w.command(m, "remove_property_definition", R"({"id":")" + id + R"(","mode":"delete",)" + m.by() + "}")
                 .status == 200)
           w.deleted(m, "property_definitions", id, before);
       }},
      {"relation", "relations", 4, nullptr, "objet", "objet",
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.object(op.object);
         const std::string relations =
             op.number % 4 == 0 ? "" : R"({"object_id":")" + id + R"(","property_definition_id":"d-lien","target_object_id":")" +
                                           *w.object(op.other) + R"(","position":0})";
         w.command(m, "replace_relation_values", R"({"objectId":")" + id + R"(","relations":[)" + relations + "]," + m.by() + "}");
       }},
      {"vue", "views,deletions", 2, "vue", nullptr, nullptr,
       [](W& w, M& m, const Op& op) {
         auto answer = w.command(m, "create_object_type_view",
                                 R"({"objectTypeId":")" + w.type_ + R"(","name":"Vue )" + n(op.object) +
                                     R"(","viewKind":"table","config":"{}"})");
         if (auto id = answered_id(answer)) w.made(op, *id);
       },
       "SELECT id FROM object_type_views"},
      {"modification de vue", "views,deletions", 3, nullptr, "vue", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.thing("vue", op.object);
         const auto answer =
             op.number % 2
                 ? w.command(m, "rename_object_type_view", R"({"id":")" + id + R"(","name":"Vue )" + n(op.number) + "\"}")
                 : w.command(m, "update_object_type_view_config",
                             R"({"id":")" + id + R"(","config":"{\"soak\":)" + n(op.number) + "}\"}");
         if (answer.status == 200) w.edited(id);
       }},
      {"suppression de vue", "views,deletions", 1, nullptr, "vue", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.thing("vue", op.object);
         const std::string before = row_text(m.db_path, "object_type_views", id);
         if (w.command(m, "delete_object_type_view", R"({"id":")" + id + "\"}").status == 200)
           w.deleted(m, "object_type_views", id, before);
       }},
      {"modèle", "templates", 2, "modèle", nullptr, "objet",
       [](W& w, M& m, const Op& op) {
         auto answer = w.command(m, "save_object_as_template",
                                 R"({"sourceObjectId":")" + *w.object(op.other) + R"(","name":"Modèle )" + n(op.object) +
                                     "\"," + m.by() + "}");
         if (auto id = answered_id(answer)) w.made(op, *id);
       },
       "SELECT id FROM objects"},
      {"application de modèle", "templates", 2, nullptr, "modèle", "objet",
       [](W& w, M& m, const Op& op) {
         const std::string target = *w.object(op.other);
         const auto before = w.tags_on(m, target);
         if (w.command(m, "apply_template",
                       R"({"templateId":")" + *w.thing("modèle", op.object) + R"(","targetObjectId":")" + target +
                           "\"," + m.by() + "}")
                 .status == 200) {
           w.forget_fields(target);
           w.note_tags(m, target, before, w.tags_on(m, target));
         }
       }},
      // Of the live page: a Type's object with no content is not versioned.
      {"version", "versions", 2, "version", nullptr, nullptr,
       [](W& w, M& m, const Op& op) {
         w.arm(op, m);
         auto answer = w.command(m, "create_milestone_version",
                                 R"({"workspaceId":")" + w.ws_ + R"(","targetId":")" + w.objects_[kLivePage] +
                                     R"(","label":"Version )" + n(op.number) + "\"}");
         w.proxy_->forward_all();
         if (auto id = answered_id(answer)) {
           w.made(op, *id);
           // Named after a member emptied a trash that held the page, before
           // that purge reached the server: it goes there with the page.
           if (w.live_purged_) w.gone(*id);
         }
       },
       "SELECT id FROM versions"},
      {"suppression de version", "versions", 1, nullptr, "version", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.thing("version", op.object);
         w.arm(op, m);
         const bool done =
             w.command(m, "delete_version", R"({"workspaceId":")" + w.ws_ + R"(","versionId":")" + id + "\"}").status == 200;
         w.proxy_->forward_all();
         // Under a fault the server may have deleted it without the answer coming back.
         if (done || op.net != Net::Clean) w.gone(id);
         if (done) w.deleted_versions_.insert(id);
       }},
      {"fichier", "assets", 2, "fichier", nullptr, nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "soak " + n(op.number) + std::string(2000, '\x07');
         auto answer = m.fx.call("insert_asset_raw", png, "application/octet-stream",
                                 {{"x-workspace-id", w.ws_}, {"x-mime-type", "image/png"}});
         if (answer.status != 200) w.refused(m, "insert_asset_raw", answer.body);
         if (auto id = answered_id(answer)) w.made(op, *id);
       },
       "SELECT id FROM assets"},
      {"tableau blanc", "whiteboards", 2, "tableau", nullptr, nullptr,
       [](W& w, M& m, const Op& op) {
         auto answer = w.command(m, "create_whiteboard",
                                 R"({"name":"Tableau )" + n(op.object) + R"(","parentEntryId":null,"createdBy":")" +
                                     m.profile + "\"}");
         if (auto id = answered_id(answer)) w.made(op, *id);
       },
       "SELECT id FROM objects"},
      {"dossier", "folders", 2, "dossier", nullptr, "objet",
       [](W& w, M& m, const Op& op) {
         auto answer = w.command(m, "create_object",
                                 R"({"object":{"object_type_id":"page","name":"Dossier )" + n(op.object) +
                                     R"(","placement":{},"created_by":")" + m.profile + "\"}}");
         if (answer.status != 200) return;
         const std::string id = json::from_text<Object>(answer.body).value_or(Object{}).id;
         w.made(op, id);
         w.command(m, "move_tree_entry", R"({"id":")" + *w.object(op.other) + R"(","parentEntryId":")" + id + "\"}");
       },
       "SELECT id FROM objects"},
      {"dossier à la corbeille", "folders", 1, nullptr, "dossier", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.thing("dossier", op.object);
         w.note_trashed(m, id);
         if (w.command(m, "move_tree_entry_to_trash", R"({"entryId":")" + id + R"(","deletedBy":")" + m.profile + "\"}")
                 .status == 200)
           w.note_trash_move(m, id);
       }},
      {"nouvelle étiquette", "tag-edits,deletions", 2, "étiquette", nullptr, nullptr,
       [](W& w, M& m, const Op& op) {
         auto answer = w.command(m, "create_tag", R"({"name":"Étiquette )" + n(op.object) + "\"}");
         if (auto id = answered_id(answer)) w.made(op, *id);
       },
       "SELECT id FROM tags"},
      {"modification d'étiquette", "tag-edits,deletions", 3, nullptr, "étiquette", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.thing("étiquette", op.object);
         static const std::array<const char*, 4> colors = {"red", "green", "blue", "yellow"};
         const auto answer =
             op.number % 2
                 ? w.command(m, "rename_tag", R"({"id":")" + id + R"(","name":"Étiquette )" + n(op.number) + "\"}")
                 : w.command(m, "set_tag_color", R"({"id":")" + id + R"(","color":")" + colors[op.number % 4] + "\"}");
         if (answer.status == 200) w.edited(id);
       }},
      {"suppression d'étiquette", "tag-edits,deletions", 1, nullptr, "étiquette", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.thing("étiquette", op.object);
         const std::string before = row_text(m.db_path, "tags", id);
         if (w.command(m, "delete_tag", R"({"id":")" + id + "\"," + m.by() + "}").status == 200)
           w.deleted(m, "tags", id, before);
       }},
      {"pose d'étiquette", "tag-edits,deletions", 3, nullptr, "étiquette", "objet",
       [](W& w, M& m, const Op& op) {
         const std::string object = *w.object(op.other);
         if (w.command(m, op.number % 3 ? "attach_tag" : "detach_tag",
                       R"({"objectId":")" + object + R"(","tagId":")" + *w.thing("étiquette", op.object) + "\"," +
                           m.by() + "}")
                 .status == 200)
           w.note_tag(m, object, *w.thing("étiquette", op.object), op.number % 3 != 0);
       }},
      {"chantier", "workstreams", 2, "chantier", nullptr, nullptr,
       [](W& w, M& m, const Op& op) {
         auto answer = w.command(m, "pm_create_workstream",
                                 R"({"name":"Chantier )" + n(op.object) + R"(","createdBy":")" + m.profile + "\"}");
         if (auto id = answered_id(answer)) w.made(op, *id);
       },
       "SELECT id FROM pm_workstreams"},
      {"modification de chantier", "workstreams", 3, nullptr, "chantier", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.thing("chantier", op.object);
         static const std::array<const char*, 4> commands = {"pm_update_workstream", "pm_update_workstream",
                                                             "pm_archive_workstream", "pm_restore_workstream"};
         w.command(m, commands[op.number % 4],
                   R"({"id":")" + id + R"(","name":"Chantier )" + n(op.number) + R"(","description":"Pour )" +
                       n(op.number) + "\"}");
       }},
      {"tâche vers chantier", "workstreams", 2, nullptr, "tâche", "chantier",
       [](W& w, M& m, const Op& op) {
         w.command(m, "pm_move_task_to_workstream",
                   R"({"id":")" + *w.thing("tâche", op.object) + R"(","workstreamId":")" +
                       *w.thing("chantier", op.other) + "\"}");
       }},
      {"lien de chantier", "workstreams", 2, nullptr, "chantier", "objet",
       [](W& w, M& m, const Op& op) {
         w.command(m, "pm_create_link",
                   R"({"workstreamId":")" + *w.thing("chantier", op.object) + R"(","targetId":")" + *w.object(op.other) +
                       R"(","isSpec":)" + (op.number % 2 ? "true" : "false") + "}");
       }},
      {"jalon", "milestones", 2, "jalon", nullptr, nullptr,
       [](W& w, M& m, const Op& op) {
         auto answer = w.command(m, "pm_create_milestone",
                                 R"({"name":"Jalon )" + n(op.object) + R"(","dueDate":"2027-03-)" +
                                     n(10 + op.number % 18) + "\"}");
         if (auto id = answered_id(answer)) w.made(op, *id);
       },
       "SELECT id FROM pm_milestones"},
      {"modification de jalon", "milestones", 3, nullptr, "jalon", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.thing("jalon", op.object);
         if (op.number % 3)
           w.command(m, "pm_update_milestone",
                     R"({"id":")" + id + R"(","name":"Jalon )" + n(op.number) + R"(","dueDate":"2027-04-)" +
                         n(10 + op.number % 18) + "\"}");
         else
           w.command(m, "pm_close_milestone", R"({"id":")" + id + "\"}");
       }},
      {"tâche vers jalon", "milestones", 2, nullptr, "tâche", "jalon",
       [](W& w, M& m, const Op& op) {
         w.command(m, "pm_update_task",
                   R"({"id":")" + *w.thing("tâche", op.object) + R"(","update":{"milestone_id":")" +
                       *w.thing("jalon", op.other) + R"("},"actor":")" + m.profile + "\"}");
       }},
      {"cas de test", "test-cases", 2, "cas", nullptr, "chantier",
       [](W& w, M& m, const Op& op) {
         auto answer = w.command(m, "pm_create_test_case",
                                 R"({"workstreamId":")" + *w.thing("chantier", op.other) + R"(","title":"Cas )" +
                                     n(op.object) + R"(","expected":"Ça marche","prerequisites":"","steps":"1. Ouvrir",)"
                                     R"("severity":"minor","disciplines":""})");
         if (auto id = answered_id(answer)) {
           w.made(op, *id);
           w.case_workstream_[*id] = *w.thing("chantier", op.other);
         }
       },
       "SELECT id FROM pm_test_cases"},
      {"modification de cas", "test-cases", 3, nullptr, "cas", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.thing("cas", op.object);
         if (op.number % 2)
           w.command(m, "pm_update_test_case",
                     R"({"id":")" + id + R"(","title":"Cas )" + n(op.number) + R"(","expected":"Ça marche encore",)"
                     R"("prerequisites":"","steps":"1. Ouvrir","observed":"","severity":"major","disciplines":""})");
         else
           w.command(m, "pm_set_test_case_result",
                     R"({"id":")" + id + R"(","result":")" + (op.number % 4 ? "passed" : "failed") + "\"}");
       }},
      {"suppression de tâche", "task-delete", 1, nullptr, "tâche", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.thing("tâche", op.object);
         // A copy that does not hold the task yet deletes nothing.
         const bool held = !rows_text(m.db_path, "SELECT 'x' FROM task_details WHERE object_id = '" + id + "'").empty();
         if (w.command(m, "pm_delete_task", R"({"id":")" + id + "\"}").status == 200) {
           w.gone(id);
           if (held) w.deleted_task(m, id);
         }
       }},
      // A task restored out of a workstream archived or gone goes back to
      // triage, its deadline cleared: a value its member wrote.
      {"archivage de tâche", "task-delete", 2, nullptr, "tâche", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.thing("tâche", op.object);
         const std::string deadline = "SELECT COALESCE(deadline, '∅') FROM task_details WHERE object_id = '" + id + "'";
         const std::string before = rows_text(m.db_path, deadline);
         if (w.command(m, op.number % 2 ? "pm_archive_task" : "pm_restore_task", R"({"id":")" + id + "\"}").status ==
                 200 &&
             before != "∅\n" && rows_text(m.db_path, deadline) == "∅\n")
           w.note_field(m, "échéance", id, "∅");
       }},
      {"retour à un point", "point-restore", 2, nullptr, "objet", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.object(op.object);
         // Now, or just before one of the last changes the copy holds, by
         // its place among them rather than by the clock: a replay goes
         // back to the same point whatever the time the steps took.
         const int back = op.number % 4;
         std::string at = back == 0 ? std::string()
                                    : rows_text(m.db_path, "SELECT CAST(changed_at_ms - 1 AS TEXT) FROM object_events "
                                                           "WHERE object_id = '" + id + "' AND is_baseline = 0 "
                                                           "ORDER BY changed_at_ms DESC, id LIMIT 1 OFFSET " + n(back - 1));
         if (at.empty())
           at = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
         else
           at.pop_back();
         const auto before = w.tags_on(m, id);
         if (w.command(m, "restore_object_to_point",
                       R"({"objectId":")" + id + R"(","atMs":)" + at + "," + m.by() + "}")
                 .status == 200) {
           w.forget_fields(id);
           w.note_tags(m, id, before, w.tags_on(m, id));
         }
       }},
      {"vider la corbeille", "empty-trash", 1, nullptr, nullptr, nullptr,
       [](W& w, M& m, const Op&) {
         const auto held = text_lines(rows_text(m.db_path, "SELECT original_entry_id FROM trash"));
         if (w.command(m, "empty_trash", "{" + m.by() + "}").status == 200)
           for (const auto& id : held) {
             w.gone(id);
             // The live page purged: its text and its versions go with it,
             // and no one types there again.
             if (id != w.objects_[kLivePage]) continue;
             w.live_purged_ = true;
             for (const auto& [made, version] : w.made_)
               if (made.first == "version") w.gone(version);
           }
       }},
      {"icône", "fields", 4, nullptr, "objet", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.object(op.object);
         const std::string icon = "i" + n(op.number % 97);
         if (w.command(m, "update_object", R"({"id":")" + id + R"(","update":{"icon":")" + icon + "\"}," + m.by() + "}")
                 .status == 200)
           w.note_field(m, "icône", id, icon);
       }},
      {"échéance", "fields", 4, nullptr, "tâche", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.thing("tâche", op.object);
         const std::string deadline = "2027-05-" + n(10 + op.number % 18);
         if (w.command(m, "pm_update_task",
                       R"({"id":")" + id + R"(","update":{"deadline":")" + deadline + R"("},"actor":")" + m.profile +
                           "\"}")
                 .status == 200)
           w.note_field(m, "échéance", id, deadline);
       }},
      {"saisie en salle", "rooms", 6, nullptr, nullptr, nullptr, [](W& w, M& m, const Op& op) { w.room_edit(m, op); }},
      {"coupure des salles", "ws-cut", 2, nullptr, nullptr, nullptr,
       [](W& w, M&, const Op&) {
         ++w.outcome_.figures.faults["salles coupées"];
         w.proxy_->cut_websockets();
       }},
      {"sauvegarde", "backup", 1, nullptr, nullptr, nullptr, [](W& w, M&, const Op&) { w.take_backup(); }},
      {"remise de la sauvegarde", "backup", 1, nullptr, nullptr, nullptr,
       [](W& w, M&, const Op&) { w.put_backup_back(); }},
      {"sauvegarde de la copie", "copy-backup", 1, nullptr, nullptr, nullptr,
       [](W& w, M& m, const Op&) { w.take_copy_backup(m); }},
      {"remise de la copie", "copy-backup", 1, nullptr, nullptr, nullptr,
       [](W& w, M& m, const Op& op) { w.put_copy_back(m, op); }},
      {"fichier déplacé", "file-moved", 1, nullptr, "objet", nullptr,
       [](W& w, M& m, const Op& op) { w.move_file_away(m, op); }},
      {"rôle de lecteur", "reader", 1, nullptr, nullptr, nullptr,
       [](W& w, M&, const Op&) { w.set_reader_role(w.lowered_ ? "editor" : "viewer"); }},
      {"rôle d'administrateur", "admin", 1, nullptr, nullptr, nullptr, [](W& w, M&, const Op&) { w.set_admin_role(); }},
      // What only an owner or an administrator may change.
      {"réglage", "admin", 2, nullptr, nullptr, nullptr,
       [](W& w, M& m, const Op& op) {
         w.command(m, "set_workspace_setting", R"({"key":"soak_reglage","value":"valeur )" + n(op.number) + "\"}");
       }},

      // Project rows removed while others still write to them.
      {"archivage de jalon", "pm-removals", 2, nullptr, "jalon", nullptr,
       [](W& w, M& m, const Op& op) { w.archive_or_restore(m, op, "jalon", "pm_archive_milestone", "pm_restore_milestone"); }},
      {"suppression de jalon", "pm-removals", 1, nullptr, "jalon", nullptr,
       [](W& w, M& m, const Op& op) { w.remove(m, op, "jalon", "pm_delete_milestone"); }},
      // Refused while the copy holds a task or a test case in it; a test
      // case another member makes there meanwhile goes with it.
      {"suppression de chantier", "pm-removals", 1, nullptr, "chantier", nullptr,
       [](W& w, M& m, const Op& op) { w.remove(m, op, "chantier", "pm_delete_workstream"); }},
      {"suppression de lien de chantier", "pm-removals", 2, nullptr, "chantier", nullptr,
       [](W& w, M& m, const Op& op) {
         const auto links = text_lines(rows_text(
             m.db_path, "SELECT id FROM pm_workstream_links WHERE workstream_id = '" + *w.thing("chantier", op.object) +
                            "' ORDER BY id"));
         if (!links.empty())
           w.command(m, "pm_delete_link", R"({"id":")" + links[static_cast<std::size_t>(op.other) % links.size()] + "\"}");
       }},
      {"archivage de cas", "pm-removals", 2, nullptr, "cas", nullptr,
       [](W& w, M& m, const Op& op) { w.archive_or_restore(m, op, "cas", "pm_archive_test_case", "pm_restore_test_case"); }},
      {"suppression de cas", "pm-removals", 1, nullptr, "cas", nullptr,
       [](W& w, M& m, const Op& op) { w.remove(m, op, "cas", "pm_delete_test_case"); }},
      // A bug linked to a case, or one of the case's bugs unlinked.
      {"bogue d'un cas", "pm-removals", 3, nullptr, "cas", "tâche",
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.thing("cas", op.object);
         const auto bugs = text_lines(
             rows_text(m.db_path, "SELECT id FROM pm_test_case_bugs WHERE test_case_id = '" + id + "' ORDER BY id"));
         if (op.number % 3 == 0 && !bugs.empty())
           w.command(m, "pm_unlink_bug", R"({"id":")" + bugs[static_cast<std::size_t>(op.number / 3) % bugs.size()] + "\"}");
         else
           w.command(m, "pm_link_bug",
                     R"({"testCaseId":")" + id + R"(","taskId":")" + *w.thing("tâche", op.other) + R"(","createdBy":")" +
                         m.profile + "\"}");
       }},
      {"effacement de note", "clear-values", 1, nullptr, "objet", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.object(op.object);
         if (w.command(m, "clear_property_value",
                       R"({"objectId":")" + id + R"(","propertyDefinitionId":"d-note",)" + m.by() + "}")
                 .status == 200)
           w.note_field(m, "note", id, "∅");
       }},

      // Road "version-restore": a version of the live page named, as the
      // road "versions" names one, or restored.
      {"version à restaurer", "version-restore", 1, "version", nullptr, nullptr,
       [](W& w, M& m, const Op& op) { w.play_as("version", m, op); }, "SELECT id FROM versions"},
      {"retour à une version", "version-restore", 2, nullptr, "version", nullptr,
       [](W& w, M& m, const Op& op) { w.restore_version(m, op); }},
      // Road "definitions": a Type's definitions reordered; an object's own
      // definition made, then promoted to its object's Type.
      {"ordre des définitions", "definitions", 2, nullptr, nullptr, nullptr,
       [](W& w, M& m, const Op& op) {
         const auto ids = text_lines(rows_text(
             m.db_path, "SELECT id FROM property_definitions WHERE object_type_id = '" + w.type_ +
                            "' AND owner_object_id IS NULL ORDER BY position, id"));
         if (ids.size() < 2) return;
         const std::size_t by = 1 + static_cast<std::size_t>(op.number) % (ids.size() - 1);
         std::string list;
         for (std::size_t i = 0; i < ids.size(); ++i) list += (i ? "," : "") + quoted(ids[(i + by) % ids.size()]);
         const std::string positions = "SELECT id || ' ' || position FROM property_definitions WHERE id IN (" +
                                       list + ") ORDER BY id";
         const auto before = text_lines(rows_text(m.db_path, positions));
         if (w.command(m, "reorder_property_definitions", R"({"orderedIds":[)" + list + "]}").status != 200) return;
         // A change of each row it moves, which a deletion made meanwhile
         // on another copy gives way to, as to any change made after it.
         const auto after = text_lines(rows_text(m.db_path, positions));
         for (const auto& line : after)
           if (std::find(before.begin(), before.end(), line) == before.end()) w.edited(line.substr(0, line.find(' ')));
       }},
      {"définition d'un objet", "definitions", 2, "déf locale", nullptr, "objet",
       [](W& w, M& m, const Op& op) {
         const std::string id = "d-locale-" + n(op.object);
         if (w.command(m, "upsert_property_definition",
                       R"({"definition":{"id":")" + id + R"(","object_type_id":null,"owner_object_id":")" +
                           *w.object(op.other) + R"(","name":"Locale )" + n(op.object) +
                           R"(","value_kind":"text","container_kind":"single","is_required":false,)"
                           R"("is_shown_in_header":false,"position":0}})")
                 .status == 200) {
           w.made(op, id);
           w.definition_owner_[id] = *w.object(op.other);
         }
       },
       "SELECT id FROM property_definitions"},
      {"promotion de définition", "definitions", 2, nullptr, "déf locale", nullptr,
       [](W& w, M& m, const Op& op) {
         w.command(m, "promote_property_to_type", R"({"id":")" + *w.thing("déf locale", op.object) + "\"}");
       }},
      // Road "type-change": an object's Type changed; a Type deleted, and
      // that deletion undone by the member who made it.
      {"type à changer", "type-change", 1, "type", nullptr, nullptr,
       [](W& w, M& m, const Op& op) { w.play_as("création de type", m, op); }, "SELECT id FROM object_types"},
      {"changement de type d'un objet", "type-change", 3, nullptr, "objet", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.object(op.object);
         std::string target = op.number % 3 == 0 ? std::string("page") : w.type_;
         if (op.number % 3 == 2)
           if (auto made = w.thing("type", op.other % 8)) target = *made;
         if (w.command(m, "set_object_type",
                       R"({"objectId":")" + id + R"(","objectTypeId":")" + target + R"(","conversions":[],)" + m.by() +
                           "}")
                 .status == 200)
           w.forget_fields(id);  // the values of the old Type's definitions may go
       }},
      {"suppression de type à annuler", "type-change", 1, nullptr, "type", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.thing("type", op.object);
         w.play_as("suppression de type", m, op);
         if (row_text(m.db_path, "object_types", id).empty())
           w.type_deleters_[id] = static_cast<std::size_t>(op.member) % w.members_.size();
       }},
      {"annulation de suppression de type", "type-change", 2, nullptr, "type", nullptr,
       [](W& w, M& drawn, const Op& op) {
         const std::string id = *w.thing("type", op.object);
         const auto deleter = w.type_deleters_.find(id);
         M& m = deleter == w.type_deleters_.end() ? drawn : *w.members_[deleter->second];
         if (w.is_revoked(m) != w.is_revoked(drawn)) return;
         if (w.command(m, "undo_delete_object_type", R"({"id":")" + id + "\"," + m.by() + "}").status != 200) return;
         w.type_deleters_.erase(id);
         ++w.outcome_.figures.faults["suppression de type annulée"];
         // The Type is back: its deletion no longer holds.
         std::erase_if(w.deletions_, [&](const Deletion& d) { return d.id == id; });
       }},
      // Road "asset-delete": a file added, as the road "assets" adds one,
      // or its row deleted from the copy of whoever holds it. The server
      // keeps it (only its collection of unused files deletes one), and the
      // copy fetches it again when asked; a file deleted before its upload
      // is gone for good.
      {"fichier à supprimer", "asset-delete", 1, "fichier", nullptr, nullptr,
       [](W& w, M& m, const Op& op) { w.play_as("fichier", m, op); }, "SELECT id FROM assets"},
      {"suppression de fichier", "asset-delete", 1, nullptr, "fichier", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.thing("fichier", op.object);
         // A copy that does not hold the file deletes nothing.
         const bool held = !rows_text(m.db_path, "SELECT id FROM assets WHERE id = '" + id + "'").empty();
         const bool unsent =
             !rows_text(m.db_path, "SELECT asset_id FROM pending_asset_uploads WHERE asset_id = '" + id + "'").empty();
         if (w.command(m, "delete_asset", R"({"workspaceId":")" + w.ws_ + R"(","assetId":")" + id + "\"}").status !=
                 200 ||
             !held)
           return;
         if (unsent) {
           w.gone(id);
           w.deleted_assets_.erase(id);
         } else if (!w.playing_revoked_) {
           w.deleted_assets_[id] = m.username;
           w.forget_deleted_assets_in_no_file();  // the server may have lost it before this copy heard
         }
       }},
      // Road "members": the members' list, as its owner (or now and then
      // whoever the step draws, refused below an administrator) edits it.
      {"ajout de membre", "members", 2, "membre", nullptr, nullptr,
       [](W& w, M& drawn, const Op& op) {
         M& m = op.number % 4 ? *w.members_[0] : drawn;
         const std::string name = "membre-" + n(op.object);
         if (w.command(m, "add_member",
                       R"({"workspaceId":")" + w.ws_ + R"(","username":")" + name + R"(","displayName":"Membre )" +
                           n(op.object) + R"(","email":")" + name + "@x\"}")
                 .status == 200) {
           w.made(op, name);
           // Taken from an administrator, who may be lowered before it goes
           // (road "admin"): the server then drops it without a word.
           if (&m != w.members_[0].get()) w.gone(name);
         }
       },
       "SELECT username FROM members"},
      {"retrait de membre", "members", 1, nullptr, "membre", nullptr,
       [](W& w, M& drawn, const Op& op) {
         M& m = op.number % 4 ? *w.members_[0] : drawn;
         const std::string name = *w.thing("membre", op.object);
         if (w.command(m, "remove_member", R"({"workspaceId":")" + w.ws_ + R"(","username":")" + name + "\"}").status ==
             200)
           w.gone(name);
       }},
      {"rôle de membre", "members", 1, nullptr, "membre", nullptr,
       [](W& w, M& drawn, const Op& op) {
         M& m = op.number % 4 ? *w.members_[0] : drawn;
         w.command(m, "update_member_role",
                   R"({"workspaceId":")" + w.ws_ + R"(","username":")" + *w.thing("membre", op.object) +
                       R"(","role":")" + (op.number % 2 ? "viewer" : "editor") + "\"}");
       }},
      // Road "access": the first guest's access revoked, then the guest back.
      // One draw in five: each return sets the copy it leaves aside under
      // a name of its own, of which there are a thousand.
      {"révocation d'accès", "access", 1, nullptr, nullptr, nullptr,
       [](W& w, M&, const Op& op) {
         if (op.number % 5 == 0) w.revoke_access();
       }},
      {"retour du membre", "access", 1, nullptr, nullptr, nullptr,
       [](W& w, M&, const Op&) {
         if (w.revoked_ >= 0) w.rejoin(*w.members_[static_cast<std::size_t>(w.revoked_)]);
       }},
      // Road "board-edits": a board's elements, as the page writes them.
      {"élément de tableau", "board-edits", 6, nullptr, nullptr, nullptr,
       [](W& w, M& m, const Op& op) { w.board_edit(m, op); }},
      // Road "task-fields": a task's description, place, triage, type and
      // disciplines; the types of task and the disciplines themselves.
      {"tâche décrite", "task-fields", 2, "tâche décrite", nullptr, nullptr,
       [](W& w, M& m, const Op& op) { w.create_described_task(m, op); },
       "SELECT object_id FROM task_details"},
      {"description de tâche", "task-fields", 3, nullptr, "tâche", nullptr,
       [](W& w, M& m, const Op& op) { w.describe_task(m, *w.thing("tâche", op.object), op); }},
      {"description d'une tâche décrite", "task-fields", 2, nullptr, "tâche décrite", nullptr,
       [](W& w, M& m, const Op& op) { w.describe_task(m, *w.thing("tâche décrite", op.object), op); }},
      {"place de tâche", "task-fields", 2, nullptr, "tâche", nullptr,
       [](W& w, M& m, const Op& op) {
         w.command(m, "pm_set_task_position",
                   R"({"id":")" + *w.thing("tâche", op.object) + R"(","position":)" + n(op.number % 7) + "}");
       }},
      {"chantier de tri", "task-fields", 1, "chantier", nullptr, nullptr,
       [](W& w, M& m, const Op& op) {
         auto answer = w.command(m, "pm_create_workstream",
                                 R"({"name":"Chantier de tri )" + n(op.object) + R"(","createdBy":")" + m.profile + "\"}");
         if (auto id = answered_id(answer)) w.made(op, *id);
       },
       "SELECT id FROM pm_workstreams"},
      // Triaged into a workstream with a deadline, or sent back to triage.
      {"tri de tâche", "task-fields", 2, nullptr, "tâche", "chantier",
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.thing("tâche", op.object);
         // Either writes the deadline: the triage's, or none.
         const std::string deadline = "2027-06-" + n(10 + op.number % 18);
         if (op.number % 3 == 0) {
           if (w.command(m, "pm_untriage_task", R"({"id":")" + id + "\"}").status == 200)
             w.note_field(m, "échéance", id, "∅");
         } else if (w.command(m, "pm_triage_task",
                              R"({"id":")" + id + R"(","workstreamId":")" + *w.thing("chantier", op.other) +
                                  R"(","deadline":")" + deadline + "\"}")
                        .status == 200) {
           w.note_field(m, "échéance", id, deadline);
         }
       }},
      {"type de tâche", "task-fields", 1, "type de tâche", nullptr, nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = "tt-soak-" + n(op.object);
         if (w.command(m, "pm_upsert_task_type",
                       R"({"taskType":{"id":")" + id + R"(","name":"Type de tâche )" + n(op.object) +
                           R"(","color":"blue","position":)" + n(op.object + 10) + "}}")
                 .status == 200)
           w.made(op, id);
       },
       "SELECT id FROM pm_task_types"},
      {"discipline", "task-fields", 1, "discipline", nullptr, nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = "di-soak-" + n(op.object);
         if (w.command(m, "pm_upsert_discipline",
                       R"({"discipline":{"id":")" + id + R"(","name":"Discipline )" + n(op.object) +
                           R"(","color":"green","position":)" + n(op.object + 10) + "}}")
                 .status == 200)
           w.made(op, id);
       },
       "SELECT id FROM pm_disciplines"},
      // Renamed and recoloured, or deleted (a type's tasks going to no type).
      {"modification de type de tâche", "task-fields", 2, nullptr, "type de tâche", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.thing("type de tâche", op.object);
         const std::string before = row_text(m.db_path, "pm_task_types", id);
         if (op.number % 4 == 0) {
           if (w.command(m, "pm_delete_task_type", R"({"id":")" + id + R"(","fallbackId":null})").status == 200)
             w.deleted(m, "pm_task_types", id, before);
         } else if (w.command(m, "pm_upsert_task_type",
                              R"({"taskType":{"id":")" + id + R"(","name":"Type de tâche )" + n(op.number) +
                                  R"(","color":")" + (op.number % 2 ? "red" : "yellow") + R"(","position":)" +
                                  n(op.number % 20) + "}}")
                        .status == 200) {
           w.edited(id);
         }
       }},
      {"modification de discipline", "task-fields", 2, nullptr, "discipline", nullptr,
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.thing("discipline", op.object);
         const std::string before = row_text(m.db_path, "pm_disciplines", id);
         if (op.number % 4 == 0) {
           if (w.command(m, "pm_delete_discipline", R"({"id":")" + id + "\"}").status == 200)
             w.deleted(m, "pm_disciplines", id, before);
         } else if (w.command(m, "pm_upsert_discipline",
                              R"({"discipline":{"id":")" + id + R"(","name":"Discipline )" + n(op.number) +
                                  R"(","color":")" + (op.number % 2 ? "red" : "yellow") + R"(","position":)" +
                                  n(op.number % 20) + "}}")
                        .status == 200) {
           w.edited(id);
         }
       }},
      // A task given a type (or none), or the disciplines its copy lists.
      {"type et disciplines de tâche", "task-fields", 3, nullptr, "tâche", "type de tâche",
       [](W& w, M& m, const Op& op) {
         const std::string id = *w.thing("tâche", op.object);
         std::string update;
         if (op.number % 2) {
           update = op.number % 5 == 1 ? std::string(R"("type_id":null)")
                                       : R"("type_id":")" + *w.thing("type de tâche", op.other) + "\"";
         } else {
           std::string list;
           const auto held = text_lines(rows_text(m.db_path, "SELECT id FROM pm_disciplines ORDER BY id"));
           for (std::size_t d = 0; d < held.size(); ++d)
             if ((op.number >> (d + 1)) & 1) list += (list.empty() ? "\\\"" : ",\\\"") + held[d] + "\\\"";
           update = R"("disciplines":"[)" + list + "]\"";
         }
         w.command(m, "pm_update_task", R"({"id":")" + id + R"(","update":{)" + update + R"(},"actor":")" + m.profile + "\"}");
       }},

      // Road "milestone-scope": a milestone's scope cut while others put tasks in it.
      {"jalon à couper", "milestone-scope", 1, "jalon", nullptr, nullptr,
       [](W& w, M& m, const Op& op) {
         auto answer = w.command(m, "pm_create_milestone",
                                 R"({"name":"Jalon à couper )" + n(op.object) + R"(","dueDate":"2027-07-)" +
                                     n(10 + op.number % 18) + "\"}");
         if (auto id = answered_id(answer)) w.made(op, *id);
       },
       "SELECT id FROM pm_milestones"},
      {"tâche dans la portée", "milestone-scope", 3, nullptr, "tâche", "jalon",
       [](W& w, M& m, const Op& op) {
         w.command(m, "pm_update_task",
                   R"({"id":")" + *w.thing("tâche", op.object) + R"(","update":{"milestone_id":)" +
                       (op.number % 7 == 0 ? std::string("null") : quoted(*w.thing("jalon", op.other))) +
                       R"(},"actor":")" + m.profile + "\"}");
       }},
      {"coupe de portée", "milestone-scope", 2, nullptr, "jalon", nullptr,
       [](W& w, M& m, const Op& op) {
         w.command(m, "pm_cut_milestone_scope", R"({"id":")" + *w.thing("jalon", op.object) + "\"}");
       }},
  };
  return table;
}

inline std::string describe(const Op& op) {
  const KindSpec& kind = World::spec(op.kind);
  std::string out = "membre " + std::to_string(op.member) + " " + kind.name;
  if (op.kind == Kind::Round) {
    out += std::string(" (") + kNetNames[static_cast<int>(op.net)];
    if (op.net != Net::Clean && op.route != Route::Push && op.route != Route::First)
      out += std::string(" sur ") + kRouteNames[static_cast<int>(op.route)];
    if (op.net == Net::Delay) out += " " + std::to_string(op.delay_ms) + " ms";
    out += ")";
    if (op.other >= 0) out += " avec le tour du membre " + std::to_string(op.other);
    return out;
  }
  if (op.kind == Kind::Move)
    return out + " de o" + std::to_string(op.object) + " sous " + (op.other < 0 ? "la racine" : "o" + std::to_string(op.other));
  if (op.kind == Kind::LiveEdit) return out + " avec le membre " + std::to_string(op.other) + " #" + std::to_string(op.number);
  const char* space = kind.makes ? kind.makes : kind.uses;
  if (space) out += std::string(" ") + space + " " + (op.object == kLivePage ? "vivante" : std::to_string(op.object));
  if (kind.uses2 && op.other >= 0) out += std::string(", ") + kind.uses2 + " " + std::to_string(op.other);
  if (op.net != Net::Clean)
    out += std::string(" (") + kNetNames[static_cast<int>(op.net)] + (op.net == Net::Delay ? " " + n(op.delay_ms) + " ms" : "") + ")";
  if (kind.makes || kind.uses) out += " #" + std::to_string(op.number);
  return out;
}

// The list a seed gives: `count` steps over `settings.members` members. The
// base list draws from the seed's first stream alone; the roads that are on
// draw their steps, and their changes of a round, from a second one.
inline std::vector<Op> generate(std::uint64_t seed, int count, const Settings& settings) {
  Prng rng(seed);
  Prng wide(seed ^ 0x5ca1ab1e0ddba11ULL);
  std::vector<Op> ops;
  std::map<std::string, int> counts;  // things made, by what a kind numbers
  int& objects = counts["objet"];
  int& tasks = counts["tâche"];
  std::vector<bool> offline(static_cast<std::size_t>(settings.members), false);
  std::vector<std::size_t> wider;  // the kinds of the roads that are on
  int wider_weight = 0;
  for (std::size_t k = 0; k < World::kinds().size(); ++k)
    if (const auto& kind = World::kinds()[k]; kind.road && settings.on_any(kind.road)) {
      wider.push_back(k);
      wider_weight += kind.weight;
    }
  // A fault on one of `routes`: answers that are not the server's and
  // stalls past the client's limit when their roads are on, then cuts, 502s
  // and delays.
  const auto fault = [&](Op& op, std::initializer_list<Route> routes) {
    int roll = wide.below(100);
    op.route = routes.begin()[wide.below(static_cast<int>(routes.size()))];
    const int portal = settings.on("portal") ? 30 : 0;
    const int stall = settings.on("stall") ? 5 : 0;
    if (roll < portal) {
      op.net = roll % 2 ? Net::Portal : Net::Bare204;
      return;
    }
    roll -= portal;
    if (roll < stall) {
      op.net = Net::Stall;
      return;
    }
    roll -= stall;
    if (roll < 10) op.net = Net::Cut;
    else if (roll < 16) op.net = Net::Gateway;
    else if (roll < 26) {
      op.net = Net::Delay;
      op.delay_ms = wide.below(settings.max_delay_ms + 1);
    }
  };
  for (int i = 0; i < count; ++i) {
    // A step of a wider road before the base one, now and then.
    if (wider_weight > 0 && wide.chance(45)) {
      int roll = wide.below(wider_weight);
      std::size_t k = 0;
      while (roll >= World::kinds()[wider[k]].weight) roll -= World::kinds()[wider[k++]].weight;
      const KindSpec& kind = World::kinds()[wider[k]];
      Op op;
      op.kind = static_cast<Kind>(wider[k]);
      op.member = wide.below(settings.members);
      op.number = 1'000'000 + i;
      op.other = wide.below(1000);
      const bool ready = (!kind.uses || counts[kind.uses] > 0) && (!kind.uses2 || counts[kind.uses2] > 0);
      if (ready) {
        if (kind.uses) op.object = wide.below(counts[kind.uses]);
        if (kind.uses2) op.other = wide.below(counts[kind.uses2]);
        if (kind.makes) op.object = counts[kind.makes]++;
        if (settings.on("routes") && kind.road == std::string_view("versions")) fault(op, {Route::Version});
        ops.push_back(op);
      }
    }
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
      op.net = net < 10 ? Net::Cut : net < 16 ? Net::Gateway : net < 30 ? Net::Delay : Net::Clean;
      op.route = op.net == Net::Cut ? Route::Push : Route::First;
      if (op.net == Net::Delay) op.delay_ms = rng.below(settings.max_delay_ms + 1);
      // The wider roads' changes of this round.
      if (settings.on("routes") && wide.chance(40))
        fault(op, {Route::Pull, Route::Trash, Route::Pull, Route::Push, Route::Asset});
      else if ((settings.on("portal") || settings.on("stall")) && wide.chance(40))
        fault(op, {Route::Push, Route::Pull, Route::Push});
      if (settings.on("concurrent") && wide.chance(30))
        op.other = (op.member + 1 + wide.below(settings.members - 1)) % settings.members;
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

// Whether `failure` ("check : detail") is one `check` names: a check's
// name alone, or "name : words" for a failure of that check whose detail
// holds those words (« perdu : « fichier 12 » »).
inline bool failure_matches(const std::string& failure, const std::string& check) {
  const auto colon = check.find(" : ");
  if (colon == std::string::npos) return failure.starts_with(check + " : ");
  return failure.starts_with(check.substr(0, colon + 3)) &&
         failure.find(check.substr(colon + 3), colon + 3) != std::string::npos;
}

// The shortest sublist found that still breaks `check` (delta debugging:
// drop chunks, halving their size), within `budget`. `reduced`, when given,
// sees each shorter list as it is found (a long shrinking shows its way).
inline std::vector<Op> shrink(std::vector<Op> ops, const std::string& check, const Settings& settings,
                              std::chrono::seconds budget,
                              const std::function<void(const std::vector<Op>&)>& on_reduced = {}) {
  const auto until = std::chrono::steady_clock::now() + budget;
  const auto still_fails = [&](const std::vector<Op>& candidate) {
    const Outcome outcome = run(candidate, settings);
    for (const auto& failure : outcome.failures)
      if (failure_matches(failure, check)) return true;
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
        if (on_reduced) on_reduced(ops);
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

// The report of a failed seed: the seed, the roads, what failed, and the
// shortest list that still breaks `check` (empty: the first failure's).
inline std::string failure_report(std::uint64_t seed, const Outcome& outcome, const std::vector<Op>& shortest,
                                  const Settings& settings = Settings{}, std::string check = {}) {
  if (check.empty()) check = outcome.first_check();
  std::string roads;
  for (const auto& road : settings.roads) roads += (roads.empty() ? "" : ",") + road;
  std::string out = "graine " + std::to_string(seed) + " (routes : " + (roads.empty() ? "none" : roads) + ") : " +
                    std::to_string(outcome.failures.size()) + " écart(s)\n";
  for (std::size_t i = 0; i < outcome.failures.size() && i < 20; ++i) out += "  " + outcome.failures[i] + "\n";
  out += "liste la plus courte qui échoue encore (" + check + ", " + std::to_string(shortest.size()) +
         " étapes) :\n";
  for (const auto& op : shortest) out += "  " + describe(op) + "\n";
  return out;
}

}  // namespace ombrel::app::testing::soak
