// The updater and process services as the page calls them, through the
// bridge with the manifest's permissions: a release manifest and a package
// signed by Debian's minisign, served on 127.0.0.1, installed into a
// temporary layout; the restart over injected steps.
#include "app/shell/updater_service.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/testing/app_fixture.hpp"
#include "app/testing/fake_workspace_server.hpp"

namespace ombrel::app {
namespace {

namespace fs = std::filesystem;
using ombrel::testing::FakeWorkspaceServer;
using ombrel::testing::RecordedRequest;
using ombrel::testing::ScriptedReply;
using testing::AppFixture;

// Read in binary, so archive bytes come back unchanged. A file that cannot be opened gives an
// empty string, not an error.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is a temporary that closes at the end of its statement, so the content is on disk
// before the permissions change. Owner rights include execution, which the shell scripts standing
// in for the program need.
void write_file(const fs::path& file, std::string_view content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
  fs::permissions(file, fs::perms::owner_all);
}

// True only when the shell reports status 0. A command that does not exist gives a non-zero status
// as well, which is how SetUp detects that minisign is absent.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Single quotes keep spaces in a path from splitting the shell argument. The path itself must not
// contain a single quote.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The base64 of a file's text, as the manifests carry keys and signatures.
std::string base64_of_file(const fs::path& file) {
  // The encoded text goes to a file beside the source, then is read back. With -w0 the base64 has
  // no line breaks, so it can be placed in a JSON string as it is.
  fs::path out = file.string() + ".b64";
  EXPECT_EQ(std::system(("base64 -w0 " + quoted(file) + " > " + quoted(out)).c_str()), 0);
  return read_file(out);
}

class UpdaterService : public ::testing::Test {
 protected:
  // Declared first because the paths below are built from its temporary directory, and members are
  // initialised in the order of their declaration.
  AppFixture fixture{updater_commands()};
  FakeWorkspaceServer server;
  fs::path keys = fixture.dir.path() / "keys";
  fs::path root = fixture.dir.path() / "install";
  fs::path program = root / "0.6.0" / "bin" / "ombrel";
  std::string package_bytes;
  std::string package_signature;  // base64 of the .minisig file
  // Put into the manifest at each request, so a test changes what the next check sees by assigning
  // it.
  std::string manifest_version = "0.7.0";

  void SetUp() override {
    // The skip returns from SetUp and the test body does not run: a machine without the tool
    // reports a skipped test, not a failed one.
    if (!run("minisign -v")) GTEST_SKIP() << "minisign absent (scripts/debian-packages.txt installs it)";
    fs::create_directories(keys);
    // With -W the secret key has no password, so neither key generation nor signing stops to ask
    // for one. The second pair makes signatures that are well formed but come from a key the
    // updater was not given.
    ASSERT_TRUE(run("minisign -G -W -p " + quoted(keys / "ours.pub") + " -s " + quoted(keys / "ours.sec")));
    ASSERT_TRUE(run("minisign -G -W -p " + quoted(keys / "other.pub") + " -s " + quoted(keys / "other.sec")));
    write_file(program, "#!/bin/sh\necho 0.6.0\n");
    // The link's target is relative, a bare folder name resolved inside root. The tests compare
    // this text, so a switched link must read "0.7.0" and not a full path.
    fs::create_directory_symlink("0.6.0", root / "current");

    // The next version's folder content, packed and signed.
    fs::path content = fixture.dir.path() / "content";
    write_file(content / "bin" / "ombrel", "#!/bin/sh\necho 0.7.0\n");
    // 307200 equal bytes compress to far less, so the length announced to the page must be that of
    // the archive, not of the content.
    write_file(content / "share" / "big.bin", std::string(300 * 1024, 'x'));
    fs::path package = fixture.dir.path() / "ombrel-0.7.0.tar.gz";
    // Packing "." from inside the content folder puts bin and share at the root of the archive,
    // with no enclosing version folder.
    ASSERT_TRUE(run("tar -czf " + quoted(package) + " -C " + quoted(content) + " ."));
    package_bytes = read_file(package);
    package_signature = sign(package, "ours");

    // The handler reads the manifest fields and the package bytes through this when a request
    // arrives. Tests can therefore alter them after SetUp without installing a new handler.
    server.set_handler([this](const RecordedRequest& request) {
      if (request.target == "/updates/latest.json")
        return ScriptedReply::of(200, manifest(), {{"Content-Type", "application/json"}});
      if (request.target == "/packages/ombrel-0.7.0.tar.gz") return ScriptedReply::of(200, package_bytes);
      return ScriptedReply::of(404);
    });
    // Comes after the key generation, since the settings read ours.pub. The canonical path names
    // the 0.6.0 folder itself and does not pass through the current link.
    manage_updater(fs::canonical(program));
  }

