// The push helpers on a fixture object with a Type, local definitions,
// values, relations, tags, references and a tree entry: which operations
// each reports, in which order, with which records.
#include "app/commands/sync_push.hpp"

#include <gtest/gtest.h>

#include "app/commands/frame.hpp"
#include "core/model/property_values.hpp"
#include "core/model/tags.hpp"
#include "core/model/tree.hpp"
#include "core/schema/metadata_revision.hpp"
#include "core/testing/object_model.hpp"

namespace ombrel::app {
namespace {

// Rows are written through `conn()` and read by the helpers through a second connection,
// `open_->conn`, on the same workspace. A recording function stands in for the metadata enqueue,
// so each test compares `reported_` with the operations it expects.
class PushHelpers : public ombrel::testing::ObjectModel {
 protected:
  void SetUp() override {
    ObjectModel::SetUp();
    type_ = user_type("Livre");
    // Made in the order b, a, rel with positions 1, 0, 2, so that creation order cannot pass for
    // position order.
    definition("d-type-b", type_, "text", 1);
    definition("d-type-a", type_, "text", 0);
    definition("d-rel", type_, "relation", 2);
    subject_ = object(type_, "Dune").id;
    target_a_ = object(type_, "A").id;
    target_b_ = object(type_, "B").id;
    bare_ = object(type_, "Sans rien").id;
    // Needs `subject_`, which `local` stores as the owner. Again the second position is written
    // first.
    local("l-second", 1);
    local("l-first", 0);
    // One value under a Type's definition and one under a local definition, since a push must
    // carry both kinds. The text keeps its inner quotes when read back.
    ASSERT_TRUE(set_property_value_row(conn(), subject_, "d-type-a", "\"Herbert\"", nullptr));
    ASSERT_TRUE(set_property_value_row(conn(), subject_, "l-first", "42", nullptr));
    // Relations and references by hand: their order is what is under test.
    for (auto [target, position] : {std::pair{target_b_, 0}, std::pair{target_a_, 1}}) {
      ASSERT_TRUE(db::run(conn(),
                          "INSERT INTO relation_values (object_id, property_definition_id, target_object_id, position) "
                          "VALUES (?1, 'd-rel', ?2, ?3)",
                          {subject_, target, position}));
      ASSERT_TRUE(db::run(conn(), "INSERT INTO object_references (source_object_id, target_object_id) VALUES (?1, ?2)",
                          {subject_, target}));
    }
    // Inserted in the reverse of the order the tag test expects.
    for (auto name : {"beta", "Alpha"}) {
      auto tag = insert_tag(conn(), name, std::nullopt);
      ASSERT_TRUE(tag);
      tag_ids_[name] = tag->id;
      ASSERT_TRUE(attach_tag_to_object(conn(), subject_, tag->id, nullptr));
    }
    // Only `subject_` gets a tree entry; `bare_` stays without one for the edge cases.
    ASSERT_TRUE(place_tree_entry(conn(), subject_, kObjectEntryKind, std::nullopt, std::nullopt));

    auto second = open_workspace_db(dir_ / "w.db");
    ASSERT_TRUE(second);
    open_.emplace(OpenWorkspace{"w-1", std::move(*second), true});
    // Copies each operation and answers success, so nothing reported here reaches the enqueue
    // function that was set before. That one is kept for `TearDown`.
    previous_ = set_metadata_enqueue([this](db::Connection&, const MetadataOp& op) -> Status {
      reported_.push_back(op);
      return {};
    });
  }
  // The recording function captures `this`, so it must be replaced before the fixture is
  // destroyed.
  void TearDown() override { set_metadata_enqueue(std::move(previous_)); }

  // Sets an owner object and no Type, which is what makes the definition local. The name repeats
  // the id, as no test looks at it.
  void local(std::string id, std::int64_t position) {
    PropertyDefinition d;
    d.id = std::move(id);
    d.owner_object_id = subject_;
    d.name = d.id;
    d.value_kind = "text";
    d.container_kind = "single";
    d.position = position;
    ASSERT_TRUE(upsert_property_definition_row(conn(), d));
  }

