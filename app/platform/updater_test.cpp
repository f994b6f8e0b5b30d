// The self-update's offline pieces: version order, the release manifest,
// minisign signatures made by Debian's minisign, and installs into a
// temporary layout.
#include "app/platform/updater.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/platform/single_instance.hpp"
#include "core/testing/temp_dir.hpp"

namespace ombrel::app::platform {
namespace {

namespace fs = std::filesystem;
using ombrel::testing::TempDir;

// A file that cannot be opened reads as an empty text, so it shows up as a failed comparison in
// the test and not as an error here.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces any earlier content. The temporary stream is closed at the end of its statement, so the
// bytes are in the file before tar or minisign is started on it.
void write_file(const fs::path& file, std::string_view content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

// Asks the shell to run the tool, so a missing command gives a non-zero status.
bool has_minisign() { return std::system("minisign -v >/dev/null 2>&1") == 0; }

// A key pair without a password, and signatures by it.
struct MinisignKeys {
  fs::path public_file, secret_file;
  // The file names are fixed, so each key pair needs a directory of its own.
  explicit MinisignKeys(const fs::path& dir) : public_file(dir / "key.pub"), secret_file(dir / "key.sec") {
    fs::create_directories(dir);
    std::string command =
        "minisign -G -W -p '" + public_file.string() + "' -s '" + secret_file.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  // `legacy`: the signature over the file itself ("Ed") rather than its hash.
  std::string sign(const fs::path& file, bool legacy = false) const {
    // The signature's path depends on the signed file alone, so signing one file again, in the
    // other form or with another key, replaces the earlier signature. That is why the text is
    // returned and not the path.
    fs::path signature = file.string() + ".minisig";
    // The -t text is the trusted comment that the tests later expect to read back as "ombrel
    // test".
    std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + secret_file.string() +
                          "' -m '" + file.string() + "' -x '" + signature.string() +
                          "' -t 'ombrel test' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return read_file(signature);
  }
  std::string public_text() const { return read_file(public_file); }
};

// Standard base64 with padding, written here so that the reader under test is fed by separate
// code. "Ma" gives "TWE=" and "M" gives "TQ==".
std::string base64(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for a text shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // Each byte goes through unsigned char: a plain char above 127 may be negative, and its sign
    // bits would spill over the bytes beside it.
    unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += alphabet[(n >> shift) & 63];
  }
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

TEST(UpdaterVersions, FollowSemanticVersionPrecedence) {
  using std::strong_ordering;
  struct Case {
    std::string a, b;
    strong_ordering order;
  };
  // Each row is checked in the direction written. "beta.2" against "beta.10" tells numbers from
  // texts, as "2" would sort after "10"; "1" against "alpha" pins the rank of numeric identifiers;
  // the "+build.5" row shows that build data takes no part in the order.
  const Case cases[] = {
      {"0.6.1", "0.6.0", strong_ordering::greater},
      {"0.6.0", "0.6.0", strong_ordering::equal},
      {"v0.6.0", "0.6.0", strong_ordering::equal},
      {"0.10.0", "0.9.9", strong_ordering::greater},  // numbers, not texts
      {"1.0.0", "0.99.99", strong_ordering::greater},
      {"0.7.0-beta.1", "0.7.0", strong_ordering::less},
      {"0.7.0-beta.2", "0.7.0-beta.10", strong_ordering::less},
      {"0.7.0-alpha", "0.7.0-alpha.1", strong_ordering::less},
      {"0.7.0-1", "0.7.0-alpha", strong_ordering::less},
      {"0.7.0+build.5", "0.7.0", strong_ordering::equal},
      {"0.5.9", "0.6.0", strong_ordering::less},
  };
  for (const auto& c : cases) {
    auto order = compare_versions(c.a, c.b);
    ASSERT_TRUE(order) << c.a << " " << c.b;
    EXPECT_TRUE(*order == c.order) << c.a << " vs " << c.b;
  }
}

TEST(UpdaterVersions, TextsThatAreNoVersionNameNoFolder) {
  // Each text breaks the grammar in its own way: too few or too many parts, a path separator, an
  // empty identifier, letters for numbers, a trailing space, a byte outside ASCII. Both public
  // functions must refuse them, as the accepted text is used as a folder name.
  for (std::string_view text :
       {"", "0.6", "0.6.0.1", "../0.7.0", "0.7.0/x", "0.7.0-", "0.7.0-a..b", "x.y.z", "0.7.0 ", "0.7.0-é"}) {
    EXPECT_FALSE(canonical_version(text)) << text;
    EXPECT_FALSE(compare_versions(text, "0.6.0")) << text;
  }
  // Only the "v" goes; the pre-release and the build data stay in the canonical text.
  EXPECT_EQ(canonical_version("v1.2.3-rc.1+abc"), "1.2.3-rc.1+abc");
}

TEST(UpdaterManifest, ReadsThisMachinesPackage) {
  const std::string text = R"({"version":"v0.7.0","notes":"Corrections","pub_date":"2026-12-01T10:00:00Z",
    "platforms":{"linux-x86_64":{"url":"https://example.test/ombrel-0.7.0.tar.gz","signature":"c2ln"},
                 "windows-x86_64":{"url":"https://example.test/ombrel.msi","signature":"other"}}})";
  // The target is passed as a text, so the test reads the same entry on whatever machine it runs.
  // The signature is handed on as it stands: reading the manifest does not decode it.
  auto entry = read_release_manifest(text, "linux-x86_64");
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->version, "0.7.0");
  EXPECT_EQ(entry->notes, "Corrections");
  EXPECT_EQ(entry->pub_date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(entry->url, "https://example.test/ombrel-0.7.0.tar.gz");
  EXPECT_EQ(entry->signature, "c2ln");
}

TEST(UpdaterManifest, RefusesWhatItCannotUse) {
  struct Case {
    std::string text;
    std::string error;
  };
  // The rows follow the order of the checks: the JSON itself, the version, the entry for the
  // target, then the address scheme. Each one passes the checks before its own.
  const Case cases[] = {
      {"not json", "manifeste de version illisible"},
      {R"({"platforms":{}})", "manifeste de version sans version lisible"},
      {R"({"version":"../../etc","platforms":{}})", "manifeste de version sans version lisible"},
      {R"({"version":"0.7.0","platforms":{"windows-x86_64":{"url":"https://x/y","signature":"s"}}})",
       "manifeste de version sans paquet pour linux-x86_64"},
      {R"({"version":"0.7.0","platforms":{"linux-x86_64":{"url":"file:///etc/passwd","signature":"s"}}})",
       "adresse de paquet refusée : file:///etc/passwd"},
  };
  for (const auto& c : cases) {
    auto entry = read_release_manifest(c.text, "linux-x86_64");
    ASSERT_FALSE(entry) << c.text;
    // Only the start is compared, because the JSON parser's own message follows the first text.
    EXPECT_TRUE(entry.error().starts_with(c.error)) << entry.error();
  }
}

class UpdaterSignature : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the body of the test from running, so the tests of this fixture
    // may call minisign freely.
    if (!has_minisign()) GTEST_SKIP() << "minisign absent (scripts/debian-packages.txt installs it)";
    package = dir.path() / "package.tar.gz";
    // 100005 bytes, more than the 65536 that the verifier reads at once, so the file takes two
    // reads.
    write_file(package, std::string(100000, 'o') + "mbrel");
  }
  TempDir dir;
  fs::path package;
};

