/*
 * Checks filling an object from a template and saving an object as a template, over a real
 * database with a small content store made of two lambdas. The fixture builds one Type with a text
 * and a relation definition, plus two objects of that Type. Each test gives one side its data,
 * runs the operation, then compares the returned counters and the rows of the other side. Local
 * definitions get the closest attention, since their copies have new ids that values and relations
 * must follow.
 */
#include "core/model/templates.hpp"

#include <gtest/gtest.h>

#include "core/db/rows.hpp"
#include "core/model/objects.hpp"
#include "core/model/property_values.hpp"
#include "core/model/tags.hpp"
#include "core/query/properties.hpp"
#include "core/testing/object_model.hpp"

namespace ombrel {
namespace {

// Both objects start as plain objects of the same Type. tmpl_ is not flagged as a template, which
// instantiate_template does not look at; it compares Types only.
class Templates : public testing::ObjectModel {
 protected:
  // A stand-in content store over the same table: the merged state is the
  // first row's bytes.
  TemplateContent content_{
      [](db::Connection& c, std::string_view id) -> Result<std::optional<db::Bytes>> {
        auto rows = db::read_all_rows(c, "SELECT update_bytes FROM object_content_updates WHERE object_id = ?1 "
                                         "ORDER BY id LIMIT 1",
                                      {id}, [](const db::Row& row) { return row.bytes(0); });
        if (!rows) return fail(rows.error());
        // No row means no content, which is reported as an empty optional rather than an error.
        if (rows->empty()) return std::optional<db::Bytes>{};
        return std::optional<db::Bytes>{rows->front()};
      },
      [](db::Connection& c, std::string_view id, const db::Bytes& update) -> Status {
        // Each call adds a row, so counting the rows of an object tells how many updates were
        // appended.
        return db::run(c, "INSERT INTO object_content_updates (object_id, update_bytes, created_at) "
                              "VALUES (?1, ?2, 0)",
                           {id, update});
      }};
  void SetUp() override {
    // The base set-up runs first because the definitions and objects below are created through it.
    ObjectModel::SetUp();
    type_ = user_type("Projet");
    // "statut" and "lien" are the definition ids that the tests pass to the value and relation
    // calls.
    definition("statut", type_, "text", 0);
    definition("lien", type_, "relation", 1);
    tmpl_ = object(type_, "Modèle");
    target_ = object(type_, "Cible");
  }
  // Makes a definition owned by one object. Its Type id stays unset, which is what sets it apart
  // from the Type's definitions in the code under test.
  PropertyDefinition local(std::string id, const std::string& owner, std::string name, std::string kind) {
    PropertyDefinition d;
    d.id = std::move(id);
    d.owner_object_id = owner;
    d.name = std::move(name);
    d.value_kind = std::move(kind);
    d.container_kind = "single";
    EXPECT_TRUE(upsert_property_definition_row(conn(), d));
    return d;
  }
  std::string type_;
  Object tmpl_, target_;
};

TEST_F(Templates, FillsWithoutOverwritingAndTwiceGivesNothing) {
  // Values are stored as JSON text, so the quotes inside the raw string belong to the value.
  ASSERT_TRUE(set_property_value_row(conn(), tmpl_.id, "statut", R"("ouvert")", nullptr));
  local("tl", tmpl_.id, "Statut", "text");
  ASSERT_TRUE(set_property_value_row(conn(), tmpl_.id, "tl", R"("x")", nullptr));
  // The fields are, in order, the holding object, the definition, the target and the position.
  RelationValue r{tmpl_.id, "lien", target_.id, 0};
  ASSERT_TRUE(replace_relation_value_rows(conn(), tmpl_.id, std::span(&r, 1), nullptr));
  auto tag = insert_tag(conn(), "urgent", std::nullopt);
  ASSERT_TRUE(tag);
  ASSERT_TRUE(attach_tag_to_object(conn(), tmpl_.id, tag->id, nullptr));
  ASSERT_TRUE(content_.append(conn(), tmpl_.id, db::Bytes{1, 2, 3}));

  auto filled = object(type_, "Nouveau");
  local("own", filled.id, "statut", "text");  // names compare exactly: "Statut" is still copied
  auto first = instantiate_template(conn(), content_, tmpl_.id, filled.id, &stamp_);
  ASSERT_TRUE(first) << first.error().display();
  // The two properties are the Type value under "statut" and the local "Statut" definition. The
  // relation under "lien", the tag and the content account for the rest.
  EXPECT_EQ(*first, (ApplyTemplateResult{2, 1, 1, true}));
  auto second = instantiate_template(conn(), content_, tmpl_.id, filled.id, &stamp_);
  ASSERT_TRUE(second) << second.error().display();
  // What the first run added now counts as the object's own: the value, the copied name, the
  // relation group, the tag and the content are each found and skipped.
  EXPECT_EQ(*second, (ApplyTemplateResult{0, 0, 0, false}));
  // One row shows that the second run appended no further update.
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_content_updates WHERE object_id = ?1", {filled.id}), 1);
}

// Opening an object stores the empty client's reply (two zero bytes): the
// text still goes in; a document someone wrote in is left as it is.
TEST_F(Templates, TheTextGoesOnlyIntoADocumentNobodyWroteIn) {
  ASSERT_TRUE(content_.append(conn(), tmpl_.id, db::Bytes{1, 2, 3}));
  struct Case {
    const char* name;
    std::optional<db::Bytes> stored;
    bool applied;
  };
  const Case cases[] = {
      {"never opened", std::nullopt, true},
      {"opened, nothing typed", db::Bytes{0, 0}, true},
      {"written in", db::Bytes{1, 1, 5, 0, 0}, false},
  };
  for (const auto& c : cases) {
    auto filled = object(type_, c.name);
    if (c.stored) {
      ASSERT_TRUE(content_.append(conn(), filled.id, *c.stored));
    }
    auto r = instantiate_template(conn(), content_, tmpl_.id, filled.id, &stamp_);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->content_applied, c.applied) << c.name;
    // One row for what was stored beforehand plus one for the template's update: 0 + 1 for the
    // document never opened, 1 + 1 for the one only opened, 1 + 0 for the one written in.
    const std::int64_t rows = (c.stored ? 1 : 0) + (c.applied ? 1 : 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM object_content_updates WHERE object_id = ?1", {filled.id}), rows) << c.name;
  }
}

TEST_F(Templates, Refusals) {
  auto other_type = user_type("Autre");
  auto other = object(other_type, "Ailleurs");
  auto board = object("whiteboard", "Tableau");
  struct Case {
    std::string template_id, object_id, expected;
  };
  // The cases follow the order of the checks. The whiteboard also differs in Type from the
  // template, so its message shows that the kind of object is tested before the Types are
  // compared.
  const Case cases[] = {
      {"absent", target_.id, "Modèle introuvable : « absent »."},
      {tmpl_.id, "absent", "Objet introuvable : « absent »."},
      {tmpl_.id, board.id, "Un whiteboard ou une tâche ne peut pas avoir de modèle."},
      {tmpl_.id, other.id,
       "Ce modèle ne s'applique pas au Type de cet objet : « Ailleurs »."},
  };
  for (const auto& c : cases) {
    auto r = instantiate_template(conn(), content_, c.template_id, c.object_id, &stamp_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.expected);
  }
}

// Relations the template holds under its own local definitions follow the
// object's copy of that definition: deleting the template must not take them
// from the filled object.
TEST_F(Templates, RelationsUnderTemplateLocalDefinitionsFollowTheCopy) {
  local("tlink", tmpl_.id, "Voir aussi", "relation");
  // A position other than 0 shows that it is copied and not numbered again.
  RelationValue r{tmpl_.id, "tlink", target_.id, 4};
  ASSERT_TRUE(replace_relation_value_rows(conn(), tmpl_.id, std::span(&r, 1), nullptr));

  auto filled = object(type_, "Nouveau");
  auto applied = instantiate_template(conn(), content_, tmpl_.id, filled.id, &stamp_);
  ASSERT_TRUE(applied) << applied.error().display();
  EXPECT_EQ(applied->relations_added, 1);
  auto copy = list_local_property_definitions(conn(), filled.id);
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->size(), 1u);
  auto relations = list_relation_values_of_object(conn(), filled.id);
  ASSERT_TRUE(relations);
  ASSERT_EQ(relations->size(), 1u);
  // The relation names the copy's id, not "tlink", which is what lets it outlive the template.
  EXPECT_EQ((*relations)[0].property_definition_id, (*copy)[0].id);
  EXPECT_EQ((*relations)[0].position, 4);

