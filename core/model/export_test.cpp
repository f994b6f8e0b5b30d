#include "core/model/export.hpp"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

using Fields = std::vector<std::string>;

TEST(Export, CsvHeaderAndRows) {
  const std::vector<ExportColumn> columns = {
      {.type_id = "t1", .property_name = "Statut", .header = "Projet · Statut"},
      {.type_id = "t2", .property_name = "Statut", .header = "Lieu, ville"},
      {.type_id = "t1", .property_name = "Vide", .header = "Vide"},
      {.type_id = "t1", .property_name = "Tags", .header = "Tags"},
  };
  EXPECT_EQ(csv_header_fields("Nom", "Type", columns),
            (Fields{"Nom", "Type", "Projet · Statut", "\"Lieu, ville\"", "Vide", "Tags"}));
  EXPECT_EQ(csv_header_fields("Nom", std::nullopt, {}), Fields{"Nom"});
  EXPECT_EQ(csv_header_fields(std::nullopt, std::nullopt, {}), Fields{});

  Object object{.id = "o1", .object_type_id = "t1", .name = "n"};
  ValuesByName values;
  values.emplace("Statut", json::Value("en cours, presque"));
  values.emplace("Vide", json::Value(""));
  values.emplace("Tags", json::Value(json::Value::Array{json::Value("a"), json::Value("b")}));
  // The t2 column stays empty although the object has a "Statut" value.
  EXPECT_EQ(csv_row_fields("\"n,1\"", "Projet", columns, object, values),
            (Fields{"\"n,1\"", "Projet", "\"en cours, presque\"", "", "", "a; b"}));
  EXPECT_EQ(csv_row_fields("n", std::nullopt, columns, object, {}), (Fields{"n", "", "", "", ""}));
  EXPECT_EQ(csv_row_fields("n", std::nullopt, {}, object, values), Fields{"n"});
  // A Type id that is a prefix of the column's does not match.
  Object other{.id = "o2", .object_type_id = "t", .name = "m"};
  EXPECT_EQ(csv_row_fields(std::nullopt, std::nullopt, columns, other, values), (Fields{"", "", "", ""}));
}

}  // namespace
}  // namespace ombrel
