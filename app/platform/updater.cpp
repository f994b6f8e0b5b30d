/*
 * Takes an update from its texts to a switched install, with failures returned as message texts in
 * std::expected. One version parser serves both ordering and naming: what it accepts may become a
 * folder under the install root. The manifest yields a version, an address and a signature text;
 * the signature is parsed, then checked against a package file. install_update takes its package
 * as already checked, so verify_minisign_file has to succeed on that package first. The layout it
 * works on comes from the running program's path, through find_install_layout.
 */
#include "app/platform/updater.hpp"

#include <sodium.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <vector>

#include "json/record.hpp"

// Handed to both spawns, so tar and the restarted program inherit this process's environment.
extern char** environ;

namespace ombrel::app::platform {

namespace fs = std::filesystem;

namespace {

// ---- versions ----

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  // The identifiers are views into the parsed text, which must outlive the Version. An empty list
  // means a release.
  std::vector<std::string_view> pre;  // dot-separated identifiers
};

bool is_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Keeps empty parts, and an empty text gives one empty part. The parser counts on this: "0.7.0-"
// yields one empty identifier and "0.7.0-a..b" an empty middle one, so is_identifier refuses both.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Gives nothing for an empty text, a sign or a space, and nothing for a value that does not fit 64
// bits, such as twenty nines.
std::optional<std::uint64_t> number(std::string_view s) {
  std::uint64_t n = 0;
  if (!is_digits(s)) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// `text` without its "v": the precedence-bearing part and the build data.
std::optional<Version> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // Build data is cut off before the dash is looked for, because it may hold a dash itself: in
  // "1.2.3+a-b" the other order would take "b" for a pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    auto build = text.substr(plus + 1);
    if (!std::ranges::all_of(split(build, '.'), is_identifier)) return std::nullopt;
    text = text.substr(0, plus);
  }
  Version v;
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre = split(text.substr(dash + 1), '.');
    if (!std::ranges::all_of(v.pre, is_identifier)) return std::nullopt;
    text = text.substr(0, dash);
  }
  // Exactly three numeric parts pass, which also keeps paths out: "../0.7.0" splits into five.
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  const bool na = is_digits(a), nb = is_digits(b);
  if (na && nb) {
    // Compared as numbers of any length: no leading zeros count.
    while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
    while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
    // With the zeros gone, the longer number is the larger: "2" against "10" is settled by one
    // digit against two. At equal length the text order is the numeric order, so nothing is
    // converted and nothing can overflow.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  // A numeric identifier ranks below one with a letter or dash, whatever its value: "1" comes
  // before "alpha".
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // A pre-release comes before its release.
  if (a.pre.empty() != b.pre.empty())
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  for (std::size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i)
    if (auto c = compare_identifiers(a.pre[i], b.pre[i]); c != 0) return c;
  // All shared identifiers tie here, so the shorter list comes first: "alpha" before "alpha.1".
  return a.pre.size() <=> b.pre.size();
}

// ---- minisign ----

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
  // Initialised once, at the first call, and the outcome is kept. sodium_init answers 1 when the
  // library was already set up, so only a negative result is a failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  // Three bytes for each full group of four characters, and three more for a partial group: 56
  // characters get 45 bytes of room for the 42 they hold.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium can stop at a character outside the alphabet and still report
  // success. Comparing that end with the text's own refuses base64 followed by anything else.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

std::string_view trim_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

// The file's lines, from its text or from the base64 of its text.
std::optional<std::vector<std::string_view>> minisign_lines(std::string_view text, std::string& decoded) {
  text = trim_line(text);
  if (!text.starts_with(kUntrusted)) {
    auto bytes = from_base64(text);
    if (!bytes) return std::nullopt;
    // From here the lines are views into `decoded`, which is why the caller supplies that string
    // and must keep it as long as it reads them.
    decoded.assign(bytes->begin(), bytes->end());
    text = decoded;
    if (!text.starts_with(kUntrusted)) return std::nullopt;
  }
  std::vector<std::string_view> lines;
  // Blank lines in the middle keep their place, since the callers pick lines by index; only those
  // at the end are dropped.
  for (auto line : split(text, '\n')) lines.push_back(trim_line(line));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Copies N bytes without a check, so each caller compares the decoded size (42, 74 or 64) before
// coming here.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::uint8_t* from) {
  std::memcpy(out.data(), from, N);
}