  // The key's name is part of the signature's file name, so signing one package with both keys
  // leaves two separate files.
  std::string sign(const fs::path& file, const std::string& key) {
    fs::path signature = file.string() + "." + key + ".minisig";
    EXPECT_TRUE(run("minisign -S -s " + quoted(keys / (key + ".sec")) + " -m " + quoted(file) + " -x " +
                    quoted(signature)));
    return base64_of_file(signature);
  }

  std::string manifest() const {
    // The platform entry is keyed by the target this build reports, so the test holds on any
    // architecture. The package URL stays that of 0.7.0 whatever manifest_version says.
    return R"({"version":")" + manifest_version +
           R"(","notes":"Corrections","pub_date":"2026-12-01T10:00:00Z",)" + R"("platforms":{")" +
           std::string(platform::release_target()) + R"(":{"url":")" + server.base_url() +
           R"(/packages/ombrel-0.7.0.tar.gz","signature":")" + package_signature + R"("}}})";
  }

  // Registers the service in the fixture's states, with the public key in the same base64 form as
  // the signature. Called once per fixture, as a later registration would not replace the first.
  void manage_updater(const fs::path& running_program) {
    UpdaterSettings settings;
    settings.endpoint = server.base_url() + "/updates/latest.json";
    settings.pubkey = base64_of_file(keys / "ours.pub");
    settings.current_version = "0.6.0";
    settings.program = running_program;
    settings.download_root = fixture.dir.path() / "downloads";
    fs::create_directories(settings.download_root);
    fixture.app.states.manage(std::make_shared<app::UpdaterService>(std::move(settings)));
  }

  // Returns the handle that install expects, or 0 after recording a failure. EXPECT is used
  // because ASSERT cannot return from a function that has a result.
  std::int64_t check_finds_one() {
    auto answer = fixture.call_as_page("plugin:updater|check", "{}");
    EXPECT_EQ(answer.status, 200) << answer.body;
    auto found = json::parse(answer.body);
    EXPECT_TRUE(found && found->is_object()) << answer.body;
    if (!found || !found->is_object()) return 0;
    return static_cast<std::int64_t>(found->find("rid")->as_uint());
  }

  testing::Answer install(std::int64_t rid) {
    return fixture.call_as_page("plugin:updater|download_and_install",
                                R"({"rid":)" + std::to_string(rid) + "}");
  }

  // Sorted because a directory iterator gives no fixed order. The current link is listed too, and
  // so would be any temporary folder left in root by a failed installation.
  std::vector<std::string> installed_folders() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Looks through the requests the server recorded, so it shows whether a download was attempted,
  // whatever the page was answered.
  bool package_was_fetched() const {
    for (const auto& request : server.requests())
      if (request.target.starts_with("/packages/")) return true;
    return false;
  }
};

TEST_F(UpdaterService, CheckAnswersANewerVersionOnly) {
  auto answer = fixture.call_as_page("plugin:updater|check", "{}");
  ASSERT_EQ(answer.status, 200) << answer.body;
  auto found = json::parse(answer.body);
  ASSERT_TRUE(found && found->is_object()) << answer.body;
  // Compares the kind with that of an integer value: the handle must be a JSON number, not a
  // string.
  EXPECT_EQ(found->find("rid")->kind(), json::Value(1).kind());
  EXPECT_EQ(found->find("version")->as_string(), "0.7.0");
  EXPECT_EQ(found->find("currentVersion")->as_string(), "0.6.0");
  EXPECT_EQ(found->find("body")->as_string(), "Corrections");
  EXPECT_EQ(found->find("url")->as_string(), server.base_url() + "/packages/ombrel-0.7.0.tar.gz");
  EXPECT_EQ(found->find("signature")->as_string(), package_signature);

  // None of these is newer than 0.6.0: the same version, the same with a "v" prefix, an older one,
  // and a pre-release, which ranks below its own release. Each answers 200 with null, not an
  // error.
  for (std::string version : {"0.6.0", "v0.6.0", "0.5.9", "0.6.0-rc.1"}) {
    manifest_version = version;
    auto same = fixture.call_as_page("plugin:updater|check", "{}");
    EXPECT_EQ(same.status, 200) << version;
    EXPECT_EQ(same.body, "null") << version;
  }
  EXPECT_FALSE(package_was_fetched());
}

