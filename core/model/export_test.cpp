/*
 * Checks the CSV assembly functions on hand-built columns, then the Type and view exports against
 * expected texts. The database tests share a fixture that writes two Types, three property
 * definitions and three objects before each test; a test may then add definitions or values, call
 * an export and compare the result. Objects handed to the view exports go through reread first,
 * because the fixture changes their timestamps by SQL after creating them.
 */
#include "core/model/export.hpp"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

using Fields = std::vector<std::string>;

TEST(Export, CsvHeaderAndRows) {
  // The columns alternate between two Types, and one header holds a comma, which is why it comes
  // back quoted.
  const std::vector<ExportColumn> columns = {
      {.type_id = "t1", .definition_id = "statut", .header = "Projet · Statut"},
      {.type_id = "t2", .definition_id = "statut-2", .header = "Lieu, ville"},
      {.type_id = "t1", .definition_id = "vide", .header = "Vide"},
      {.type_id = "t1", .definition_id = "tags", .header = "Tags"},
  };
  EXPECT_EQ(csv_header_fields("Nom", "Type", columns),
            (Fields{"Nom", "Type", "Projet · Statut", "\"Lieu, ville\"", "Vide", "Tags"}));
  // An absent leading field adds no field at all, not an empty one, so the header shrinks to the
  // name alone.
  EXPECT_EQ(csv_header_fields("Nom", std::nullopt, {}), Fields{"Nom"});
  EXPECT_EQ(csv_header_fields(std::nullopt, std::nullopt, {}), Fields{});

  Object object{.id = "o1", .object_type_id = "t1", .name = "n"};
  ValuesById values;
  values.emplace("statut", json::Value("en cours, presque"));
  values.emplace("statut-2", json::Value("ailleurs"));
  values.emplace("vide", json::Value(""));
  // An array becomes one cell, its items joined by "; ": a and b give "a; b".
  values.emplace("tags", json::Value(json::Value::Array{json::Value("a"), json::Value("b")}));
  // The t2 column stays empty although the object has a value under its definition.
  EXPECT_EQ(csv_row_fields("\"n,1\"", "Projet", columns, object, values),
            (Fields{"\"n,1\"", "Projet", "\"en cours, presque\"", "", "", "a; b"}));
  // Without values the row still has one empty field per column, so it stays as wide as its
  // header.
  EXPECT_EQ(csv_row_fields("n", std::nullopt, columns, object, {}), (Fields{"n", "", "", "", ""}));
  EXPECT_EQ(csv_row_fields("n", std::nullopt, {}, object, values), Fields{"n"});
  // A Type id that is a prefix of the column's does not match.
  Object other{.id = "o2", .object_type_id = "t", .name = "m"};
  EXPECT_EQ(csv_row_fields(std::nullopt, std::nullopt, columns, other, values), (Fields{"", "", "", ""}));
}

}  // namespace
}  // namespace ombrel

#include "core/db/rows.hpp"
#include "core/model/objects.hpp"
#include "core/model/property_values.hpp"
#include "core/model/views.hpp"
#include "core/testing/object_model.hpp"