std::string hex_id(const std::array<std::uint8_t, 8>& id) {
  // Minisign prints the little-endian id as one number.
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  // Goes from the last byte to the first: the bytes 01 00 00 00 00 00 00 02 print as
  // 0200000000000001.
  for (std::size_t i = id.size(); i-- > 0;) {
    out += digits[id[i] >> 4];
    out += digits[id[i] & 15];
  }
  return out;
}

// ---- layout ----

// A name only this process will use beside the real ones.
std::string fresh_name(std::string_view stem) {
  // The stem "incoming" becomes ".incoming-" and twelve hex digits. The leading dot keeps such a
  // name apart from the version folders, which never start with one.
  std::array<std::uint8_t, 6> random{};
  randombytes_buf(random.data(), random.size());
  std::string name;
  name.reserve(stem.size() + 2 + 2 * random.size());
  name.push_back('.');
  name.append(stem);
  name.push_back('-');
  static constexpr char digits[] = "0123456789abcdef";
  for (auto byte : random) {
    name += digits[byte >> 4];
    name += digits[byte & 15];
  }
  return name;
}

// tar from the system, started without a shell: the package's names never
// reach a command line, and GNU tar keeps members inside the folder (it
// strips leading "/" and "../"). The package was verified before.
std::expected<void, std::string> unpack_tar_gz(const fs::path& package, const fs::path& into) {
  std::string file = package.string(), folder = into.string();
  std::vector<char*> argv;
  // With --no-same-owner the files belong to the user running the update, even when that is root,
  // and not to the owner recorded in the archive.
  std::string words[] = {"tar",    "--extract", "--gzip",      "--no-same-owner",
                         "--file", file,        "--directory", folder};
  // argv points into the strings of `words`, which must stay alive and unchanged until the spawn
  // has returned.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (int failed = posix_spawnp(&pid, "tar", nullptr, nullptr, argv.data(), environ); failed != 0)
    return std::unexpected("tar ne démarre pas : " + std::string(std::strerror(failed)));
  int status = 0;
  // A signal may interrupt the wait, so EINTR tries again. The folder may only be inspected once
  // tar has ended.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return std::unexpected(std::string("tar ne répond pas"));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::unexpected(std::string("le paquet de mise à jour ne se décompresse pas"));
  return {};
}