TEST_F(UpdaterService, ACheckThatGetsNoManifestFails) {
  // Replaces the handler for every path. The failure must reach the page as status 400 with a
  // text, distinct from the 200 and null that mean no update.
  server.set_handler([](const RecordedRequest&) { return ScriptedReply::of(503); });
  auto answer = fixture.call_as_page("plugin:updater|check", "{}");
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, R"("manifeste de version non reçu : HTTP 503, service indisponible")");
}

// A host that does not update itself answers as an updater that found
// nothing: the page's check succeeds, and nothing is asked of the network.
TEST_F(UpdaterService, AHostThatDoesNotUpdateItselfFindsNothingWithoutAsking) {
  // A second fixture is needed because the first already holds a working updater. The server keeps
  // running, so its empty request list proves that nothing was asked.
  AppFixture host{updater_commands()};
  ASSERT_TRUE(add_updater_service(host.app, /*self_update=*/false));
  auto answer = host.call_as_page("plugin:updater|check", "{}");
  EXPECT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.body, "null");
  auto install = host.call_as_page("plugin:updater|download_and_install", R"({"rid":1})");
  EXPECT_EQ(install.status, 400) << install.body;
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdaterService, InstallStreamsTheEventsVerifiesAndSwitchesTheLink) {
  auto answer = install(check_finds_one());
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.body, "null");

  const auto& emitted = fixture.events.emitted;
  // At least three events: the start, one or more progress steps, and the end.
  ASSERT_GE(emitted.size(), 3u);
  for (const auto& [event, payload] : emitted) EXPECT_EQ(event, "updater-download");
  EXPECT_EQ(emitted.front().second,
            R"({"event":"Started","data":{"contentLength":)" + std::to_string(package_bytes.size()) + "}}");
  EXPECT_EQ(emitted.back().second, R"({"event":"Finished"})");
  std::uint64_t received = 0;
  // Skips the first and last events: with five, it reads indexes 1 to 3. The chunk lengths are
  // increments, not running totals, so their sum must equal the package size.
  for (std::size_t i = 1; i + 1 < emitted.size(); ++i) {
    auto progress = json::parse(emitted[i].second);
    ASSERT_TRUE(progress) << emitted[i].second;
    EXPECT_EQ(progress->find("event")->as_string(), "Progress");
    received += progress->find("data")->find("chunkLength")->as_uint();
  }
  EXPECT_EQ(received, package_bytes.size());

  EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("0.7.0"));
  EXPECT_EQ(read_file(root / "current" / "bin" / "ombrel"), "#!/bin/sh\necho 0.7.0\n");
  // The earlier version stays beside the new one; only the link moves.
  EXPECT_EQ(installed_folders(), (std::vector<std::string>{"0.6.0", "0.7.0", "current"}));
}

TEST_F(UpdaterService, APackageThatDoesNotVerifyIsNeverInstalled) {
  struct Case {
    std::string name;
    std::function<void()> spoil;
    std::string error;
  };
  // Each error is the beginning of the expected text, matched after the opening quote of the JSON
  // string. Flipping one bit in the middle keeps the package's length, so the content alone
  // differs from what was signed.
  const std::vector<Case> cases = {
      {"tampered", [this] { package_bytes[package_bytes.size() / 2] ^= 0x20; },
       "paquet de mise à jour refusé : signature du paquet invalide"},
      {"other key", [this] { package_signature = sign(fixture.dir.path() / "ombrel-0.7.0.tar.gz", "other"); },
       "paquet de mise à jour refusé : signature faite par une autre clé"},
  };
  // Each spoiler changes the fixture's members in place. Restoring both before each case keeps the
  // damage of one from deciding the result of the next.
  const std::string good_bytes = package_bytes, good_signature = package_signature;
  for (const auto& c : cases) {
    package_bytes = good_bytes;
    package_signature = good_signature;
    // Must run before the check, because the signature travels in the manifest that the check
    // reads.
    c.spoil();
    auto answer = install(check_finds_one());
    EXPECT_EQ(answer.status, 400) << c.name;
    EXPECT_TRUE(answer.body.starts_with("\"" + c.error)) << c.name << ": " << answer.body;
    EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("0.6.0")) << c.name;
    // A refused package leaves no folder behind in root, not even a partly unpacked one.
    EXPECT_EQ(installed_folders(), (std::vector<std::string>{"0.6.0", "current"})) << c.name;
  }
}

