// The seeded fault soak's long run: one world (the real server behind the
// fault proxy, an owner and three guests) plays the list of a seed until
// the time is up, settles, compares every copy and prints its figures; a
// failure prints the seed and the shortest list that still fails.
//
//   sync_soak [--minutes M | --steps N] [--seed N] [--max-delay-ms D] [--shrink-minutes S] [--roads LIST]
//             [--check NAME] [--only NUMBERS]
//
// --check names the failure the shrinking keeps (one of the checks the run
// printed, « champ perdu » say, or the start of one of its lines, « perdu :
// … « fichier 12 » »), when a run fails in several ways: each can then be
// shrunk on its own. By default, the first one printed.
//
// --only plays only the steps of those numbers (separated by commas, as a
// shrinking prints them after « numéros : »), in their order: a shrunk list
// replays without shrinking again.
//
// --steps plays exactly the first N operations of the seed's list, whatever
// the time: a run that stopped by the clock replays with the count it printed.
//
// LIST: road names separated by commas, "all", "today" (the roads that pass
// on today's code, the default) or "none" (the base list alone); the names
// are those of soak::all_roads().
//
// Exit status: 0 when every copy agrees, 1 otherwise; 2 for an option it
// does not know or a value it cannot read (the usage is printed, nothing runs).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "app/testing/sync_soak.hpp"

namespace soak = ombrel::app::testing::soak;

constexpr const char* kUsage =
    "usage : sync_soak [--minutes M | --steps N] [--seed N] [--max-delay-ms D] [--shrink-minutes S] [--roads LISTE] [--check NOM] [--only NUMÉROS]\n"
    "  --minutes M         durée du jeu avant le retour au calme (15)\n"
    "  --steps N           joue exactement les N premières opérations, sans limite de temps\n"
    "  --seed N            graine de la liste jouée (tirée de l'horloge)\n"
    "  --max-delay-ms D    plus long retard d'une réponse par le proxy (3000)\n"
    "  --shrink-minutes S  temps laissé à la recherche de la plus courte liste en échec (10)\n"
    "  --roads LISTE       routes séparées par des virgules, all, today (par défaut) ou none\n"
    "  --check NOM         l'écart que la réduction garde (par défaut le premier imprimé)\n"
    "  --only NUMÉROS      ne joue que les étapes de ces numéros (ceux qu'une réduction imprime), sans réduire\n";

