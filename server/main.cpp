// ombrel-server: the workspace server on its own, on a fixed address.
//
//   ombrel-server --listen 0.0.0.0:3001 --data-dir /srv/ombrel
//                 [--origin O]... [--trusted-proxy IP]... [--asset-quota BYTES]
//                 [--host-token-file F] [--create-secret-file F]
//                 [--tls-cert F --tls-key F] [--threads N]
//
// The host token and the create secret are read from files: a command line
// and the environment are visible to other users of the machine.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "server/http/log.hpp"
#include "server/jobs/jobs.hpp"
#include "server/routes/routes.hpp"
#include "server/server.hpp"
#include "server/sync/upgrade.hpp"

namespace {

using namespace ombrel::server;

constexpr const char* kSynopsis =
    "ombrel-server --listen HOST:PORT --data-dir DIR [--origin O]... [--trusted-proxy IP]...\n"
    "              [--asset-quota BYTES] [--host-token-file F] [--create-secret-file F]\n"
    "              [--tls-cert F --tls-key F] [--threads N] [--compaction-every-ms N]\n";

constexpr const char* kOptions =
    "\n"
    "Serveur de workspaces Ombrel : HTTP et websocket sur une adresse fixe.\n"
    "\n"
    "  --listen HOST:PORT        adresse d'écoute (requis), par ex. 127.0.0.1:3001\n"
    "  --data-dir DIR            dossier des bases, un fichier <workspace>.db par workspace (requis)\n"
    "  --host-token-file F       fichier contenant le jeton de l'hôte (rôle hôte, crée des workspaces)\n"
    "  --create-secret-file F    fichier contenant le secret attendu dans x-ombrel-create-secret\n"
    "  --origin O                origine de navigateur acceptée en plus (répétable)\n"
    "  --trusted-proxy IP        proxy dont l'en-tête x-forwarded-for est cru (répétable)\n"
    "  --asset-quota BYTES       taille totale maximale des fichiers d'un workspace\n"
    "  --tls-cert F --tls-key F  acceptés, mais ce serveur répond en HTTP sans chiffrement :\n"
    "                            le mettre derrière un proxy TLS (voir --trusted-proxy)\n"
    "  --threads N               fils d'exécution (4 par défaut, au moins 2)\n"
    "  --compaction-every-ms N   période de la compaction (tests de charge)\n"
    "  --help                    affiche cette aide\n"
    "\n"
    "Les secrets se lisent dans des fichiers : une ligne de commande est visible\n"
    "des autres utilisateurs de la machine.\n";

int usage(const std::string& why) {
  server_log(LogStream::Err, {"usage : ", outside(why)});
  std::fputs(kSynopsis, stderr);
  return 2;
}

int help() {
  std::fputs(kSynopsis, stdout);
  std::fputs(kOptions, stdout);
  return 0;
}

// The file's text without its trailing line break.
std::optional<std::string> read_secret_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  ServerConfig config;
  std::string listen;
  std::optional<std::string> tls_cert, tls_key;
  unsigned threads = 4;
  jobs::JobSettings job_settings;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return help();
    static constexpr std::string_view kValued[] = {
        "--listen",          "--data-dir", "--origin",   "--trusted-proxy", "--asset-quota",         "--host-token-file",
        "--create-secret-file", "--tls-cert", "--tls-key", "--threads",     "--compaction-every-ms"};
    if (std::find(std::begin(kValued), std::end(kValued), arg) == std::end(kValued))
      return usage("option inconnue : " + arg + " (--help pour la liste)");
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    auto v = value();
    if (!v) return usage(arg + " sans valeur");
    if (arg == "--listen") listen = *v;
    else if (arg == "--data-dir") config.data_dir = *v;
    else if (arg == "--origin") config.extra_origins.push_back(*v);
    else if (arg == "--trusted-proxy") {
      boost::system::error_code ec;
      auto ip = boost::asio::ip::make_address(*v, ec);
      if (ec) return usage("adresse de proxy invalide : " + *v);
      config.trusted_proxies.push_back(ip);
    } else if (arg == "--asset-quota") {
      std::uint64_t n = 0;
      auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
      if (ec != std::errc{} || p != v->data() + v->size()) return usage("quota invalide : " + *v);
      config.asset_quota_bytes = n;
    } else if (arg == "--host-token-file" || arg == "--create-secret-file") {
      auto secret = read_secret_file(*v);
      if (!secret) return usage("fichier illisible : " + *v);
      (arg == "--host-token-file" ? config.host_token : config.create_secret) = std::move(*secret);
    } else if (arg == "--compaction-every-ms") {
      // For the load tests: the compaction job at a short period.
      unsigned ms = 0;
      auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), ms);
      if (ec != std::errc{} || p != v->data() + v->size() || ms == 0) return usage("période invalide : " + *v);
      job_settings.compaction_period = std::chrono::milliseconds(ms);
    } else if (arg == "--tls-cert") tls_cert = *v;
    else if (arg == "--tls-key") tls_key = *v;
    else if (arg == "--threads") {
      auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), threads);
      if (ec != std::errc{} || p != v->data() + v->size() || threads == 0) return usage("--threads invalide");
    } else {
      return usage("option inconnue : " + arg);
    }
  }
  if (listen.empty() || config.data_dir.empty()) return usage("--listen et --data-dir sont requis");
  if (tls_cert || tls_key) {
    if (!tls_cert || !tls_key) return usage("--tls-cert et --tls-key vont ensemble");
    config.tls_files = std::pair{std::filesystem::path(*tls_cert), std::filesystem::path(*tls_key)};
  }
  threads = std::max(threads, 2u);

  boost::asio::io_context io(static_cast<int>(threads));
  int status = 0;
  ServerHooks hooks;
  hooks.handlers = route_handlers();
  hooks.handlers["serve_sync_upgrade"] = [](const ServerState& state) { return sync::sync_upgrade_handler(state); };
  hooks.started = [&io, job_settings](const ServerState& state) { jobs::start_jobs(io, state, job_settings); };
  boost::asio::co_spawn(io, run_workspace_server(std::move(config), FixedAddress{listen}, std::move(hooks)),
                        [&](std::exception_ptr e) {
                          status = 1;  // the server gave up
                          if (e) server_log(LogStream::Err, {"erreur serveur : exception"});
                          io.stop();
                        });
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back([&] { io.run(); });
  io.run();
  for (auto& t : pool) t.join();
  return status;
}
