// at_size_data: the data sets of the benches at size, written into a
// workspace file (made by the application, closed again) by the core's own
// writes, a few transactions for the whole: the commands sent from a page
// make 50 to 75 objects a second, this makes tens of thousands.
//
//   - `--pages` pages "Note <i>", the first `--roots` of them roots of the
//     sidebar tree;
//   - the Type "Livre" of `--livres` objects with five values each, named
//     and valued as bench/page/livres.mjs does;
//   - `--events` changes of the "Note" of the first Livre, ten minutes apart
//     (its history, one entry each);
//   - the project module on, the workstream "Chantier" of `--tasks` tasks,
//     `--milestone` of them in the milestone "Jalon", and `--triage` tasks
//     to triage.
//
//   at_size_data <workspace.db> [--pages 90000] [--roots 1000] [--livres 10000] [--events 5000]
//                [--tasks 14000] [--milestone 2000] [--triage 2000]
//
// Prints one JSON line with what a bench looks for: {"livreType", "definitions": {key: id},
// "historyObject", "workstream", "milestone", "seconds"}.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/db/db.hpp"
#include "core/model/object_types.hpp"
#include "core/model/objects.hpp"
#include "core/model/properties.hpp"
#include "core/model/property_values.hpp"
#include "core/model/settings.hpp"
#include "core/model/tree.hpp"
#include "core/pm/milestones.hpp"
#include "core/pm/tasks.hpp"
#include "core/pm/workstreams.hpp"
#include "core/testing/bench_support.hpp"
#include "core/workspace_db.hpp"

namespace {

using namespace ombrel;
using ombrel::testing::must;

long option(int argc, char** argv, const char* name, long fallback) {
  for (int i = 2; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::strtol(argv[i + 1], nullptr, 10);
  return fallback;
}

std::string numbered(const char* prefix, long i) {
  std::string out = prefix;
  out.append(std::to_string(i));
  return out;
}

// bench/page/livres.mjs: livreName and livreValues.
std::string livre_name(long i, long count) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "Livre %05ld", (i * 7919) % count);
  return buffer;
}

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage : at_size_data <workspace.db> [--pages N] [--roots N] [--livres N] [--events N] "
                         "[--tasks N] [--milestone N] [--triage N]\n");
    return 2;
  }
  const long pages = option(argc, argv, "--pages", 90000);
  const long roots = option(argc, argv, "--roots", 1000);
  const long livres = option(argc, argv, "--livres", 10000);
  const long events = option(argc, argv, "--events", 5000);
  const long tasks = option(argc, argv, "--tasks", 14000);
  const long in_milestone = option(argc, argv, "--milestone", 2000);
  const long triage = option(argc, argv, "--triage", 2000);
  const auto started = std::chrono::steady_clock::now();

  auto conn = must(open_workspace_db(argv[1]));
  must(migrate_workspace_db(conn));

  // ---- The Type "Livre" and its objects with their values.
  std::map<std::string, std::string> definitions;
  std::string livre_type;
  std::string followed;
  // None asked of a set, none made: a bench may add pages alone to data of its own.
  if (livres > 0) {
    auto tx = must(db::TransactionScope::begin(conn));
    livre_type = must(insert_object_type(conn, "Livre")).id;
    const struct {
      const char* key;
      const char* name;
      const char* kind;
    } kinds[] = {{"author", "Auteur", "text"}, {"year", "Année", "number"}, {"read", "Lu", "checkbox"},
                 {"rating", "Note", "number"}, {"genre", "Genre", "text"}};
    std::int64_t position = 0;
    for (const auto& k : kinds) {
      PropertyDefinition d;
      d.id = livre_type + "-" + k.key;
      d.object_type_id = livre_type;
      d.name = k.name;
      d.value_kind = k.kind;
      d.container_kind = "single";
      d.is_shown_in_header = true;
      d.position = position++;
      must(upsert_property_definition_row(conn, d));
      definitions[k.key] = d.id;
    }
    const char* genres[] = {"Roman", "Essai", "Poésie", "Théâtre", "Conte"};
    for (long i = 0; i < livres; ++i) {
      auto object = must(create_object_with_baseline(conn, NewObject{livre_type, livre_name(i, livres), {}, {}}));
      if (i == 0) followed = object.id;
      must(set_property_value_row(conn, object.id, definitions["author"], in_quotes(numbered("Auteur ", i % 97)), nullptr));
      must(set_property_value_row(conn, object.id, definitions["year"], std::to_string(1900 + ((i * 31 + 7) % 125)), nullptr));
      must(set_property_value_row(conn, object.id, definitions["read"], i % 3 == 1 ? "true" : "false", nullptr));
      must(set_property_value_row(conn, object.id, definitions["rating"], std::to_string((i * 13) % 10), nullptr));
      must(set_property_value_row(conn, object.id, definitions["genre"], in_quotes(genres[i % 5]), nullptr));
    }
    must(tx.commit());
  }

  // ---- One object's history: its "Note" changed again and again, ten minutes apart.
  if (!followed.empty()) {
    auto tx = must(db::TransactionScope::begin(conn));
    const std::int64_t first_ms = 1'750'000'000'000;
    for (long i = 0; i < events; ++i) {
      const auto stamp = ChangeStamp::at(std::nullopt, first_ms + i * 600'000);
      must(set_property_value_row(conn, followed, definitions["rating"], std::to_string(i % 10), &stamp));
    }
    must(tx.commit());
  }

  // ---- Pages, the first ones roots of the tree.
  {
    auto tx = must(db::TransactionScope::begin(conn));
    for (long i = 0; i < pages; ++i) {
      auto object = must(create_object_with_baseline(conn, NewObject{"page", numbered("Note ", i), {}, {}}));
      if (i < roots) must(place_tree_entry(conn, object.id, kObjectEntryKind, std::nullopt, std::nullopt));
    }
    must(tx.commit());
  }

  // ---- The project: one workstream, a milestone, and the queue to triage.
  std::string workstream;
  std::string milestone;
  if (tasks > 0 || triage > 0) {
    auto tx = must(db::TransactionScope::begin(conn));
    must(upsert_workspace_setting(conn, "pm.enabled", "true"));
    workstream = must(create_workstream(conn, "Chantier", std::nullopt)).id;
    milestone = must(create_milestone(conn, "Jalon", "2030-06-01")).id;
    for (long i = 0; i < tasks; ++i) {
      auto task = must(create_task(conn, NewPmTask{numbered("Tâche ", i), std::nullopt, workstream, "2030-06-01", std::nullopt}));
      if (i < in_milestone) {
        PmTaskUpdate update;
        update.milestone_id = Settable<std::string>::of(milestone);
        must(update_task(conn, task.id, update, std::nullopt));
      }
    }
    for (long i = 0; i < triage; ++i)
      must(create_task(conn, NewPmTask{numbered("Idée ", i), std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    must(tx.commit());
  }

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::string json = "{\"livreType\":" + in_quotes(livre_type) + ",\"definitions\":{";
  bool first = true;
  for (const auto& [key, id] : definitions) {
    json += (first ? "" : ",") + in_quotes(key) + ":" + in_quotes(id);
    first = false;
  }
  json += "},\"historyObject\":" + in_quotes(followed) + ",\"workstream\":" + in_quotes(workstream) +
          ",\"milestone\":" + in_quotes(milestone) + ",\"seconds\":" + std::to_string(seconds) + "}";
  std::printf("%s\n", json.c_str());
  return 0;
}
