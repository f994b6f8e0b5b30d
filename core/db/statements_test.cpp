// The refusal that names a missing row after a foreign key refused a write.
#include "core/db/statements.hpp"

#include <gtest/gtest.h>

#include "core/testing/temp_dir.hpp"

namespace ombrel::db {
namespace {

TEST(NameMissingReference, TheFirstMissingRowIsNamedAndOtherErrorsPassUnchanged) {
  testing::TempDir dir;
  auto conn = Connection::open(dir / "w.db");
  ASSERT_TRUE(conn) << conn.error().display();
  // The rows 'page' and 'o' are the only ones that exist; property_definitions and tags stay
  // empty, so any id named there is missing.
  ASSERT_TRUE(conn->execute_batch(R"sql(
    CREATE TABLE object_types (id TEXT PRIMARY KEY);
    CREATE TABLE objects (id TEXT PRIMARY KEY, object_type_id TEXT NOT NULL REFERENCES object_types(id));
    CREATE TABLE property_definitions (id TEXT PRIMARY KEY);
    CREATE TABLE tags (id TEXT PRIMARY KEY);
    INSERT INTO object_types VALUES ('page');
    INSERT INTO objects VALUES ('o', 'page');
  )sql"));
  // Type 'zz' has no row, which makes SQLite refuse the insertion. Its message does not say which
  // reference failed.
  auto refused = run(*conn, "INSERT INTO objects VALUES ('n', 'zz')");
  ASSERT_FALSE(refused);
  ASSERT_EQ(refused.error().display(), "erreur SQLite : FOREIGN KEY constraint failed");
  // One captured error serves all the cases, because `name_missing_reference` looks only at the
  // error and the ids it is given, not at the write that failed.
  const CoreError fk = refused.error();

  struct Case {
    const char* name;
    std::vector<NamedId> named;
    std::string display;
  };
  // In the first case "o" exists and is passed over, so "zz" is named. In the second both are
  // missing and list order decides.
  const std::vector<Case> cases = {
      {"a missing Type", {{Named::Object, "o"}, {Named::ObjectType, "zz"}}, "Type inconnu : zz"},
      {"the first of two missing", {{Named::Tag, "t"}, {Named::PropertyDefinition, "d"}}, "Tag inconnu : t"},
      {"a missing definition", {{Named::PropertyDefinition, "d"}}, "Propriété inconnue : d"},
      {"a missing object", {{Named::Object, "x"}}, "Objet inconnu : x"},
      {"every named row exists", {{Named::Object, "o"}, {Named::ObjectType, "page"}},
       "erreur SQLite : FOREIGN KEY constraint failed"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(name_missing_reference(*conn, fk, c.named).display(), c.display) << c.name;

  // Only a foreign key's refusal is explained.
  auto unique = run(*conn, "INSERT INTO objects VALUES ('o', 'page')");
  // 'page' exists but the id 'o' is taken, so this is a constraint error with another extended
  // code.
  ASSERT_FALSE(unique);
  // "zz" is missing and would be named if the code were not checked first; equality shows the
  // error came back untouched.
  EXPECT_EQ(name_missing_reference(*conn, unique.error(), {{Named::ObjectType, "zz"}}), unique.error());
  // An error that is not of kind `Sqlite` has no extended code to inspect and is returned as it
  // is.
  const CoreError rule = CoreError::rule("refus");
  EXPECT_EQ(name_missing_reference(*conn, rule, {{Named::ObjectType, "zz"}}), rule);
}

}  // namespace
}  // namespace ombrel::db
