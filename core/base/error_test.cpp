/*
 * Pins the wording of the display texts and the rules behind them: which codes count as errno
 * values, which kinds have a cause, and how the kinds are numbered. One test takes its codes and
 * messages from an in-memory SQLite database, so the library's real wording is covered besides the
 * errors built by hand.
 */
#include "core/base/error.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <ios>
#include <utility>
#include <vector>

namespace ombrel {
namespace {

TEST(CoreError, DisplayTexts) {
  struct Case {
    CoreError error;
    std::string text;
  };
  // The two SQLite rows with a code show both paths of DbError::text(): a message hides the code,
  // an empty one lets it through.
  const Case cases[] = {
      {CoreError::migration(12, "no such table: x"), "migration 12 échouée : no such table: x"},
      {CoreError::migration(-3, "m"), "migration -3 échouée : m"},
      {CoreError::rule(""), ""},
      {CoreError::rule("Nom requis."), "Nom requis."},
      {CoreError::corrupt_update("(type)", "bad"), "update Yjs invalide pour le node (type) : bad"},
      {CoreError::migration_integrity("task", "t1", "statut inconnu"),
       "migration des données interrompue, cette étape n'a rien modifié \u2014 task t1 : statut inconnu. "
       "Une copie du workspace d'avant la mise à jour est rangée à côté de son fichier (.pre-\u2026.db)."},
      {CoreError::sqlite(DbError{SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: tags.name"}),
       "erreur SQLite : UNIQUE constraint failed: tags.name"},
      {CoreError::sqlite(DbError{SQLITE_BUSY, ""}), "erreur SQLite : Error code 5: database is locked"},
      {CoreError::sqlite(DbError::no_rows()), "erreur SQLite : Query returned no rows"},
      {CoreError::io(IoError::from_errno(ENOENT)),
       "erreur d'entrée/sortie : fichier ou dossier introuvable (os error 2)"},
      {CoreError::io(IoError::own("dossier introuvable")), "erreur d'entrée/sortie : dossier introuvable"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text) << c.error.debug();
}

// What a user or an administrator reads after a failed file, folder or
// port: the reason in French; a rare one keeps the system's words beside
// its number.
TEST(OsErrorText, TheReasonsPeopleMeetAreFrench) {
  const std::pair<int, std::string_view> cases[] = {
      {ENOENT, "fichier ou dossier introuvable"},
      {ENOTDIR, "un élément du chemin n'est pas un dossier"},
      {EACCES, "permission refusée"},
      {ENOSPC, "plus de place sur le disque"},
      {EROFS, "système de fichiers en lecture seule"},
      {EADDRINUSE, "adresse déjà utilisée"},
      {EMFILE, "trop de fichiers ouverts par le programme"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(os_error_text(code), text) << code;
  // EPROTO has no French reason of its own, so it takes the fallback; "Protocol error" is the C
  // library's English wording.
  EXPECT_EQ(os_error_text(EPROTO), "erreur système " + std::to_string(EPROTO) + " (Protocol error)");
  EXPECT_EQ(os_error_text(std::make_error_code(std::errc::not_a_directory)), os_error_text(ENOTDIR));
  // The stream category is not errno's, so its own message must come back; its value 1 would
  // otherwise read as EPERM.
  EXPECT_EQ(os_error_text(std::make_error_code(std::io_errc::stream)), std::make_error_code(std::io_errc::stream).message());
  EXPECT_EQ(IoError::from(std::error_code(EACCES, std::system_category())).text(), "permission refusée (os error 13)");
}

TEST(CoreError, CauseOnlyForWrappedErrors) {
  // The cause leaves out the "erreur SQLite : " prefix that display() puts before the same text.
  EXPECT_EQ(CoreError::sqlite(DbError::no_rows()).cause(), "Query returned no rows");
  EXPECT_EQ(CoreError::io(IoError::own("x")).cause(), "x");
  EXPECT_FALSE(CoreError::rule("x").cause());
  EXPECT_FALSE(CoreError::migration(1, "x").cause());
}

TEST(CoreError, KindsInDeclarationOrder) {
  EXPECT_EQ(CoreError::sqlite({}).kind(), CoreError::Kind::Sqlite);
  EXPECT_EQ(CoreError::io({}).kind(), CoreError::Kind::Io);
  // kind() casts the variant's index, so the enum and Value must list the kinds in the same order;
  // Rule is fourth in both, hence 3.
  EXPECT_EQ(static_cast<int>(CoreError::rule("").kind()), 3);
}

// The texts SQLite itself gives, through a real connection.
TEST(CoreError, RealSqliteMessages) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  // Runs a statement that has to fail and reads the code and message at once, before another call
  // on the connection replaces them. The check is an EXPECT because an ASSERT returns without a
  // value, which a lambda that returns a CoreError cannot do.
  auto failure = [db](const char* sql) {
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    EXPECT_NE(rc, SQLITE_OK) << sql;
    return CoreError::sqlite(DbError{sqlite3_extended_errcode(db), sqlite3_errmsg(db)});
  };
  // The row 'a' is there so that inserting it again breaks the UNIQUE constraint.
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE tags (name TEXT UNIQUE); INSERT INTO tags VALUES ('a');", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  EXPECT_EQ(failure("INSERT INTO tags VALUES ('a')").display(), "erreur SQLite : UNIQUE constraint failed: tags.name");
  EXPECT_EQ(failure("SELECT * FROM missing").display(), "erreur SQLite : no such table: missing");
  sqlite3_close(db);
}

TEST(CoreError, DebugFormNamesTheKindAndFields) {
  struct Case {
    CoreError error;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {CoreError::migration(12, "m"), {"Migration", "version", "12", "message", "m"}},
      {CoreError::corrupt_update("(type)", "bad"), {"CorruptUpdate", "node_id", "(type)", "bad"}},
      {CoreError::migration_integrity("task", "t1", "d"), {"MigrationIntegrity", "entity", "task", "id", "t1", "d"}},
      {CoreError::rule("Non."), {"Rule", "Non."}},
  };
  // Looks for each part on its own, so the order and punctuation of the debug form are left free.
  for (const auto& c : cases)
    for (const auto& part : c.parts) EXPECT_NE(c.error.debug().find(part), std::string::npos) << c.error.debug();
}

}  // namespace
}  // namespace ombrel
