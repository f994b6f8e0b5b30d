// Updater: the pieces of the self-update that need no network, on Linux.
//
// - Versions: "1.2.3" with an optional leading "v", an optional pre-release
//   ("-beta.2") and build data ("+abc", ignored), ordered by the usual
//   semantic-versioning precedence.
// - The release manifest of the update endpoint, a JSON object:
//     {"version": "0.7.0", "notes": "…", "pub_date": "…",
//      "platforms": {"linux-x86_64": {"url": "https://…/ombrel-0.7.0.tar.gz",
//                                     "signature": "<base64 of the .minisig file>"}}}
//   Only the entry of this machine's target is read.
// - Minisign signatures, checked with libsodium's Ed25519: the signature
//   line ("Ed" over the file, "ED" over its BLAKE2b-512 hash), its key id
//   against the key's, then the global signature over the signature and the
//   trusted comment. A key or a signature is taken as the file's text or as
//   the base64 of that text (as the application manifest and the release
//   manifest carry them).
// - The install layout that a self-update needs: the running program lives
//   in a versioned folder, and a link "current" beside that folder points to
//   it; the program is started through the link.
//       <root>/current -> 0.6.0        (relative symbolic link)
//       <root>/0.6.0/<program>
//   An update unpacks its package (a .tar.gz holding the folder's content)
//   into <root>/<version> and swaps the link in one rename. Any other
//   placement does not update itself.
//
// Thread safety: stateless functions; `install_update` changes the folder it
// is given and must not run twice at once for one layout.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::app::platform {

inline constexpr std::string_view kNotSelfUpdating =
    "Cette installation ne se met pas à jour automatiquement.";
inline constexpr std::string_view kInstallLinkName = "current";

// The canonical text of a version ("v1.2.0" gives "1.2.0"), or nothing when
// the text is no version. The text is only made of digits, letters, '.',
// '-' and '+', and never starts with a dot: it may name a folder.
std::optional<std::string> canonical_version(std::string_view text);
// Precedence of two versions; nothing when either is no version.
std::optional<std::strong_ordering> compare_versions(std::string_view a, std::string_view b);

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers the file's BLAKE2b-512
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

std::expected<MinisignKey, std::string> read_minisign_key(std::string_view text);
std::expected<MinisignSignature, std::string> read_minisign_signature(std::string_view text);
// Reads the file once; a mismatch of any part refuses it.
std::expected<void, std::string> verify_minisign_file(const MinisignKey& key,
                                                      const MinisignSignature& signature,
                                                      const std::filesystem::path& file);

struct ReleaseEntry {
  std::string version;  // canonical
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;  // as the manifest gives it
};

// This machine's key in the manifest's "platforms": "linux-x86_64", "linux-aarch64", ...
std::string_view release_target();
std::expected<ReleaseEntry, std::string> read_release_manifest(std::string_view json_text,
                                                               std::string_view target);

struct InstallLayout {
  std::filesystem::path root;               // holds the link and the versioned folders
  std::filesystem::path running_folder;     // <root>/<running version>
  std::filesystem::path program_in_folder;  // the program, relative to its folder
  std::filesystem::path link() const { return root / kInstallLinkName; }
  // The program as the link reaches it (what a restart starts).
  std::filesystem::path linked_program() const { return link() / program_in_folder; }
};

// The running program's real path (/proc/self/exe).
std::expected<std::filesystem::path, std::string> running_program();
// The layout the program at `program` (a real path) runs in, if any.
std::optional<InstallLayout> find_install_layout(const std::filesystem::path& program);
// Starts `program` anew with no arguments in this process's environment, in
// a session of its own so that it outlives this process.
std::expected<void, std::string> start_program(const std::filesystem::path& program);

// Unpacks `package` into <root>/<version> and points the link at it; the
// running folder is left as it is. Answers the new folder. Nothing is
// switched when the package does not unpack or lacks the program.
std::expected<std::filesystem::path, std::string> install_update(const InstallLayout& layout,
                                                                 const std::filesystem::path& package,
                                                                 std::string_view version);

}  // namespace ombrel::app::platform