// A missing file or a filesystem error answers false instead of throwing. Symbolic links are
// followed by both tests.
bool is_executable_file(const fs::path& file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec) && access(file.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> canonical_version(std::string_view text) {
  if (!parse_version(text)) return std::nullopt;
  // The parser stripped the "v" from its own copy of the view, so it is taken off again here.
  // Build data stays in the text: "1.0.0+a" and "1.0.0+b" compare equal yet name two folders.
  if (text.starts_with('v')) text.remove_prefix(1);
  return std::string(text);
}

std::optional<std::strong_ordering> compare_versions(std::string_view a, std::string_view b) {
  auto va = parse_version(a), vb = parse_version(b);
  if (!va || !vb) return std::nullopt;
  return compare(*va, *vb);
}

std::expected<MinisignKey, std::string> read_minisign_key(std::string_view text) {
  if (!sodium_ready()) return std::unexpected(std::string("libsodium indisponible"));
  // The key line alone, or the key file (in clear or in base64).
  std::string decoded;
  std::string_view line = trim_line(text);
  // The text is first tried as a bare key line. A key file in clear is not base64, and one in
  // base64 decodes to more than 42 bytes, so both go on to the line form, where the key is the
  // second line. `line` may then point into `decoded`, hence its wider scope.
  if (auto bytes = from_base64(line); !bytes || bytes->size() != 42) {
    auto lines = minisign_lines(text, decoded);
    if (!lines || lines->size() < 2) return std::unexpected(std::string("clé publique minisign illisible"));
    line = (*lines)[1];
  }
  auto bytes = from_base64(line);
  // The 42 bytes are the letters "Ed", 8 bytes of key id and 32 of public key, which gives the
  // offsets 2 and 10 below.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return std::unexpected(std::string("clé publique minisign illisible"));
  MinisignKey key;
  copy_into(key.key_id, bytes->data() + 2);
  copy_into(key.public_key, bytes->data() + 10);
  return key;
}

std::expected<MinisignSignature, std::string> read_minisign_signature(std::string_view text) {
  if (!sodium_ready()) return std::unexpected(std::string("libsodium indisponible"));
  std::string decoded;
  auto lines = minisign_lines(text, decoded);
  const std::string unreadable = "signature minisign illisible";
  if (!lines || lines->size() < 4 || !(*lines)[2].starts_with(kTrusted)) return std::unexpected(unreadable);
  auto sig = from_base64((*lines)[1]);
  auto global = from_base64((*lines)[3]);
  // 74 bytes are two algorithm letters, 8 of key id and 64 of signature; the global signature is
  // 64 bytes with no header.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return std::unexpected(unreadable);
  MinisignSignature out;
  if ((*sig)[0] != 'E' || ((*sig)[1] != 'd' && (*sig)[1] != 'D')) return std::unexpected(unreadable);
  out.prehashed = (*sig)[1] == 'D';
  copy_into(out.key_id, sig->data() + 2);
  copy_into(out.signature, sig->data() + 10);
  out.trusted_comment = std::string((*lines)[2].substr(kTrusted.size()));
  copy_into(out.global_signature, global->data());
  return out;
}

std::expected<void, std::string> verify_minisign_file(const MinisignKey& key,
                                                      const MinisignSignature& signature,
                                                      const fs::path& file) {
  if (!sodium_ready()) return std::unexpected(std::string("libsodium indisponible"));
  // A matching id proves nothing by itself; it gives a clearer refusal before the file is read,
  // and the signature check below decides.
  if (key.key_id != signature.key_id)
    return std::unexpected("signature faite par une autre clé (" + hex_id(signature.key_id) + ", attendue " +
                           hex_id(key.key_id) + ")");
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("fichier à vérifier illisible : " + file.string());
  // Filled only for the "Ed" form, whose signature covers the file itself and so needs all of it
  // in memory.
  std::string whole;
  crypto_generichash_state hash;
  crypto_generichash_init(&hash, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> chunk(64 * 1024);
  // The last read comes back short and ends the loop, but its bytes are handled before the stream
  // is tested again: 100005 bytes arrive as 65536, then 34469.
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    auto got = static_cast<std::size_t>(in.gcount());
    if (signature.prehashed)
      crypto_generichash_update(&hash, reinterpret_cast<const unsigned char*>(chunk.data()), got);
    else
      whole.append(chunk.data(), got);
  }
  // Reaching the end of the file sets the fail state too, so only the bad state tells a read
  // error.
  if (in.bad()) return std::unexpected("fichier à vérifier illisible : " + file.string());
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&hash, digest.data(), digest.size());

  const auto* message =
      signature.prehashed ? digest.data() : reinterpret_cast<const unsigned char*>(whole.data());
  const std::size_t message_size = signature.prehashed ? digest.size() : whole.size();
  if (crypto_sign_verify_detached(signature.signature.data(), message, message_size, key.public_key.data()) !=
      0)
    return std::unexpected(std::string("signature du paquet invalide"));
  // The trusted comment is only trusted once the global signature holds.
  std::string global(signature.signature.begin(), signature.signature.end());
  // The signed message is the 64 signature bytes followed by the comment without its marker, which
  // ties the comment to this one signature.
  global += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                                  key.public_key.data()) != 0)
    return std::unexpected(std::string("commentaire de confiance de la signature invalide"));
  return {};
}

// Settled when the program is compiled: a 32-bit x86 build on a 64-bit machine asks for
// "linux-i686".
std::string_view release_target() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

std::expected<ReleaseEntry, std::string> read_release_manifest(std::string_view json_text,
                                                               std::string_view target) {
  auto value = json::parse(json_text);
  if (!value) return std::unexpected("manifeste de version illisible : " + value.error().display());
  // A value that is no object, an absent member and a member that is no string all give nothing,
  // so the callers below have one missing case to handle.
  auto text_of = [&](const json::Value& object, std::string_view key) -> std::optional<std::string> {
    const json::Value* member = object.is_object() ? object.find(key) : nullptr;
    if (!member || !member->is_string()) return std::nullopt;
    return member->as_string();
  };
  ReleaseEntry entry;
  auto version = text_of(*value, "version");
  auto canonical = version ? canonical_version(*version) : std::nullopt;
  if (!canonical) return std::unexpected(std::string("manifeste de version sans version lisible"));
  entry.version = *canonical;
  entry.notes = text_of(*value, "notes").value_or("");
  entry.pub_date = text_of(*value, "pub_date").value_or("");
  const json::Value* platforms = value->is_object() ? value->find("platforms") : nullptr;
  const json::Value* mine = platforms && platforms->is_object() ? platforms->find(target) : nullptr;
  // Each step yields nothing when the one before did, so a missing "platforms", a missing target
  // and a member of the wrong type all end in the single error below.
  auto url = mine ? text_of(*mine, "url") : std::nullopt;
  auto signature = mine ? text_of(*mine, "signature") : std::nullopt;
  if (!url || !signature || url->empty() || signature->empty())
    return std::unexpected("manifeste de version sans paquet pour " + std::string(target));
  if (!url->starts_with("https://") && !url->starts_with("http://"))
    return std::unexpected("adresse de paquet refusée : " + *url);
  entry.url = std::move(*url);
  entry.signature = std::move(*signature);
  return entry;
}

