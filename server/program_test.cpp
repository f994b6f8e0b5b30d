// The `ombrel-server` program from outside, as an admin starts and stops it:
// what it refuses at start, what it accepts, and the line it leaves when a
// signal ends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/testing/temp_dir.hpp"
#include "server/test_client.hpp"

namespace ombrel::server {
namespace {

using testing::ServerProgram;

// A file that cannot be opened reads as empty text, so a check that a phrase is present fails on
// it, while a check that a phrase is absent passes.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each test gets its own fixture object, hence its own folder. `data()` only names a path: tests
// that need the folder create it, and the one about its creation relies on its absence.
class Program : public ::testing::Test {
 protected:
  // The stream is a temporary destroyed at the end of its statement, so the text is flushed and
  // the file closed before a program is given the path.
  std::filesystem::path write(const std::string& name, const std::string& text) {
    const auto path = dir_.path() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::filesystem::path data() const { return dir_.path() / "data"; }
  std::filesystem::path out() const { return dir_.path() / "server.out"; }
  std::filesystem::path err() const { return dir_.path() / "server.err"; }
  // Runs the program to its end (a start that was not refused is ended by
  // `timeout`, whose code 124 then shows) and gives its exit code.
  int run(const std::string& args) {
    // A shell splits this line, so an argument holding spaces must bring its own quotes, as
    // `--origin 'not an origin'` does. Both redirections truncate, so after a run the files hold
    // that run's output alone.
    const std::string command = "timeout 20 " + ombrel::testing::server_binary() + " " + args + " >" + out().string() + " 2>" +
                                err().string();
    const int status = std::system(command.c_str());
    // `std::system` gives a wait status, not an exit code. An end other than a normal exit becomes
    // -1, which matches no expected code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // `exec` puts the server in the shell's place under the same process id: a signal sent there
  // reaches the server itself, and the wait status tells how the server ended.
  std::string start_command(const std::string& args) const {
    return "exec " + ombrel::testing::server_binary() + " " + args + " >" + out().string() + " 2>" + err().string();
  }
  ombrel::testing::TempDir dir_;
};

TEST_F(Program, RefusesAtStartWhatWouldRunWeakOrWrong) {
  std::filesystem::create_directories(data());
  const std::string base = "--listen 127.0.0.1:0 --data-dir " + data().string();
  const std::string strong(32, 'k');
  struct Case {
    std::string what;
    std::string args;
    std::string said;
  };
  // Only the trailing line break is dropped before counting. "\n" leaves an empty text with 0
  // visible characters; the padded secret keeps 35 characters, but its 4 spaces don't count, which
  // leaves 31, one below the minimum.
  const Case cases[] = {
      {"an empty host token", "--host-token-file " + write("empty", "\n").string(),
       "jeton de l'hôte trop court dans"},
      {"a 5-character host token", "--host-token-file " + write("short", "abcde\n").string(),
       ": 5 caractères visibles, il en faut au moins 32"},
      {"31 visible characters padded with spaces",
       "--host-token-file " + write("padded", "  " + std::string(31, 'x') + "  \n").string(),
       ": 31 caractères visibles"},
      {"a short create secret", "--create-secret-file " + write("secret", "s3cret").string(),
       "secret de création trop court dans"},
      {"one thread", "--threads 1", "--threads invalide : 1 (au moins 2)"},
      {"an origin that is none", "--origin 'not an origin'", "origine invalide : not an origin"},
      {"an origin with a path", "--origin http://localhost:5173/app", "origine invalide : http://localhost:5173/app"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // 2 is the code of `usage()`; a refused data folder would give 1 and a server that kept
    // running 124.
    EXPECT_EQ(run(base + " " + c.args), 2);
    EXPECT_NE(file_text(err()).find(c.said), std::string::npos) << file_text(err());
    EXPECT_EQ(file_text(out()).find("en écoute"), std::string::npos);
  }
}

TEST_F(Program, RefusesADataFolderItCannotWrite) {
  std::filesystem::create_directories(data());
  std::filesystem::path unwritable = data();
  ::chmod(data().c_str(), 0555);
  // The superuser writes anywhere but in /proc: the folder is taken there then.
  if (::access(data().c_str(), W_OK) == 0) unwritable = "/proc/self/fdinfo";
  // The folder exists, so the refusal comes from the probe file, with code 1. `/proc/self`
  // resolves for the process that looks it up, here the server.
  EXPECT_EQ(run("--listen 127.0.0.1:0 --data-dir " + unwritable.string()), 1);
  EXPECT_NE(file_text(err()).find("dossier de données non accessible en écriture : " + unwritable.string()),
            std::string::npos)
      << file_text(err());
  ::chmod(data().c_str(), 0755);
}

TEST_F(Program, AcceptsAHostNameAnOriginAndLongSecretsAndSaysItMadeTheDataFolder) {
  const auto token = write("host-token", std::string(40, 't') + "\n");
  // Exactly 32 characters: the shortest secret accepted, just as 2 below is the lowest thread
  // count.
  const auto secret = write("create-secret", std::string(32, 's') + "\n");
  ServerProgram program(start_command("--listen localhost:0 --data-dir " + data().string() + " --host-token-file " +
                                      token.string() + " --create-secret-file " + secret.string() +
                                      " --origin http://localhost:5173 --origin https://[::1]:8443 --threads 2"),
                        out());
  ASSERT_TRUE(program.started());
  ASSERT_NE(program.port(), 0) << file_text(err());
  EXPECT_TRUE(std::filesystem::is_directory(data()));
  EXPECT_NE(file_text(err()).find("dossier de données absent, créé vide : " + data().string()), std::string::npos)
      << file_text(err());
  // Nothing of its check is left in the folder.
  EXPECT_TRUE(std::filesystem::is_empty(data()));
  // It serves, and takes the page of a given origin (another one is refused).
  using boost::beast::http::verb;
  // 404 means the origin was let through and only the path is unknown. The next origin differs by
  // its port alone and gets 403.
  EXPECT_EQ(testing::request(program.port(), verb::get, "/nothing", {{"Origin", "http://localhost:5173"}}).status, 404);
  EXPECT_EQ(testing::request(program.port(), verb::get, "/nothing", {{"Origin", "http://localhost:5174"}}).status, 403);
}

TEST_F(Program, ASignalThatEndsItLeavesOneLineSayingWhy) {
  std::filesystem::create_directories(data());
  for (const auto& [signal_number, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
    SCOPED_TRACE(name);
    // The first round's output would otherwise stay until the second shell truncates it, and could
    // be mistaken for the new server's.
    std::filesystem::remove(out());
    ServerProgram program(start_command("--listen 127.0.0.1:0 --data-dir " + data().string()), out());
    ASSERT_NE(program.port(), 0) << file_text(err());
    const int status = program.stop(signal_number);
    // `stop_on_signal` restores the default action and raises the signal again, so the status
    // shows a death by signal, not an exit code.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    const std::string said = file_text(err());
    const std::string line = std::string("[ombrel-server] arrêt demandé (") + name +
                             ") : le serveur s'arrête ; toute mise à jour acquittée est sur disque\n";
    EXPECT_NE(said.find(line), std::string::npos) << said;
    // First and last occurrence at the same place means a single one; the check above rules out
    // that both are simply missing.
    EXPECT_EQ(said.find("arrêt demandé"), said.rfind("arrêt demandé")) << said;
  }
}

}  // namespace
}  // namespace ombrel::server