TEST_F(UpdaterSignature, AcceptsTheKeysSignatureInEveryForm) {
  MinisignKeys keys(dir.path() / "keys");
  // Eight combinations in all: two signature forms, two key texts and two signature texts. Each
  // must read to the same values and verify the same package.
  for (bool legacy : {false, true}) {
    const std::string signature = keys.sign(package, legacy);
    // The key as the application manifest holds it (base64 of the file),
    // as the file, and the signature in clear or in base64.
    for (const std::string& key_text : {base64(keys.public_text()), keys.public_text()}) {
      for (const std::string& signature_text : {signature, base64(signature)}) {
        auto key = read_minisign_key(key_text);
        auto sig = read_minisign_signature(signature_text);
        ASSERT_TRUE(key) << key.error();
        ASSERT_TRUE(sig) << sig.error();
        // minisign hashes the file first unless asked for the legacy form, so the flag is the
        // opposite of `legacy`.
        EXPECT_EQ(sig->prehashed, !legacy);
        EXPECT_EQ(sig->trusted_comment, "ombrel test");
        auto verified = verify_minisign_file(*key, *sig, package);
        EXPECT_TRUE(verified) << verified.error();
      }
    }
  }
}

TEST_F(UpdaterSignature, RefusesATamperedPackageAnotherKeyAndAForgedComment) {
  MinisignKeys keys(dir.path() / "keys");
  MinisignKeys other(dir.path() / "other");
  auto key = read_minisign_key(keys.public_text());
  ASSERT_TRUE(key);

  // Read into a value at once, because signing with the other key below writes to the same
  // .minisig file.
  auto signature = read_minisign_signature(keys.sign(package));
  ASSERT_TRUE(signature);
  auto by_other = read_minisign_signature(other.sign(package));
  ASSERT_TRUE(by_other);
  // Only the comment differs, so the signature over the package still holds and the refusal has to
  // come from the global signature.
  auto forged = *signature;
  forged.trusted_comment = "timestamp:0";
  // Another key whose id was made to match: the signature itself fails.
  auto other_as_ours = *by_other;
  other_as_ours.key_id = key->key_id;

  // The untouched signature must pass first; otherwise the refusals below could come from a broken
  // setup.
  EXPECT_TRUE(verify_minisign_file(*key, *signature, package));
  auto refused_key = verify_minisign_file(*key, *by_other, package);
  ASSERT_FALSE(refused_key);
  EXPECT_TRUE(refused_key.error().starts_with("signature faite par une autre clé")) << refused_key.error();
  EXPECT_EQ(verify_minisign_file(*key, other_as_ours, package).error(), "signature du paquet invalide");
  EXPECT_EQ(verify_minisign_file(*key, forged, package).error(),
            "commentaire de confiance de la signature invalide");

  // The same length with only the last byte changed, which lies in the second read: a verifier
  // that stopped after the first 65536 bytes would not notice.
  write_file(package, std::string(100000, 'o') + "mbreL");
  EXPECT_EQ(verify_minisign_file(*key, *signature, package).error(), "signature du paquet invalide");
}