std::expected<fs::path, std::string> running_program() {
  std::error_code ec;
  // The kernel's link names the resolved file, so a program started through "current" is still
  // seen in its versioned folder, as find_install_layout needs.
  auto path = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("programme en cours introuvable : " + ec.message());
  return path;
}

std::expected<void, std::string> start_program(const fs::path& program) {
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  // The error number is the return value, not errno. The attributes are released before it is
  // tested, so both outcomes free them.
  int failed = posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return std::unexpected("programme non relancé (" + path + ") : " + std::strerror(failed));
  return {};
}

std::optional<InstallLayout> find_install_layout(const fs::path& program) {
  std::error_code ec;
  // Climbs from the program's folder until the root directory. For /o/0.6.0/bin/ombrel it first
  // looks for /o/0.6.0/current, then for /o/current; if that link resolves to /o/0.6.0, the root
  // is /o and the program is bin/ombrel.
  for (fs::path folder = program.parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
    const fs::path root = folder.parent_path();
    const fs::path link = root / kInstallLinkName;
    if (!fs::is_symlink(link, ec)) continue;
    auto target = fs::canonical(link, ec);
    // `ec` is tested twice because the second canonical call overwrites it. A link that leads
    // elsewhere does not end the search; the next folder up is tried.
    if (ec || target != fs::canonical(folder, ec) || ec) continue;
    return InstallLayout{root, folder, program.lexically_relative(folder)};
  }
  return std::nullopt;
}

std::expected<fs::path, std::string> install_update(const InstallLayout& layout, const fs::path& package,
                                                    std::string_view version) {
  auto name = canonical_version(version);
  if (!name) return std::unexpected("version à installer illisible : " + std::string(version));
  const fs::path target = layout.root / *name;
  std::error_code ec;
  // Compares the folders on disk, not their names; a target that does not exist yet gives false
  // and the install goes on. Without this stop, the removal below could delete the folder the
  // program runs from.
  if (fs::equivalent(target, layout.running_folder, ec))
    return std::unexpected("version " + *name + " déjà en cours d'exécution");

  // Unpacked aside under a hidden name, then renamed: the versioned folder
  // never exists half-written.
  const fs::path staging = layout.root / fresh_name("incoming");
  if (!fs::create_directory(staging, ec))
    return std::unexpected("dossier de mise à jour non créé : " + ec.message());
  // Shares `ec` with the code around it, so an error message has to be copied before this is
  // called.
  auto drop_staging = [&] { fs::remove_all(staging, ec); };
  if (auto unpacked = unpack_tar_gz(package, staging); !unpacked) {
    drop_staging();
    return std::unexpected(unpacked.error());
  }
  // The program must sit at the same relative path as in the running version, since a restart
  // reaches it through the link. Checked before an existing folder of this version is removed.
  if (!is_executable_file(staging / layout.program_in_folder)) {
    drop_staging();
    return std::unexpected("le paquet de mise à jour ne contient pas le programme " +
                           layout.program_in_folder.string());
  }
  // A folder left by an earlier attempt at this version is replaced.
  fs::remove_all(target, ec);
  fs::rename(staging, target, ec);
  if (ec) {
    std::string why = ec.message();
    drop_staging();
    return std::unexpected("dossier de la nouvelle version non placé : " + why);
  }

  // A new link renamed over the old one: the link always points somewhere.
  const fs::path fresh_link = layout.root / fresh_name("link");
  // The target is the bare folder name, resolved from the link's own place, so the whole root can
  // be moved.
  fs::create_directory_symlink(fs::path(*name), fresh_link, ec);
  // Renaming onto a symbolic link replaces the link, not the folder it points to. If this fails,
  // the new folder stays on disk and the old link still leads to the running version.
  if (!ec) fs::rename(fresh_link, layout.link(), ec);
  if (ec) {
    std::string why = ec.message();
    fs::remove(fresh_link, ec);
    return std::unexpected("lien vers la nouvelle version non basculé : " + why);
  }
  return target;
}

}  // namespace ombrel::app::platform
