/*
 * Exercises the store with real key files, each test in its own temporary directory: round trip,
 * clear values, refused values and files, and the fallback to the file. The keyring is not
 * reached, because the tests either ask for the key file directly or remove the bus address first.
 */
#include "core/appdb/secret_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/testing/temp_dir.hpp"

namespace ombrel {
namespace {

using testing::TempDir;

TEST(SecretStore, ProtectsAndRevealsWithThePerUserKeyFile) {
  TempDir dir;
  auto store = SecretStore::from_key_file(dir / "key");
  ASSERT_TRUE(store) << store.error().display();
  struct stat st {};
  ASSERT_EQ(::stat((dir / "key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);

  const std::string secret = "jeton-très-secret";
  const std::string a = store->protect(secret);
  const std::string b = store->protect(secret);
  EXPECT_TRUE(SecretStore::is_protected(a));
  EXPECT_NE(a, b);  // a fresh nonce each time
  EXPECT_EQ(a.find(secret), std::string::npos);
  EXPECT_EQ(*store->reveal(a), secret);

  // The same key file gives the same key on the next start.
  auto again = SecretStore::from_key_file(dir / "key");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again->reveal(b), secret);
}

TEST(SecretStore, ValueWithoutMarkerIsTheClearSecret) {
  TempDir dir;
  auto store = SecretStore::from_key_file(dir / "key");
  ASSERT_TRUE(store);
  EXPECT_EQ(*store->reveal("written-in-clear"), "written-in-clear");
  EXPECT_EQ(*store->reveal(""), "");
}

TEST(SecretStore, TamperedOrForeignValuesAreRefused) {
  TempDir dir;
  auto store = SecretStore::from_key_file(dir / "key");
  auto other = SecretStore::from_key_file(dir / "other");
  ASSERT_TRUE(store && other);
  std::string sealed = store->protect("x");
  // The value is well formed and long enough, so it is the authentication tag that refuses the
  // other key.
  EXPECT_FALSE(other->reveal(sealed));
  // The 41 sealed bytes end in a base64 group of three characters and one `=`. The third character
  // from the end carries six real data bits, so swapping it always changes the box while the text
  // still decodes.
  sealed[sealed.size() - 3] = sealed[sealed.size() - 3] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(store->reveal(sealed));
  // `!` is outside the base64 alphabet, so this fails at decoding, before any decryption.
  auto garbage = store->reveal(std::string(SecretStore::kMarker) + "!!!");
  ASSERT_FALSE(garbage);
  EXPECT_EQ(garbage.error().kind(), CoreError::Kind::Io);
}

TEST(SecretStore, KeyFileOpenToOthersIsRefused) {
  TempDir dir;
  // The content has the right length of 32 bytes, which leaves the 0644 mode as the only reason
  // for refusal.
  std::ofstream(dir / "key") << std::string(32, 'k');
  ::chmod((dir / "key").c_str(), 0644);
  auto store = SecretStore::from_key_file(dir / "key");
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().kind(), CoreError::Kind::Io);
}

TEST(SecretStore, WithoutASessionBusTheKeyFileIsUsed) {
  TempDir dir;
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  auto store = SecretStore::for_user(dir / "key");
  ASSERT_TRUE(store) << store.error().display();
  EXPECT_TRUE(std::filesystem::exists(dir / "key"));
}

}  // namespace
}  // namespace ombrel
