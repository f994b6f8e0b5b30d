#include "core/sync/late_edits.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/db/rows.hpp"
#include "core/model/objects.hpp"
#include "core/testing/migrated_workspace.hpp"

namespace ombrel {
namespace {

using M = MetadataOp;

// A journal line of `object`, an edit's unless `kind` says otherwise.
ObjectEvent line(std::string id, std::string object, std::string kind = "property", bool baseline = false) {
  ObjectEvent e;
  e.id = std::move(id);
  e.object_id = std::move(object);
  e.event_kind = std::move(kind);
  e.changed_at_ms = 10;
  e.is_baseline = baseline;
  return e;
}
M lines(std::vector<ObjectEvent> events) { return M{M::AppendObjectEvents{std::move(events)}}; }
M trash_deleted(std::string id) { return M{M::DeleteTrashEntry{std::move(id)}}; }

// The server's file as a batch sent again finds it: an object alive, one in
// the trash, one in two trash rows (two members trashed it at once), one
// deleted for good, one deleted for good then made again, one in the trash
// and deleted for good, one never known; a line of the trashed one already
// held. Each object's standing is read once per batch, its lines named
// together, in the order the batch met them.
class LinesSetAsideBefore : public testing::MigratedWorkspace {
 protected:
  void SetUp() override {
    MigratedWorkspace::SetUp();
    for (const char* id : {"vivant", "revenu"})
      ASSERT_TRUE(insert_object_row(conn(), id, NewObject{"page", id, std::nullopt, std::nullopt}));
    ASSERT_TRUE(conn().execute_batch(
                        "INSERT INTO trash (id, original_entry_id, snapshot, deleted_at) VALUES "
                        "('t-corbeille', 'corbeille', '{}', 1), ('t-a', 'deux', '{}', 1), ('t-b', 'deux', '{}', 1), "
                        "('t-purge-corbeille', 'purge-corbeille', '{}', 1);\n"
                        "INSERT INTO purged_objects (object_id, purged_at) VALUES ('purge', 1), ('revenu', 1), "
                        "('purge-corbeille', 1);\n"
                        "INSERT INTO object_events (id, object_id, event_kind, changed_at_ms) "
                        "VALUES ('deja', 'corbeille', 'property', 5);"));
  }
  // "object:reason[line,line] …" of what the batch names set aside.
  std::string named(const std::vector<M>& ops, BatchApplied applied) {
    auto set_aside = lines_set_aside_before(conn(), ops, applied);
    EXPECT_TRUE(set_aside) << set_aside.error().display();
    if (!set_aside) return "erreur";
    std::string out;
    for (const auto& edit : *set_aside) {
      out += (out.empty() ? "" : " ") + edit.object_id + ":" + edit.reason + "[";
      if (!edit.events) out += "aucune";
      for (std::size_t i = 0; edit.events && i < edit.events->size(); ++i)
        out += (i ? "," : "") + (*edit.events)[i];
      out += "]";
    }
    return out;
  }
};

TEST_F(LinesSetAsideBefore, NameTheLinesOfEachObjectInTheTrashOrPurgedThatTheFileLacks) {
  using enum BatchApplied;
  struct Case {
    const char* label;
    std::vector<M> ops;
    BatchApplied applied;
    const char* named;
  };
  const Case cases[] = {
      {"lot sans journal", {trash_deleted("t-corbeille")}, Whole, ""},
      {"journal vide", {lines({})}, Start, ""},
      {"ligne d'un objet vivant", {lines({line("l1", "vivant")})}, Whole, ""},
      {"ligne d'un objet jamais connu", {lines({line("l1", "inconnu")})}, Whole, ""},
      {"ligne d'un objet purgé puis refait", {lines({line("l1", "revenu")})}, Whole, ""},
      {"ligne d'un objet dans la corbeille", {lines({line("l1", "corbeille")})}, Whole, "corbeille:trash[l1]"},
      {"ligne d'un objet purgé", {lines({line("l1", "purge")})}, Whole, "purge:purged[l1]"},
      {"ligne d'un objet dans la corbeille et purgé", {lines({line("l1", "purge-corbeille")})}, Whole,
       "purge-corbeille:purged[l1]"},
      {"ligne déjà tenue", {lines({line("deja", "corbeille")})}, Whole, ""},
      {"ligne déjà tenue à côté d'une autre", {lines({line("deja", "corbeille"), line("l1", "corbeille")})}, Whole,
       "corbeille:trash[l1]"},
      {"lignes qui ne sont d'aucune modification",
       {lines({line("l1", "corbeille", "rekey"), line("l2", "corbeille", "restoration"),
               line("l3", "corbeille", "property", true), line("l4", "purge", "name", true)})},
       Whole, ""},
      {"chaque sorte de modification",
       {lines({line("l1", "corbeille", "name"), line("l2", "corbeille", "property"),
               line("l3", "corbeille", "relation"), line("l4", "corbeille", "tag"),
               line("l5", "corbeille", "type_change")})},
       Whole, "corbeille:trash[l1,l2,l3,l4,l5]"},
      {"deux objets, leurs lignes mêlées dans deux journaux",
       {lines({line("l1", "corbeille"), line("l2", "vivant"), line("l3", "purge")}),
        lines({line("l4", "corbeille"), line("l5", "purge"), line("l6", "inconnu")})},
       Whole, "corbeille:trash[l1,l4] purge:purged[l3,l5]"},
      // Of a batch whose start alone was applied, its rest may restore an
      // object whose entry it deletes, wherever the deletion sits.
      {"début appliqué, l'entrée supprimée après les lignes",
       {lines({line("l1", "corbeille"), line("l2", "purge")}), trash_deleted("t-corbeille")}, Start,
       "purge:purged[l2]"},
      {"début appliqué, l'entrée supprimée avant les lignes",
       {trash_deleted("t-corbeille"), lines({line("l1", "corbeille")})}, Start, ""},
      {"début appliqué, une des deux entrées supprimée",
       {lines({line("l1", "deux")}), trash_deleted("t-b")}, Start, ""},
      {"début appliqué, l'entrée d'un objet purgé aussi supprimée",
       {lines({line("l1", "purge-corbeille")}), trash_deleted("t-purge-corbeille")}, Start, ""},
      {"début appliqué, l'entrée d'un autre objet supprimée",
       {lines({line("l1", "corbeille"), line("l2", "deux")}), trash_deleted("t-a"), trash_deleted("t-ailleurs")},
       Start, "corbeille:trash[l1]"},
      {"début appliqué, aucune entrée supprimée", {lines({line("l1", "corbeille")})}, Start, "corbeille:trash[l1]"},
      // Applied whole, the deletion of the entry took nothing back: the
      // object is still in the trash, and its lines were set aside.
      {"appliqué entier, l'entrée supprimée", {lines({line("l1", "corbeille")}), trash_deleted("t-corbeille")},
       Whole, "corbeille:trash[l1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(named(c.ops, c.applied), c.named);
  }
  // Several batches on the same file in turn: each names its own lines, the
  // file unchanged by any.
  EXPECT_EQ(named({lines({line("l1", "corbeille")})}, Whole), "corbeille:trash[l1]");
  EXPECT_EQ(named({lines({line("l2", "corbeille"), line("l3", "purge")})}, Start),
            "corbeille:trash[l2] purge:purged[l3]");
  EXPECT_EQ(named({lines({line("l1", "corbeille")})}, Whole), "corbeille:trash[l1]");
}

}  // namespace
}  // namespace ombrel