TEST_F(UpdaterService, AProgramOutsideAVersionedLayoutRefusesBeforeDownloading) {
  // The parent folder is not a version and no current link stands beside it, so there is nothing
  // the updater could switch.
  fs::path loose = fixture.dir.path() / "loose" / "ombrel";
  write_file(loose, "#!/bin/sh\n");
  // A second registration is ignored: a fresh fixture holds the loose one.
  AppFixture loose_fixture{updater_commands()};
  UpdaterSettings settings;
  settings.endpoint = server.base_url() + "/updates/latest.json";
  settings.pubkey = base64_of_file(keys / "ours.pub");
  settings.current_version = "0.6.0";
  settings.program = fs::canonical(loose);
  loose_fixture.app.states.manage(std::make_shared<app::UpdaterService>(std::move(settings)));

  // The check still succeeds here: only the installation depends on the layout.
  auto found = loose_fixture.call_as_page("plugin:updater|check", "{}");
  ASSERT_EQ(found.status, 200) << found.body;
  auto answer = loose_fixture.call_as_page("plugin:updater|download_and_install", R"({"rid":1})");
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, "\"Cette installation ne se met pas à jour automatiquement.\"");
  // The manifest was requested by the check, so the request list is not empty; what must be
  // missing is a request for the package.
  EXPECT_FALSE(package_was_fetched());
  EXPECT_TRUE(loose_fixture.events.emitted.empty());
}

TEST_F(UpdaterService, APackageThatIsNotServedInstallsNothing) {
  // The check has to come before the handler is replaced, since the new one answers 404 for the
  // manifest as well.
  const std::int64_t rid = check_finds_one();
  server.set_handler([](const RecordedRequest&) { return ScriptedReply::of(404, "absent"); });
  auto answer = install(rid);
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, R"("paquet de mise à jour non reçu : HTTP 404, introuvable")");
  // Not even the Started event is sent for a reply that carries no package.
  EXPECT_TRUE(fixture.events.emitted.empty());
  EXPECT_EQ(installed_folders(), (std::vector<std::string>{"0.6.0", "current"}));
  // The same handle may be tried again once the package is there.
  server.set_handler([this](const RecordedRequest&) { return ScriptedReply::of(200, package_bytes); });
  EXPECT_EQ(install(rid).body, "null");
  EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("0.7.0"));
}

TEST_F(UpdaterService, AnUnknownHandleIsRefused) {
  // No check has run in this test, so no handle has been given out.
  auto answer = install(42);
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, R"("mise à jour inconnue : 42")");
  EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("0.6.0"));
}

TEST(ProcessService, RestartReleasesTheLockThenStartsTheLinkedProgramThenQuits) {
  AppFixture fixture{updater_commands()};
  // The three injected steps append to one list, so the test checks their order as well as their
  // presence.
  std::vector<std::string> steps;
  bool start_fails = false;
  auto control = std::make_shared<ProcessControl>();
  control->program = "/opt/ombrel/current/bin/ombrel";
  control->release_instance = [&] { steps.push_back("release"); };
  // Records the path before failing, so a refused start still appears in the list. The path goes
  // through the current link, which leads to the new version once an update has switched it.
  control->start_program = [&](const fs::path& program) -> std::expected<void, std::string> {
    steps.push_back("start " + program.string());
    if (start_fails) return std::unexpected(std::string("programme non relancé"));
    return {};
  };
  control->quit = [&](int code) { steps.push_back("quit " + std::to_string(code)); };
  fixture.app.states.manage(control);

  auto answer = fixture.call_as_page("plugin:process|restart", "{}");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "null");
  EXPECT_EQ(steps, (std::vector<std::string>{"release", "start /opt/ombrel/current/bin/ombrel", "quit 0"}));

  steps.clear();
  start_fails = true;
  answer = fixture.call_as_page("plugin:process|restart", "{}");
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer.body, R"("programme non relancé")");
  // When the start fails, quit is not reached: the running program stays and the page receives the
  // reason.
  EXPECT_EQ(steps, (std::vector<std::string>{"release", "start /opt/ombrel/current/bin/ombrel"}));
}

TEST(ProcessService, TheDefaultQuitEndsTheLoopAfterTheAnswer) {
  AppFixture fixture{updater_commands()};
  ASSERT_TRUE(add_process_service(fixture.app));
  auto control = fixture.app.states.find<ProcessControl>();
  ASSERT_TRUE(control);
  EXPECT_FALSE(control->program.empty());
  // A value the test does not pass to quit, so it shows that exit has not been called yet.
  int exit_code = -1;
  fixture.app.exit = [&](int code) { exit_code = code; };
  // Posted work now waits in the queue until drain. This shows that quit returns before the loop
  // ends, which leaves the page's call time to be answered.
  fixture.loop.immediate = false;
  control->quit(0);
  EXPECT_EQ(exit_code, -1);  // posted, not run in the call
  fixture.loop.drain();
  EXPECT_EQ(exit_code, 0);
}

}  // namespace
}  // namespace ombrel::app