TEST(UpdaterSignatureText, UnreadableKeysAndSignaturesAreRefused) {
  // One text serves both readers. The comment line alone keeps its marker but has too few lines
  // for a key or a signature, and "RWQ=" is valid base64 of far too few bytes.
  for (std::string_view text : {"", "untrusted comment: x\n", "RWQ=", "not base64 at all"}) {
    EXPECT_FALSE(read_minisign_key(text)) << text;
    EXPECT_FALSE(read_minisign_signature(text)) << text;
  }
}

// <root>/current -> 0.6.0, <root>/0.6.0/bin/ombrel
struct Layout {
  // Declared first because root and program are built from its path, and members are initialised
  // in the order of declaration.
  TempDir dir;
  fs::path root = dir.path() / "ombrel";
  fs::path program = root / "0.6.0" / "bin" / "ombrel";
  Layout() {
    write_file(program, "#!/bin/sh\n");
    fs::permissions(program, fs::perms::owner_all);
    // The relative target is resolved from the link's own folder, as in a real install.
    fs::create_directory_symlink("0.6.0", root / "current");
  }
  // A package of the folder's content: the files given, relative to it.
  fs::path package(const std::vector<std::pair<std::string, std::string>>& files) {
    // Emptied on each call, so a file from an earlier package cannot slip into the next one.
    fs::path content = dir.path() / "content";
    fs::remove_all(content);
    for (const auto& [name, text] : files) {
      write_file(content / name, text);
      fs::permissions(content / name, fs::perms::owner_all);
    }
    // With an empty list no file has created the folder, and tar needs it to exist.
    fs::create_directories(content);
    fs::path out = dir.path() / "package.tar.gz";
    // Archives "." from inside the folder, so members are named like ./bin/ombrel and unpack
    // straight into the version folder. The archive is written beside the content, not into it.
    std::string command = "tar -czf '" + out.string() + "' -C '" + content.string() + "' .";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return out;
  }
};

TEST(UpdaterLayout, IsFoundFromTheRealProgramPathOnly) {
  Layout layout;
  // The search expects a resolved path, and the temporary directory may itself be reached through
  // a link. The expected paths below are made canonical for the same reason.
  auto found = find_install_layout(fs::canonical(layout.program));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->root, fs::canonical(layout.root));
  EXPECT_EQ(found->running_folder, fs::canonical(layout.root / "0.6.0"));
  EXPECT_EQ(found->program_in_folder, fs::path("bin/ombrel"));
  // Keeps "current" unresolved, so that a restart follows the link to whichever version it points
  // at by then.
  EXPECT_EQ(found->linked_program(), fs::canonical(layout.root) / "current" / "bin" / "ombrel");

  // A folder the link does not point at, and a program without a link.
  write_file(layout.root / "0.5.0" / "bin" / "ombrel", "old");
  // The link is found beside this folder too, but it resolves to 0.6.0, so the old version is not
  // taken for the installed one.
  EXPECT_FALSE(find_install_layout(fs::canonical(layout.root / "0.5.0" / "bin" / "ombrel")));
  TempDir plain;
  write_file(plain.path() / "bin" / "ombrel", "x");
  EXPECT_FALSE(find_install_layout(plain.path() / "bin" / "ombrel"));
}

