/*
 * Seals secrets with a 32-byte key and opens them again. A store is made by getting the key first,
 * from the session keyring or from a file, and either source creates one when it has none;
 * afterwards sealing and opening only read it. The sealed bytes are the nonce, then the
 * authentication tag, then the ciphertext, and both directions depend on that order. libsodium
 * must be initialized before a key is fetched, because a new key comes from its random generator.
 */
#include "core/appdb/secret_store.hpp"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace ombrel {

namespace {

static_assert(crypto_secretbox_KEYBYTES == 32);

// The schema name and the `purpose` attribute identify the entry for both lookup and store.
// Changing either would leave an existing key unfound and cause a new one to be created, which
// cannot open values sealed earlier.
const SecretSchema* key_schema() {
  static const SecretSchema schema = {
      "fr.ombrel.TokenKey",
      SECRET_SCHEMA_NONE,
      {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// sodium_init returns 1 when the library is already initialized, so only a negative result is a
// failure. The static local runs it once, even when first callers are concurrent.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string to_base64(const std::uint8_t* data, std::size_t size) {
  // The encoded length includes the terminating NUL: 3 bytes give 4 characters plus the NUL, so 5,
  // cut back to 4 below.
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

bool from_base64(std::string_view text, std::vector<std::uint8_t>& out) {
  // Base64 text never decodes to more bytes than it has characters, so its length is a large
  // enough buffer; `len` then gives the real size. As no end pointer is passed, leftover
  // characters after the base64 make the call fail instead of being ignored.
  out.resize(text.size());
  std::size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  out.resize(len);
  return true;
}

// The key in the session keyring, stored as base64; created when missing.
// Only tried when a session bus is announced, so nothing is launched.
bool key_from_keyring(std::array<std::uint8_t, 32>& key) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) return false;
  GError* error = nullptr;
  gchar* stored =
      secret_password_lookup_sync(key_schema(), nullptr, &error, "purpose", "workspace-tokens", nullptr);
  // A failed lookup is kept apart from a missing entry: no key is created here after an error, and
  // the caller turns to the key file.
  if (error) {
    g_error_free(error);
    return false;
  }
  if (stored) {
    std::vector<std::uint8_t> bytes;
    // An entry that does not decode to exactly 32 bytes is neither used nor overwritten.
    const bool ok = from_base64(stored, bytes) && bytes.size() == key.size();
    secret_password_free(stored);
    if (!ok) return false;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return true;
  }
  // The new key counts only once the keyring has stored it. When this function returns false,
  // `key` may hold random bytes saved nowhere, so the caller must not use it.
  randombytes_buf(key.data(), key.size());
  const std::string text = to_base64(key.data(), key.size());
  const gboolean saved =
      secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, "Ombrel : clé des jetons",
                                 text.c_str(), nullptr, &error, "purpose", "workspace-tokens", nullptr);
  if (error) g_error_free(error);
  return saved;
}

Status key_from_file(const std::filesystem::path& path, std::array<std::uint8_t, 32>& key) {
  // With O_NOFOLLOW a symbolic link at this path makes the open fail with an error other than
  // ENOENT, so it is reported below and no key is created.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    struct stat st {};
    // The checks use the open descriptor, so the file examined is the file read. Mode 0644 masked
    // with 077 leaves 044 and is refused; 0600 and 0400 pass.
    if (::fstat(fd, &st) != 0 || (st.st_mode & 077) != 0 || st.st_uid != ::geteuid()) {
      ::close(fd);
      return fail(
          CoreError::io(IoError::own("fichier de clé " + path.string() +
                                     " refusé : il doit appartenir à l'utilisateur et n'être lisible que par "
                                     "lui (mode 0600)")));
    }
    const ssize_t n = ::read(fd, key.data(), key.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(key.size())) {
      return fail(CoreError::io(IoError::own("fichier de clé " + path.string() + " illisible ou tronqué")));
    }
    return {};
  }
  // Only a missing file leads to a new key. After any other failure a key may still exist, and a
  // fresh one could not open what it sealed.
  if (errno != ENOENT) return fail(CoreError::io(IoError::from_errno(errno)));
  randombytes_buf(key.data(), key.size());
  // Written under a temporary name, then linked: a concurrent first start
  // never sees half a key, and the first key written wins.
  const std::filesystem::path partial = path.string() + ".partial";
  const int out = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) return fail(CoreError::io(IoError::from_errno(errno)));
  // The flush comes before the link, so the final name is not given to data still waiting to be
  // written.
  const bool written =
      ::write(out, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(out) == 0;
  ::close(out);
  if (!written) {
    ::unlink(partial.c_str());
    return fail(CoreError::io(IoError::own("écriture du fichier de clé " + path.string() + " impossible")));
  }
  const int linked = ::link(partial.c_str(), path.c_str());
  // Saved at once, since the unlink that follows may change errno.
  const int link_errno = errno;
  ::unlink(partial.c_str());
  if (linked != 0) {
    // Unlike a rename, link fails when the name is taken. The key generated here is then dropped
    // and replaced by the one in the file.
    if (link_errno == EEXIST) return key_from_file(path, key);
    return fail(CoreError::io(IoError::from_errno(link_errno)));
  }
  return {};
}

}  // namespace

Result<SecretStore> SecretStore::from_key_file(const std::filesystem::path& key_file) {
  if (!sodium_ready()) return fail(CoreError::io(IoError::own("libsodium indisponible")));
  Key key{};
  if (auto r = key_from_file(key_file, key); !r) return fail(r.error());
  return SecretStore(key);
}

Result<SecretStore> SecretStore::for_user(const std::filesystem::path& key_file) {
  if (!sodium_ready()) return fail(CoreError::io(IoError::own("libsodium indisponible")));
  Key key{};
  // A keyring failure is not reported; it just leads to the file. The two sources hold separate
  // keys, and a value opens only with the key that sealed it.
  if (key_from_keyring(key)) return SecretStore(key);
  return from_key_file(key_file);
}

std::string SecretStore::protect(std::string_view secret) const {
  // Sealing "x" takes 24 bytes of nonce, 16 of tag and 1 of ciphertext: 41 bytes, or 56 base64
  // characters after the marker.
  std::vector<std::uint8_t> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + secret.size());
  std::uint8_t* nonce = box.data();
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), nonce,
                        key_.data());
  return std::string(kMarker) + to_base64(box.data(), box.size());
}

Result<std::string> SecretStore::reveal(std::string_view stored) const {
  if (!is_protected(stored)) return std::string(stored);
  std::vector<std::uint8_t> box;
  // The size must be checked before `clear` is sized: under 40 bytes the unsigned subtraction
  // would wrap to a huge length. Exactly 40 bytes is valid and holds an empty secret.
  if (!from_base64(stored.substr(kMarker.size()), box) ||
      box.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    return fail(CoreError::io(IoError::own("jeton protégé illisible")));
  }
  std::string clear(box.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()),
                                 box.data() + crypto_secretbox_NONCEBYTES,
                                 box.size() - crypto_secretbox_NONCEBYTES, box.data(), key_.data()) != 0) {
    return fail(
        CoreError::io(IoError::own("jeton protégé illisible : la clé de cet utilisateur ne l'ouvre pas")));
  }
  return clear;
}

}  // namespace ombrel