  // "kind:entity" of each reported operation, in order.
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& op : reported_) out.push_back(std::string(op.kind_name()) + ":" + std::string(op.queue_meta().entity_id));
    return out;
  }
  template <class Op>
  const Op& nth(std::size_t i) const {
    // Throws when there are too few operations or when the one at `i` is of another kind, so a
    // wrong sequence fails the test instead of reading a wrong record.
    return std::get<Op>(reported_.at(i).data);
  }

  std::string type_, subject_, target_a_, target_b_, bare_;
  std::map<std::string, std::string> tag_ids_;
  std::optional<OpenWorkspace> open_;
  std::vector<MetadataOp> reported_;
  MetadataEnqueue previous_;
};

TEST_F(PushHelpers, AnObjectTravelsWithItsLocalDefinitionsAndAllItsValues) {
  ASSERT_TRUE(push_object_with_values(*open_, subject_));
  // The Type's three definitions are absent, even though one of the values is held under
  // `d-type-a`.
  EXPECT_EQ(kinds(), (std::vector<std::string>{"upsert_object:" + subject_, "upsert_property_definition:l-first",
                                               "upsert_property_definition:l-second",
                                               "set_property_values:" + subject_}));
  EXPECT_EQ(nth<MetadataOp::UpsertObject>(0).record->name, "Dune");
  const auto& values = nth<MetadataOp::SetPropertyValues>(3);
  ASSERT_EQ(values.values.size(), 2u);
  // Keyed by definition because the order of the values is not under test; that of the relations
  // is, below.
  std::map<std::string, std::string> by_definition;
  for (const auto& v : values.values) by_definition[v.property_definition_id] = v.value;
  EXPECT_EQ(by_definition, (std::map<std::string, std::string>{{"d-type-a", "\"Herbert\""}, {"l-first", "42"}}));
  ASSERT_EQ(values.relations.size(), 2u);
  EXPECT_EQ(values.relations[0].target_object_id, target_b_);
  EXPECT_EQ(values.relations[1].target_object_id, target_a_);
}

TEST_F(PushHelpers, AnObjectWithoutValuesSendsTwoEmptyLists) {
  ASSERT_TRUE(push_object_with_values(*open_, bare_));
  // With no local definitions, the values follow the object directly.
  EXPECT_EQ(kinds(), (std::vector<std::string>{"upsert_object:" + bare_, "set_property_values:" + bare_}));
  EXPECT_TRUE(nth<MetadataOp::SetPropertyValues>(1).values.empty());
  EXPECT_TRUE(nth<MetadataOp::SetPropertyValues>(1).relations.empty());
}

TEST_F(PushHelpers, AMissingObjectReportsNothing) {
  ASSERT_TRUE(push_object_with_values(*open_, "absent"));
  ASSERT_TRUE(push_object_references(*open_, "absent"));
  EXPECT_TRUE(reported_.empty());
}

TEST_F(PushHelpers, ThePlacementTravelsAfterItsObject) {
  ASSERT_TRUE(push_tree_placement(*open_, subject_));
  const auto all = kinds();
  // One object, two local definitions, one set of values and one placement make five, so the
  // placement sits at index 4.
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all.front(), "upsert_object:" + subject_);
  EXPECT_EQ(all.back(), "set_tree_placement:" + subject_);
  EXPECT_EQ(nth<MetadataOp::SetTreePlacement>(4).record->entry_kind, kObjectEntryKind);
}

TEST_F(PushHelpers, APlacementEdgeCases) {
  // No entry: nothing, not even the object.
  ASSERT_TRUE(push_tree_placement(*open_, bare_));
  EXPECT_TRUE(reported_.empty());
  // An entry whose object is gone: the placement alone.
  ASSERT_TRUE(db::run(conn(), "PRAGMA foreign_keys = OFF"));
  ASSERT_TRUE(db::run(conn(), "INSERT INTO tree_entries (id, entry_kind, parent_entry_id, position) "
                              "VALUES ('orphan', 'object', NULL, 9)"));
  // The object push finds no row and succeeds with nothing queued, so the placement still follows.
  ASSERT_TRUE(push_tree_placement(*open_, "orphan"));
  EXPECT_EQ(kinds(), (std::vector<std::string>{"set_tree_placement:orphan"}));
}