  ASSERT_TRUE(delete_object_row(conn(), tmpl_.id));
  // The target object still exists, so the relation can only have been lost through the template's
  // definition.
  EXPECT_EQ(count("SELECT COUNT(*) FROM relation_values WHERE object_id = ?1", {filled.id}), 1);

  // Without a copy (the object already has a local definition of that name)
  // the relations are left out.
  auto tmpl2 = object(type_, "Modèle 2");
  // The name is the one that the first fill copied into the object, so this definition finds it
  // taken and gets no copy.
  local("tlink2", tmpl2.id, "Voir aussi", "relation");
  RelationValue r2{tmpl2.id, "tlink2", target_.id, 0};
  ASSERT_TRUE(replace_relation_value_rows(conn(), tmpl2.id, std::span(&r2, 1), nullptr));
  auto again = instantiate_template(conn(), content_, tmpl2.id, filled.id, &stamp_);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(again->relations_added, 0);
  // Looks for the template's own definition id, to show that the relation was left out and not
  // attached to the wrong definition.
  EXPECT_EQ(count("SELECT COUNT(*) FROM relation_values WHERE property_definition_id = 'tlink2' AND object_id = ?1",
                  {filled.id}),
            0);
}

TEST_F(Templates, SaveAsTemplateCopiesTypeDataLocalsTagsAndContent) {
  // The spaces around the JSON string are deliberate: the check below expects the same text back,
  // not a reformatted value.
  ASSERT_TRUE(set_property_value_row(conn(), target_.id, "statut", R"( "ouvert" )", nullptr));
  local("loc", target_.id, "Note", "relation");
  RelationValue type_rel{target_.id, "lien", tmpl_.id, 0};
  ASSERT_TRUE(replace_relation_value_rows(conn(), target_.id, std::span(&type_rel, 1), nullptr));
  // Inserted directly so that the "lien" relation just written stays beside it; a second
  // replacement would have to list both.
  ASSERT_TRUE(db::execute(conn(), "INSERT INTO relation_values VALUES (?1, 'loc', ?2, 0)", {target_.id, tmpl_.id}));
  ASSERT_TRUE(content_.append(conn(), target_.id, db::Bytes{9}));
  auto saved = save_object_as_template_copy(conn(), content_, target_.id, " Gabarit ", &stamp_);
  ASSERT_TRUE(saved) << saved.error().display();
  // The surrounding spaces remain, as the given name is not trimmed.
  EXPECT_EQ(saved->name, " Gabarit ");
  EXPECT_TRUE(saved->is_template);
  EXPECT_EQ(saved->template_target_type_id, type_);
  // The Type's definition is shared, so the copied value is found under the unchanged id "statut".
  EXPECT_EQ(*read_property_value(conn(), saved->id, "statut"), R"( "ouvert" )");
  // The Type's relation and the one under the local definition's copy.
  EXPECT_EQ(count("SELECT COUNT(*) FROM relation_values WHERE object_id = ?1", {saved->id}), 2);
  // The local "Note" definition was duplicated for the new template, and the Type's definitions
  // were not.
  EXPECT_EQ(count("SELECT COUNT(*) FROM property_definitions WHERE owner_object_id = ?1", {saved->id}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM object_content_updates WHERE object_id = ?1", {saved->id}), 1);
  auto refused = save_object_as_template_copy(conn(), content_, "absent", "x", &stamp_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Objet source introuvable : « absent ».");
}

// The relations under the object's local definitions go into the template
// with their targets and order, and from it into the objects made with it.
TEST_F(Templates, SaveAsTemplateKeepsTheRelationsOfLocalDefinitions) {
  local("loc", target_.id, "Voir aussi", "relation");
  auto second = object("page", "Deuxième");
  // Two targets at positions 0 and 1 make a lost or reordered relation visible.
  const std::vector<RelationValue> relations = {{target_.id, "loc", second.id, 0}, {target_.id, "loc", tmpl_.id, 1}};
  ASSERT_TRUE(replace_relation_value_rows(conn(), target_.id, relations, nullptr));
  auto saved = save_object_as_template_copy(conn(), content_, target_.id, "Gabarit", &stamp_);
  ASSERT_TRUE(saved) << saved.error().display();
  // The new object has the source's Type, which the saved template also has, so the Type check
  // lets it through.
  auto made = object(type_, "Fait du gabarit");
  ASSERT_TRUE(instantiate_template(conn(), content_, saved->id, made.id, &stamp_));
  // The same checks run on the saved template and on the object filled from it, so the relations
  // are followed through two copies in a row.
  for (const auto& [which, id] : {std::pair{"template", saved->id}, std::pair{"instance", made.id}}) {
    SCOPED_TRACE(which);
    auto locals = list_local_property_definitions(conn(), id);
    ASSERT_TRUE(locals);
    ASSERT_EQ(locals->size(), 1u);
    auto held = list_relation_values_of_object(conn(), id);
    ASSERT_TRUE(held);
    std::vector<std::pair<std::string, std::int64_t>> targets;
    for (const auto& r : *held) {
      // Each holder has its own copy of the definition, and its relations must point to that copy
      // rather than to "loc" or the other holder's.
      EXPECT_EQ(r.property_definition_id, (*locals)[0].id);
      targets.emplace_back(r.target_object_id, r.position);
    }
    EXPECT_EQ(targets, (std::vector<std::pair<std::string, std::int64_t>>{{second.id, 0}, {tmpl_.id, 1}}));
  }
}

}  // namespace
}  // namespace ombrel
