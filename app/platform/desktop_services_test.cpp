/*
 * Exercises the autostart entry, the opener's refusals and the single-instance handshake against
 * real files, sockets and child processes. In the single-instance tests one object holds the
 * Primary role while a second acquire on the same data directory must answer Secondary. The
 * Primary's callback is delivered through the GLib main context, so the tests that count it
 * iterate that context themselves. XDG_RUNTIME_DIR influences where the socket goes, so tests that
 * check its place pin the variable with ScopedEnv.
 */
#include "app/platform/desktop_services.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/appdata/file_store.hpp"
#include "app/platform/page_access.hpp"
#include "app/platform/single_instance.hpp"
#include "core/testing/temp_dir.hpp"

namespace ombrel::app::platform {
namespace {

TEST(XdgAutostart, EnableWritesAnEntryWithoutArgumentsAndDisableRemovesIt) {
  ombrel::testing::TempDir dir;
  XdgAutostart autostart(dir.path() / "autostart", "fr.ombrel.desktop", "/opt/o mbrel/bin/\"ombrel\"");
  EXPECT_FALSE(autostart.is_enabled());
  ASSERT_TRUE(autostart.enable());
  EXPECT_TRUE(autostart.is_enabled());
  // The identifier already ends in .desktop and the suffix is still added, hence the doubled
  // ending.
  auto entry = *read_whole_file(dir.path() / "autostart" / "fr.ombrel.desktop.desktop");
  // The space forces quotes around the path, and each quote inside it takes a backslash.
  EXPECT_NE(entry.find("Exec=\"/opt/o mbrel/bin/\\\"ombrel\\\"\"\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Type=Application\n"), std::string::npos);
  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(autostart.is_enabled());
  // Disabling with no entry left still answers true.
  EXPECT_TRUE(autostart.disable());
}

TEST(GioOpener, RefusesAndLogsEverySchemeButMailTelAndWeb) {
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"smb://serveur/partage", R"x("smb://serveur/partage")x"},
      {"file:///etc/passwd", R"x("file:///etc/passwd")x"},
      {"FILE:///etc/passwd", R"x("FILE:///etc/passwd")x"},
      {"javascript:alert(1)", R"x("javascript:alert(1)")x"},
      {"ombrel-maison://ouvrir?x=1", R"x("ombrel-maison://ouvrir?x=1")x"},
      {"data:text/html,<script>alert(1)</script>", R"x("data:text/html,<script>alert(1)</script>")x"},
      {"httpx://a.fr", R"x("httpx://a.fr")x"},
      {"", R"x("")x"},
      {"x:\n[ombrel] \"faux\"", R"x("x:\x0a[ombrel] \x22faux\x22")x"},
  };
  GioOpener opener;
  for (const auto& [address, logged] : refused) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(opener.open(address)) << address;
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Compares the whole of stderr, so a refusal must log exactly one line. In the last case the
    // newline appears as \x0a and the inner quotes as \x22.
    EXPECT_EQ(log, "[ombrel] adresse refusée par l'ouvreur : " + std::string(logged) + "\n") << address;
  }
  // Allowed addresses go to the predicate alone, since open() would hand them to the desktop.
  // HTTPS in capitals must pass too.
  for (std::string_view allowed : {"mailto:a@b.fr", "tel:+33100", "http://x.fr", "HTTPS://x.fr/a"})
    EXPECT_TRUE(opener_may_open(allowed)) << allowed;
}

TEST(SingleInstance, ASecondLaunchTellsTheFirstAndEnds) {
  ombrel::testing::TempDir dir;
  int shown = 0;
  SingleInstance first(dir.path());
  ASSERT_EQ(first.acquire([&] { ++shown; }), SingleInstance::Role::Primary);
  SingleInstance second(dir.path());
  EXPECT_EQ(second.acquire([] {}), SingleInstance::Role::Secondary);
  // The first instance hears of it on its main loop.
  for (int i = 0; i < 200 && shown == 0; ++i) {
    // Does not block; with the 10 ms sleep, 200 rounds give the notice about two seconds to
    // arrive.
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(10 * 1000);
  }
  EXPECT_EQ(shown, 1);
  ombrel::testing::TempDir other;
  SingleInstance elsewhere(other.path());
  EXPECT_EQ(elsewhere.acquire([] {}), SingleInstance::Role::Primary);
}

// Sets an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string, because setenv may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  // Puts back the old value, or its absence, even when an ASSERT leaves the test early.
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Not copied: the name must outlive the object, as the literals passed here do.
  const char* name_;
  std::optional<std::string> old_;
};

// Permission bits of the path itself: lstat does not follow a symbolic link.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(SingleInstance, TheSocketLivesInAFolderOnlyTheUserEnters) {
  ombrel::testing::TempDir dir;
  const auto runtime = dir.path() / "runtime";
  const auto open_folder = dir.path() / "open";
  std::filesystem::create_directory(runtime);
  std::filesystem::create_directory(open_folder);
  // chmod sets the exact mode, whatever the umask. With 0700 the runtime folder is accepted; 0755
  // lets others in, so the socket is expected under data/run instead.
  chmod(runtime.c_str(), 0700);
  chmod(open_folder.c_str(), 0755);
  const auto data = dir.path() / "data";
  std::filesystem::create_directory(data);
  struct Case {
    std::optional<std::filesystem::path> xdg_runtime_dir;
    std::filesystem::path folder;
  };
  for (const Case& c : {Case{runtime, runtime}, Case{open_folder, data / "run"}, Case{std::nullopt, data / "run"}}) {
    ScopedEnv env("XDG_RUNTIME_DIR", c.xdg_runtime_dir ? c.xdg_runtime_dir->c_str() : nullptr);
    // Both instances end with each turn; otherwise the third case, which shares data/run with the
    // second, would find a Primary already there.
    SingleInstance first(data);
    ASSERT_EQ(first.acquire([] {}), SingleInstance::Role::Primary);
    EXPECT_EQ(first.socket_path().parent_path(), c.folder);
    EXPECT_EQ(mode_of(c.folder), 0700u);
    struct stat st {};
    ASSERT_EQ(lstat(first.socket_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    SingleInstance second(data);
    EXPECT_EQ(second.acquire([] {}), SingleInstance::Role::Secondary);
  }
  // The first start comes before the data directory exists.
  {
    ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
    // Neither "fresh" nor "data" exists yet, so acquire has to create the whole path.
    const auto fresh = dir.path() / "fresh" / "data";
    SingleInstance first(fresh);
    ASSERT_EQ(first.acquire([] {}), SingleInstance::Role::Primary);
    EXPECT_EQ(first.socket_path().parent_path(), fresh / "run");
    SingleInstance second(fresh);
    EXPECT_EQ(second.acquire([] {}), SingleInstance::Role::Secondary);
  }
  // A folder loosened since is closed again before use.
  chmod((data / "run").c_str(), 0777);
  ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
  SingleInstance again(data);
  ASSERT_EQ(again.acquire([] {}), SingleInstance::Role::Primary);
  EXPECT_EQ(mode_of(data / "run"), 0700u);
}

TEST(SingleInstance, APrimaryThatDiedLeavesNoLockBehindEvenDeepInTheTree) {
  ombrel::testing::TempDir dir;
  ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
  // Deeper than a socket address can name directly.
  const auto data = dir.path() / std::string(60, 'a') / std::string(60, 'b');
  std::filesystem::create_directories(data);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SingleInstance crashed(data);
    // The exit code names the failed step: 3 for the wrong role, 4 for a missing socket. The
    // parent prints the raw status, where code 3 shows as 768.
    if (crashed.acquire([] {}) != SingleInstance::Role::Primary) _exit(3);
    _exit(std::filesystem::exists(crashed.socket_path()) ? 0 : 4);  // no destructor: a crash
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  int shown = 0;
  SingleInstance next(data);
  // The dead child's socket file is still on disk; acquire must take over instead of answering
  // Secondary.
  ASSERT_EQ(next.acquire([&] { ++shown; }), SingleInstance::Role::Primary);
  // sun_path holds 108 bytes on Linux, and the two 60-letter folders alone need 120.
  EXPECT_GT(next.socket_path().string().size(), 108u);
  SingleInstance later(data);
  EXPECT_EQ(later.acquire([] {}), SingleInstance::Role::Secondary);
  for (int i = 0; i < 200 && shown == 0; ++i) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(10 * 1000);
  }
  EXPECT_EQ(shown, 1);
}

// Another user's connection is told apart by its credentials. Changing user
// needs root; elsewhere only the same-user side is checked.
TEST(SingleInstance, PeersOfAnotherUserAreRecognised) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  // Both ends were made by this process, so the peer's credentials are its own.
  EXPECT_TRUE(peer_is_same_user(pair[0]));
  close(pair[0]);
  close(pair[1]);
  if (geteuid() != 0) GTEST_SKIP() << "changing user needs root";

  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = "ombrel-test-peer-" + std::to_string(getpid());
  // The zero byte left at sun_path[0] makes the address abstract: it has no file, so folder
  // permissions cannot stop the other user from connecting.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  // Counts the family, the leading zero and the name only, because trailing zeros would become
  // part of an abstract name. A four-digit pid gives 2 + 1 + 21 = 24.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  // Listening before the fork means the child cannot connect too early.
  ASSERT_EQ(listen(listener, 1), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group changes first: once setuid has given up root, setgid would be refused.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) _exit(4);
    char byte = 0;
    // Blocks until the parent closes its end, which keeps the child alive during the credential
    // check.
    if (read(fd, &byte, 1) < 0) _exit(5);
    _exit(0);
  }
  int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(client, 0);
  EXPECT_FALSE(peer_is_same_user(client));
  // Must come before waitpid: the child's read ends on this close.
  close(client);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(listener);
}

}  // namespace
}  // namespace ombrel::app::platform