int main(int argc, char** argv) {
  double minutes = 15;
  std::uint64_t seed = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) % 100000;
  double shrink_minutes = 10;
  std::size_t steps = 0;
  std::string check;
  std::set<int> only;
  soak::Settings settings;
  settings.max_delay_ms = 3000;
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    if (key == "--help" || key == "-h") {
      std::cout << kUsage;
      return 0;
    }
    const bool known = key == "--minutes" || key == "--steps" || key == "--seed" || key == "--max-delay-ms" ||
                       key == "--shrink-minutes" || key == "--roads" || key == "--check" || key == "--only";
    if (!known || i + 1 >= argc) {
      std::cerr << (known ? "valeur manquante après " : "option inconnue : ") << key << "\n" << kUsage;
      return 2;
    }
    const std::string value = argv[++i];
    if (key == "--only") {
      std::istringstream in(value);
      for (std::string number; std::getline(in, number, ',');) {
        try {
          only.insert(std::stoi(number));
        } catch (const std::exception&) {
          std::cerr << "valeur illisible pour --only : " << number << "\n" << kUsage;
          return 2;
        }
      }
      continue;
    }
    if (key == "--check") {
      check = value;
      continue;
    }
    if (key == "--roads") {
      auto roads = soak::parse_roads(value);
      if (!roads) {
        std::cerr << roads.error() << "\n" << kUsage;
        return 2;
      }
      settings.roads = std::move(*roads);
      continue;
    }
    try {
      if (key == "--minutes") minutes = std::stod(value);
      else if (key == "--steps") {
        steps = std::stoull(value);
        if (steps == 0) throw std::invalid_argument("steps");
      }
      else if (key == "--seed") seed = std::stoull(value);
      else if (key == "--max-delay-ms") settings.max_delay_ms = std::stoi(value);
      else shrink_minutes = std::stod(value);
    } catch (const std::exception&) {
      std::cerr << "valeur illisible pour " << key << " : " << value << "\n" << kUsage;
      return 2;
    }
  }
  std::string roads;
  for (const auto& road : settings.roads) roads += (roads.empty() ? "" : ",") + road;
  std::cout << "graine " << seed << ", "
            << (steps ? std::to_string(steps) + " opérations" : std::to_string(minutes) + " min") << ", routes : " << (roads.empty() ? "none" : roads)
            << std::endl;
  // Far more steps than the time allows; the run stops at the deadline,
  // or after exactly the steps asked for.
  const auto list = soak::generate(seed, 1'000'000, settings);
  const auto begun = std::chrono::steady_clock::now();
  const auto until = begun + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double, std::ratio<60>>(minutes));
  std::vector<soak::Op> played;
  soak::Outcome outcome;
  {
    soak::World world(settings);
    if (auto failed = world.set_up()) {
      std::cout << "mise en place : " << *failed << std::endl;
      return 1;
    }
    for (const auto& op : list) {
      if (!only.empty()) {
        if (!only.contains(op.number)) continue;
      } else if (steps ? played.size() >= steps : std::chrono::steady_clock::now() >= until) {
        break;
      }
      world.play(op);
      played.push_back(op);
    }
    outcome = world.finish();
  }
  const auto& f = outcome.figures;
  std::cout << "opérations : " << played.size() << "\n";
  for (const auto& [kind, n] : f.ops) std::cout << "  " << kind << " : " << n << "\n";
  int faults = 0;
  for (const auto& [kind, n] : f.faults) faults += n;
  std::cout << "pannes : " << faults << "\n";
  for (const auto& [kind, n] : f.faults) std::cout << "  " << kind << " : " << n << "\n";
  std::cout << "tours : " << f.rounds << "\ncommandes refusées (en français) : " << f.refused_commands
            << "\n";
  for (const auto& [what, n] : f.refusals) std::cout << "  " << what << " : " << n << "\n";
  std::cout << "retour au calme : " << f.settle_passes << " passes, " << f.settle_time.count() << " ms\n"
            << "durée : "
            << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - begun).count()
            << " s" << std::endl;
  if (!outcome.failed()) {
    std::cout << "toutes les copies concordent" << std::endl;
    return 0;
  }
  // What failed at once: the shrinking that follows replays whole runs.
  for (const auto& failure : outcome.failures) std::cout << "écart : " << failure << "\n";
  if (!only.empty()) return 1;
  if (check.empty()) check = outcome.first_check();
  const bool found = std::any_of(outcome.failures.begin(), outcome.failures.end(),
                                 [&](const std::string& failure) { return soak::failure_matches(failure, check); });
  if (!found) {
    std::cout << "pas d'écart « " << check << " » dans ce tour : rien à réduire" << std::endl;
    return 1;
  }
  std::cout << "réduction de la liste (" << check << ")…" << std::endl;
  const auto shortest = soak::shrink(played, check, settings,
                                     std::chrono::seconds(static_cast<long>(shrink_minutes * 60)),
                                     [](const std::vector<soak::Op>& shorter) {
                                       std::cout << "  … " << shorter.size() << " étapes échouent encore ; numéros : ";
                                       for (std::size_t i = 0; i < shorter.size(); ++i)
                                         std::cout << (i ? "," : "") << shorter[i].number;
                                       std::cout << std::endl;
                                       if (shorter.size() > 60) return;
                                       for (const auto& op : shorter) std::cout << "    " << soak::describe(op) << "\n";
                                       std::cout << std::flush;
                                     });
  std::cout << soak::failure_report(seed, outcome, shortest, settings, check) << std::flush;
  return 1;
}