namespace ombrel {
namespace {

class Exports : public testing::ObjectModel {
 protected:
  // The base SetUp runs first, since the Types and objects below need its database. The positions
  // 1 and 2 put Projet's columns before Lieu's in a view export, and the fixed definition ids let
  // the tests name them directly.
  void SetUp() override {
    ObjectModel::SetUp();
    projet_ = user_type("Projet");
    lieu_ = user_type("Lieu");
    ASSERT_TRUE(conn().execute_batch(
        "UPDATE object_types SET position = 1 WHERE name = 'Projet';"
        "UPDATE object_types SET position = 2 WHERE name = 'Lieu';"
        "INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position) VALUES "
        "('statut', '" + projet_ + "', 'Statut', 'text', 'single', 0),"
        "('tags', '" + projet_ + "', 'Tags, divers', 'multi_select', 'single', 1),"
        "('ville', '" + lieu_ + "', 'Ville', 'text', 'single', 0);"));
    // This name holds a comma and quotes, so its cell must be quoted and its inner quotes doubled.
    // It also sorts after "a", which shows that a Type export follows names and not the order of
    // creation.
    a_ = object(projet_, "b, \"deux\"");
    b_ = object(projet_, "a");
    c_ = object(lieu_, "Paris");
    put(a_.id, "statut", R"("ouvert")");
    put(a_.id, "tags", R"(["x","y"])");
    // An empty list is a stored value, yet its CSV cell is empty, like that of a missing one.
    put(b_.id, "tags", "[]");
    // A number stored under a text definition: the JSON export must give 3 and not "3", so the
    // stored JSON decides the output, not the definition's kind.
    put(c_.id, "ville", "3");
    // Fixed times let the JSON test spell out the whole text. The fixture's own copies of the
    // objects were made before this statement.
    ASSERT_TRUE(conn().execute_batch("UPDATE objects SET created_at = 10, updated_at = 20"));
  }
  // The value is JSON text, so a string carries its own quotes. A failed assertion here leaves
  // this helper alone; the calling test goes on.
  void put(const std::string& o, std::string_view d, std::string_view v) {
    ASSERT_TRUE(db::execute(conn(), "INSERT INTO property_values VALUES (?1, ?2, ?3)", {o, d, v}));
  }
  // Dereferences the result, then the optional inside it, so the object must exist and be
  // readable.
  Object reread(const Object& o) { return **find_object(conn(), o.id); }
  std::string projet_, lieu_;
  Object a_, b_, c_;
};

TEST_F(Exports, TypeCsvAndJson) {
  auto csv = type_objects_to_csv(conn(), projet_);
  ASSERT_TRUE(csv) << csv.error().display();
  EXPECT_EQ(*csv,
            "Nom,Statut,\"Tags, divers\"\r\n"
            "a,,\r\n"
            "\"b, \"\"deux\"\"\",ouvert,x; y\r\n");
  // A Type with neither definitions nor objects still yields a header line, with its line ending.
  auto empty = user_type("Vide");
  EXPECT_EQ(*type_objects_to_csv(conn(), empty), "Nom\r\n");

  // The view gets a fixed id so that the expected JSON below can contain it.
  ObjectTypeView view{"v1", lieu_, "Toutes", "table", "{}", 0};
  ASSERT_TRUE(upsert_object_type_view_row(conn(), view));
  auto json = type_objects_to_json(conn(), lieu_);
  ASSERT_TRUE(json) << json.error().display();
  // The view's config stays a JSON string holding "{}", not a nested object, while the property
  // value is keyed by its definition's name.
  EXPECT_EQ(*json, "{\n"
                   "  \"objects\": [\n"
                   "    {\n"
                   "      \"created_at\": 10,\n"
                   "      \"id\": \"" + c_.id + "\",\n"
                   "      \"name\": \"Paris\",\n"
                   "      \"properties\": {\n"
                   "        \"Ville\": 3\n"
                   "      },\n"
                   "      \"updated_at\": 20\n"
                   "    }\n"
                   "  ],\n"
                   "  \"schema\": [\n"
                   "    {\n"
                   "      \"allowed_object_type_ids\": null,\n"
                   "      \"container_kind\": \"single\",\n"
                   "      \"default_value\": null,\n"
                   "      \"id\": \"ville\",\n"
                   "      \"is_required\": false,\n"
                   "      \"is_shown_in_header\": true,\n"
                   "      \"name\": \"Ville\",\n"
                   "      \"object_type_id\": \"" + lieu_ + "\",\n"
                   "      \"owner_object_id\": null,\n"
                   "      \"position\": 0,\n"
                   "      \"select_options\": null,\n"
                   "      \"value_kind\": \"text\"\n"
                   "    }\n"
                   "  ],\n"
                   "  \"views\": [\n"
                   "    {\n"
                   "      \"config\": \"{}\",\n"
                   "      \"id\": \"v1\",\n"
                   "      \"name\": \"Toutes\",\n"
                   "      \"object_type_id\": \"" + lieu_ + "\",\n"
                   "      \"position\": 0,\n"
                   "      \"view_kind\": \"table\"\n"
                   "    }\n"
                   "  ]\n"
                   "}");
}

// Objects of one Type give bare headers. As soon as two Types are present, a Type field follows
// the name and each property header gets its Type's name in front.
TEST_F(Exports, ViewCsvOverOneAndTwoTypes) {
  struct Case {
    std::vector<Object> objects;
    std::string expected;
  };
  // Rows keep the order of the given objects while columns follow the Types' positions. Paris
  // therefore comes first, but has two empty Projet cells before its own: "Paris,Lieu,,,3".
  const Case cases[] = {
      {{reread(b_)}, "Nom,Statut,\"Tags, divers\"\r\na,,\r\n"},
      {{reread(c_), reread(a_)},
       "Nom,Type,Projet · Statut,\"Projet · Tags, divers\",Lieu · Ville\r\n"
       "Paris,Lieu,,,3\r\n"
       "\"b, \"\"deux\"\"\",Projet,ouvert,x; y,\r\n"},
      {{}, "Nom\r\n"},
  };
  for (const auto& c : cases) {
    auto csv = view_objects_to_csv(conn(), c.objects);
    ASSERT_TRUE(csv) << csv.error().display();
    EXPECT_EQ(*csv, c.expected);
  }
}

// Cells are found by definition, not by name: two definitions named alike
// each keep their value, and an object's own definition of that name fills
// no Type column. Relations name their targets, in their order: the names
// in a CSV cell, ids and names in JSON, where a name a first definition
// took leaves the next under its id.
TEST_F(Exports, CellsFollowTheirDefinitionAndRelationsNameTheirTargets) {
  // Three definitions are now called Statut: two belong to the Type, and the one with id local
  // belongs to a single object and has no Type.
  ASSERT_TRUE(conn().execute_batch(
      "INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position) VALUES "
      "('statut-2', '" + projet_ + "', 'Statut', 'text', 'single', 2),"
      "('suite', '" + projet_ + "', 'Suite', 'relation', 'list', 3);"
      "INSERT INTO property_definitions (id, owner_object_id, name, value_kind, container_kind, position) VALUES "
      "('local', '" + a_.id + "', 'Statut', 'text', 'single', 0);"));
  put(a_.id, "statut-2", R"("second")");
  put(a_.id, "local", R"("le mien")");
  // The targets are inserted against their order, Paris at 1 and "a" at 0, so a cell reading "a;
  // Paris" proves that the stored position was used.
  ASSERT_TRUE(db::execute(conn(), "INSERT INTO relation_values VALUES (?1, 'suite', ?2, 1), (?1, 'suite', ?3, 0)",
                          {a_.id, c_.id, b_.id}));
  EXPECT_EQ(*type_objects_to_csv(conn(), projet_),
            "Nom,Statut,\"Tags, divers\",Statut,Suite\r\n"
            "a,,,,\r\n"
            "\"b, \"\"deux\"\"\",ouvert,x; y,second,a; Paris\r\n");
  EXPECT_EQ(*view_objects_to_csv(conn(), {reread(c_), reread(a_)}),
            "Nom,Type,Projet · Statut,\"Projet · Tags, divers\",Projet · Statut,Projet · Suite,Lieu · Ville\r\n"
            "Paris,Lieu,,,,,3\r\n"
            "\"b, \"\"deux\"\"\",Projet,ouvert,x; y,second,a; Paris,\r\n");
  // Keys sort by byte, so capitals come before small letters: "Tags, divers" precedes "local".
  const std::string properties =
      R"({"Statut":"ouvert","Suite":[{"id":")" + b_.id + R"(","name":"a"},{"id":")" + c_.id +
      R"(","name":"Paris"}],"Tags, divers":["x","y"],"local":"le mien","statut-2":"second"})";
  // Both exports must give this object the same properties. The Type export also holds the second
  // Projet, so the object is searched by id.
  for (auto text : {type_objects_to_json(conn(), projet_), view_objects_to_json(conn(), {reread(a_)})}) {
    ASSERT_TRUE(text) << text.error().display();
    auto doc = json::parse(*text);
    ASSERT_TRUE(doc);
    // Points into doc, so it is valid within this turn of the loop and no longer.
    const json::Value* found = nullptr;
    for (const auto& o : doc->find("objects")->as_array())
      if (o.find("id")->as_string() == a_.id) found = o.find("properties");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(json::to_text(*found, {.sort_keys = true}), properties);
  }
}

