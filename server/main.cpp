// ombrel-server: the workspace server on its own, on a fixed address.
//
//   ombrel-server --listen 0.0.0.0:3001 --data-dir /srv/ombrel
//                 [--origin O]... [--trusted-proxy IP]... [--asset-quota BYTES]
//                 [--host-token-file F] [--create-secret-file F]
//                 [--tls-cert F --tls-key F] [--threads N]
//
// The host token and the create secret are read from files: a command line
// and the environment are visible to other users of the machine. Each must
// hold at least 32 visible characters, as an owner's token does: a short one
// could be guessed through the server's own answers.
//
// SIGTERM and SIGINT end the program at once, as they would without a word:
// an acknowledged update is already on disk. One line on stderr says why it
// stopped, for the admin's log.
#include <signal.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/error.hpp"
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
    "des autres utilisateurs de la machine. Chacun compte au moins 32 caractères visibles.\n"
    "Un dossier de données absent est créé, et le journal le dit.\n"
    "SIGTERM ou SIGINT arrête le serveur sans rien perdre : une mise à jour acquittée\n"
    "est déjà sur disque.\n";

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

constexpr std::size_t kMinSecretCharacters = 32;

// Characters that are neither spaces nor control characters; a UTF-8
// sequence counts once.
std::size_t visible_characters(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) count += (b & 0xC0) != 0x80;
    else count += b > 0x20 && b != 0x7F;
  }
  return count;
}

// A browser origin as a page sends it: scheme, host and an optional port,
// nothing after.
bool is_origin(const std::string& text) {
  static const std::regex origin(R"(^https?://([A-Za-z0-9-]+(\.[A-Za-z0-9-]+)*|\[[0-9A-Fa-f:.]+\])(:[0-9]{1,5})?$)");
  return std::regex_match(text, origin);
}

// Made when absent, said on stderr (a typo would otherwise start an empty
// store), then checked writable: a folder the server cannot write would
// answer every write with a 500.
bool data_dir_ready(const std::filesystem::path& dir) {
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) {
    if (!std::filesystem::create_directories(dir, ec) || ec) {
      server_log(LogStream::Err, {"dossier de données impossible à créer : ", outside(dir.string()), " (",
                                  outside(ombrel::os_error_text(ec)), ")"});
      return false;
    }
    server_log(LogStream::Err, {"dossier de données absent, créé vide : ", outside(dir.string())});
  } else if (!std::filesystem::is_directory(dir, ec)) {
    server_log(LogStream::Err, {"--data-dir n'est pas un dossier : ", outside(dir.string())});
    return false;
  }
  const auto probe = dir / ".ombrel-write-probe";
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    if (!out || !(out << 'x') || !out.flush()) {
      server_log(LogStream::Err, {"dossier de données non accessible en écriture : ", outside(dir.string())});
      return false;
    }
  }
  std::filesystem::remove(probe, ec);
  return true;
}

// One line on stderr, then the signal's own ending.
void stop_on_signal(int signal_number) {
  server_log(LogStream::Err, {"arrêt demandé (", signal_number == SIGINT ? "SIGINT" : "SIGTERM",
                              ") : le serveur s'arrête ; toute mise à jour acquittée est sur disque"});
  std::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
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
    else if (arg == "--origin") {
      if (!is_origin(*v)) return usage("origine invalide : " + *v + " (attendu : http(s)://HÔTE[:PORT], sans chemin)");
      config.extra_origins.push_back(*v);
    }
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
      if (const auto n = visible_characters(*secret); n < kMinSecretCharacters)
        return usage(std::string(arg == "--host-token-file" ? "jeton de l'hôte" : "secret de création") + " trop court dans " +
                     *v + " : " + std::to_string(n) + " caractères visibles, il en faut au moins " +
                     std::to_string(kMinSecretCharacters) + " (par ex. head -c 32 /dev/urandom | base64)");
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
      if (ec != std::errc{} || p != v->data() + v->size() || threads < 2)
        return usage("--threads invalide : " + *v + " (au moins 2)");
    } else {
      return usage("option inconnue : " + arg);
    }
  }
  if (listen.empty() || config.data_dir.empty()) return usage("--listen et --data-dir sont requis");
  if (tls_cert || tls_key) {
    if (!tls_cert || !tls_key) return usage("--tls-cert et --tls-key vont ensemble");
    config.tls_files = std::pair{std::filesystem::path(*tls_cert), std::filesystem::path(*tls_key)};
  }
  if (!data_dir_ready(config.data_dir)) return 1;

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
  boost::asio::signal_set stops(io, SIGTERM, SIGINT);
  stops.async_wait([](const boost::system::error_code& ec, int signal_number) {
    if (!ec) stop_on_signal(signal_number);
  });
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back([&] { io.run(); });
  io.run();
  for (auto& t : pool) t.join();
  return status;
}