TEST(UpdaterLayout, AnInstallUnpacksBesideAndSwitchesTheLink) {
  Layout layout;
  auto found = find_install_layout(fs::canonical(layout.program));
  ASSERT_TRUE(found);
  auto package = layout.package({{"bin/ombrel", "#!/bin/sh\necho 0.7.0\n"}, {"share/notes.txt", "notes"}});
  auto installed = install_update(*found, package, "0.7.0");
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, found->root / "0.7.0");
  // The link must hold the bare name and not an absolute path.
  EXPECT_EQ(fs::read_symlink(layout.root / "current"), fs::path("0.7.0"));
  EXPECT_EQ(read_file(layout.root / "current" / "bin" / "ombrel"), "#!/bin/sh\necho 0.7.0\n");
  EXPECT_EQ(read_file(layout.root / "current" / "share" / "notes.txt"), "notes");
  // The running version stays, and nothing is left half-made.
  EXPECT_TRUE(fs::exists(layout.program));
  std::vector<std::string> names;
  // Lists hidden entries as well, so a staging folder or a temporary link left behind would break
  // the comparison below.
  for (const auto& entry : fs::directory_iterator(layout.root))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"0.6.0", "0.7.0", "current"}));
}

TEST(UpdaterLayout, APackageWithoutTheProgramOrNotAnArchiveSwitchesNothing) {
  Layout layout;
  auto found = find_install_layout(fs::canonical(layout.program));
  ASSERT_TRUE(found);
  // The archive is sound but holds the program at the top instead of under bin, so it unpacks and
  // is then refused by the check for the program.
  auto without = layout.package({{"ombrel", "wrong place"}});
  auto refused = install_update(*found, without, "0.7.0");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "le paquet de mise à jour ne contient pas le programme bin/ombrel");

  fs::path garbage = layout.dir.path() / "garbage.tar.gz";
  write_file(garbage, "not an archive");
  EXPECT_EQ(install_update(*found, garbage, "0.7.0").error(),
            "le paquet de mise à jour ne se décompresse pas");

  // The version is judged before the package is touched, so the error names the version although
  // this package would be refused too.
  EXPECT_EQ(install_update(*found, without, "../0.7.0").error(), "version à installer illisible : ../0.7.0");
  EXPECT_EQ(fs::read_symlink(layout.root / "current"), fs::path("0.6.0"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(layout.root))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  // Neither failed attempt may leave a 0.7.0 folder or a hidden staging folder.
  EXPECT_EQ(names, (std::vector<std::string>{"0.6.0", "current"}));
}

TEST(UpdaterLayout, AMemberLeavingThePackagesFolderIsRefused) {
  Layout layout;
  auto found = find_install_layout(fs::canonical(layout.program));
  ASSERT_TRUE(found);
  fs::path content = layout.dir.path() / "content";
  // The program is where it belongs, so the refusal can only come from the other member.
  write_file(content / "bin" / "ombrel", "#!/bin/sh\n");
  write_file(content / "escaped", "out");
  fs::path package = layout.dir.path() / "evil.tar.gz";
  // The transform stores the second file as ../../escaped, and -P makes tar keep that name when it
  // writes the archive.
  std::string command = "tar -czf '" + package.string() + "' -C '" + content.string() +
                        "' -P --transform 's,^escaped,../../escaped,' bin/ombrel escaped";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(install_update(*found, package, "0.7.0").error(),
            "le paquet de mise à jour ne se décompresse pas");
  // The staging folder lies directly in the root, so two levels up from it is the root's parent.
  // The next line looks one level up as well.
  EXPECT_FALSE(fs::exists(layout.root.parent_path() / "escaped"));
  EXPECT_FALSE(fs::exists(layout.root / "escaped"));
  EXPECT_EQ(fs::read_symlink(layout.root / "current"), fs::path("0.6.0"));
}

TEST(UpdaterRestart, AReleasedInstanceLetsTheNextLaunchBeThePrimary) {
  TempDir dir;
  SingleInstance running(dir.path());
  ASSERT_EQ(running.acquire([] {}), SingleInstance::Role::Primary);
  running.release();
  running.release();  // idempotent, as the destructor calls it again
  // `running` still exists at this point, so the role must have been given up by release and not
  // by the destructor.
  SingleInstance next(dir.path());
  EXPECT_EQ(next.acquire([] {}), SingleInstance::Role::Primary);
}

TEST(UpdaterRestart, AProgramThatIsNotThereIsNotStarted) {
  TempDir dir;
  // Nothing was written to the fresh directory, so the path names no file; the failed start has to
  // come back as an error instead of a child that dies unseen.
  auto started = start_program(dir.path() / "absent");
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().starts_with("programme non relancé")) << started.error();
}

}  // namespace
}  // namespace ombrel::app::platform