// A cell a spreadsheet would evaluate keeps a leading quote, but a number
// value is no formula: a negative amount stays a number, in both exports.
TEST_F(Exports, NegativeNumbersStayNumbersWhileFormulaTextStaysText) {
  ASSERT_TRUE(conn().execute_batch(
      "INSERT INTO property_definitions (id, object_type_id, name, value_kind, container_kind, position) VALUES "
      "('montant', '" + projet_ + "', 'Montant', 'number', 'single', 2);"));
  struct Case {
    std::string stored;  // the value's JSON text under Montant
    std::string cell;    // its CSV cell
  };
  // The stored JSON type decides, not the look of the text: the number -3 stays -3, while the
  // string "-2" gets the quote. A list is joined first and judged as text, hence '-1; 2.
  const Case cases[] = {
      {"-12.5", "-12.5"},
      {"-3", "-3"},
      {"4", "4"},
      {"-0.5", "-0.5"},
      {R"("-2")", "'-2"},
      {R"("=1+1")", "'=1+1"},
      {R"("+33 6")", "'+33 6"},
      {R"(["-1","2"])", "'-1; 2"},
  };
  for (const auto& c : cases) {
    // put only inserts, so the previous case's value has to go first.
    ASSERT_TRUE(db::execute(conn(), "DELETE FROM property_values WHERE property_definition_id = 'montant'"));
    put(b_.id, "montant", c.stored);
    auto by_type = type_objects_to_csv(conn(), projet_);
    auto by_view = view_objects_to_csv(conn(), {reread(b_)});
    ASSERT_TRUE(by_type && by_view) << c.stored;
    // The name, then empty Statut and Tags cells, then the amount: for 4 the row is "a,,,4".
    const std::string row = "a,,," + c.cell + "\r\n";
    EXPECT_EQ(*by_type, "Nom,Statut,\"Tags, divers\",Montant\r\n" + row + "\"b, \"\"deux\"\"\",ouvert,x; y,\r\n")
        << c.stored;
    EXPECT_EQ(*by_view, "Nom,Statut,\"Tags, divers\",Montant\r\n" + row) << c.stored;
  }
}

// One value that is not valid JSON must not make the whole export fail.
TEST_F(Exports, ViewJsonKeysAndUnreadableValues) {
  ASSERT_TRUE(db::execute(conn(), "UPDATE property_values SET value = '{oops' WHERE object_id = ?1", {c_.id}));
  auto json = view_objects_to_json(conn(), {reread(c_)});
  ASSERT_TRUE(json) << json.error().display();
  const auto& t = *json;
  // Each search starts where the last key was found, so a key out of order is reported as missing.
  // Unlike the Type export, the view export writes its keys in camel case.
  const auto order = {"\"createdAt\"", "\"id\"", "\"name\"", "\"objectTypeId\"", "\"properties\"", "\"updatedAt\"",
                      "\"schema\""};
  std::size_t at = 0;
  for (const char* key : order) {
    auto found = t.find(key, at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  // In CSV the same unreadable value leaves an empty cell and the row remains.
  EXPECT_EQ(*type_objects_to_csv(conn(), lieu_), "Nom,Ville\r\nParis,\r\n");
}

}  // namespace
}  // namespace ombrel