TEST_F(PushHelpers, TagsGoByLowerCaseNameAndAnEmptySetStillTravels) {
  ASSERT_TRUE(push_object_tags(*open_, subject_));
  ASSERT_TRUE(push_object_tags(*open_, bare_));
  // Tags are listed without looking for the object, so even an unknown id reports an empty set,
  // where `push_object_references` would stay silent.
  ASSERT_TRUE(push_object_tags(*open_, "absent"));
  ASSERT_EQ(reported_.size(), 3u);
  EXPECT_EQ(nth<MetadataOp::SetObjectTags>(0).tag_ids, (std::vector<std::string>{tag_ids_["Alpha"], tag_ids_["beta"]}));
  EXPECT_TRUE(nth<MetadataOp::SetObjectTags>(1).tag_ids.empty());
  EXPECT_EQ(nth<MetadataOp::SetObjectTags>(2).object_id, "absent");
}

TEST_F(PushHelpers, ReferencesGoByTargetId) {
  ASSERT_TRUE(push_object_references(*open_, subject_));
  ASSERT_TRUE(push_object_references(*open_, bare_));
  auto targets = std::vector<std::string>{target_a_, target_b_};
  // The ids are not fixed by the test, so the expected order is computed and not written out.
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(nth<MetadataOp::SetObjectReferences>(0).target_object_ids, targets);
  EXPECT_TRUE(nth<MetadataOp::SetObjectReferences>(1).target_object_ids.empty());
}

TEST_F(PushHelpers, ATypesDefinitionsGoByPosition) {
  ASSERT_TRUE(push_type_property_definitions(*open_, type_));
  EXPECT_EQ(kinds(), (std::vector<std::string>{"upsert_property_definition:d-type-a",
                                               "upsert_property_definition:d-type-b",
                                               "upsert_property_definition:d-rel"}));
  // Without this, the three definitions above would still be counted in the next check.
  reported_.clear();
  ASSERT_TRUE(push_type_property_definitions(*open_, "no-such-type"));
  EXPECT_TRUE(reported_.empty());
}

// The definition as stored, never its Type's others (this copy may hold one
// another member deleted since), then its owner; one removed goes not.
TEST_F(PushHelpers, ADefinitionsScopeIsItselfAsStoredThenItsOwner) {
  // Carries ids alone. The stored `d-type-b` has no owner, so the report about `bare_` can only
  // come from this argument.
  PropertyDefinition both;
  both.id = "d-type-b";
  both.object_type_id = type_;
  both.owner_object_id = bare_;
  ASSERT_TRUE(push_definition_scope(*open_, both));
  EXPECT_EQ(kinds(), (std::vector<std::string>{"upsert_property_definition:d-type-b", "upsert_object:" + bare_,
                                               "set_property_values:" + bare_}));
  reported_.clear();
  // No row has this id, so the Type's half reports nothing while the owner's half still runs.
  both.id = "d-removed";
  ASSERT_TRUE(push_definition_scope(*open_, both));
  EXPECT_EQ(kinds(), (std::vector<std::string>{"upsert_object:" + bare_, "set_property_values:" + bare_}));
  reported_.clear();
  // Neither a Type nor an owner is set, so both halves are skipped and the call succeeds.
  ASSERT_TRUE(push_definition_scope(*open_, PropertyDefinition{}));
  EXPECT_TRUE(reported_.empty());
}

TEST_F(PushHelpers, AFailedReadIsReturnedAndWhatWentBeforeStays) {
  // Relations are the last thing `push_object_with_values` reads, so the failure comes once the
  // object and both local definitions are queued, and no operation with the values alone goes out.
  ASSERT_TRUE(db::run(open_->conn, "DROP TABLE relation_values"));
  auto pushed = push_object_with_values(*open_, subject_);
  ASSERT_FALSE(pushed);
  EXPECT_EQ(kinds(), (std::vector<std::string>{"upsert_object:" + subject_, "upsert_property_definition:l-first",
                                               "upsert_property_definition:l-second"}));
}

TEST_F(PushHelpers, EveryReportedOperationBumpsTheRevisionOnce) {
  const auto before = read_metadata_revision(open_->conn);
  ASSERT_TRUE(before);
  ASSERT_TRUE(push_tree_placement(*open_, subject_));
  // The placement push reports five operations, so a revision of n must become n + 5. The
  // recording function writes nothing to the database, so the increase does not come from it.
  EXPECT_EQ(read_metadata_revision(open_->conn), *before + static_cast<std::int64_t>(reported_.size()));
}

}  // namespace
}  // namespace ombrel::app
