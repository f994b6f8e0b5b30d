// One metadata operation of every kind, in kind order, with every optional
// value present somewhere and texts that need escaping: the round-trip
// tests, the fuzzer's seeds and the benchmark start from these.
#pragma once

#include <vector>

#include "core/sync/metadata_op.hpp"

namespace ombrel::testing {

// Builds a fixed list of operations in memory, without a database, as a new vector on each call.
// The values are picked for what they do to a writer and a reader, not to make a scenario that
// could be applied from first to last. The position in the list counts: the seed writer numbers
// its files by it, so an operation put in the middle renumbers those after it.
inline std::vector<MetadataOp> metadata_op_samples() {
  using M = MetadataOp;
  // The previous and next values are themselves JSON texts with their quotes inside, so writing
  // the event has to escape them a second time: `"a"` becomes `"\"a\""`. The element id is left
  // absent while the definition id is set.
  ObjectEvent event{"e1", "o1", "property", "d1", "Statut", std::nullopt, "\"a\"", "\"b\"", 1700000000123, 2,
                    "ana", false, "c1"};
  // The records are filled by position, so a field added in the middle of one shifts the values
  // after it. Keep the edge cases when editing: quotes, newline, backslash, tab, a control
  // character and text outside ASCII; negative numbers (-3, -5); an empty string beside absent
  // values; empty lists; and repeated entries in PurgeVersions and AppendObjectEvents, which a
  // reader must not merge. Absent and present forms are spread over similar kinds: Folder ends
  // with a value and Whiteboard without one, DeleteTaskStatus has no second value and
  // DeletePmTaskType has "feature".
  return {
      M::UpsertObject{Object{"o1", "page", "Nom \"cité\"\n", "📄", true, "t", 1, 2, "p1", "p2"}},
      M::DeleteObject{"o1"},
      M::UpsertObjectType{ObjectType{"t", "Projet", "Projets", "i", "#ff0000", false, -3, 4, 5, "p", "Pour \\ eux"}},
      M::DeleteObjectType{"t"},
      M::UpsertPropertyDefinition{PropertyDefinition{"d", "t", std::nullopt, "Statut", "single_select", "single",
                                                     true, false, "\"a\"", std::vector<std::string>{"a", "b"},
                                                     std::vector<std::string>{}, 1}},
      M::DeletePropertyDefinition{"d"},
      M::SetPropertyValues{"o1", {PropertyValue{"o1", "d", "[\"x\",1]"}}, {RelationValue{"o1", "r", "o2", 0}}},
      M::SetTreePlacement{TreeEntry{"o1", "object", "parent", 2}},
      M::RemoveTreePlacement{"o1"},
      M::UpsertFolder{Folder{"f", "Dossier", "i", 1, 2, "p"}},
      M::DeleteFolder{"f"},
      M::UpsertWhiteboard{Whiteboard{"w", "Tableau", std::nullopt, 1, 2, std::nullopt}},
      M::DeleteWhiteboard{"w"},
      M::UpsertObjectTypeView{ObjectTypeView{"v", "t", "Table", "table", "{\"sort\":[]}", 0}},
      M::DeleteObjectTypeView{"v"},
      M::UpsertTag{Tag{"g", "urgent\t\u0001", "#00ff00"}},
      M::DeleteTag{"g"},
      M::SetObjectTags{"o1", {"g", "h"}},
      M::SetObjectReferences{"o1", {}},
      M::SetSetting{"history_depth_days", "90"},
      M::PurgeVersions{{"o1", "o1"}},
      M::AppendObjectEvents{{event, event}},
      M::UpsertTrashEntry{TrashEntry{"tr", "o1", "{\"snapshot_version\":6}", 9, std::nullopt}},
      M::DeleteTrashEntry{"tr"},
      M::UpsertMember{Member{"ana", "Ana", "", "owner", "p1"}},
      M::RemoveMember{"bob"},
      M::SetMemberRole{"bob", "membre"},
      M::UpsertPmWorkstream{PmWorkstream{"ws", "Flux", "{}", 1, 2, "ana", 3, "Produit"}},
      M::ArchivePmWorkstream{"ws", -5},
      M::RestorePmWorkstream{"ws"},
      M::DeletePmWorkstream{"ws"},
      M::UpsertPmTask{PmTask{"t1", "Titre", "bug", "todo", "ws", "m", "[]", "2026-01-31", "ana", "[]", "bob", "cid",
                             5, 1, 2, 3, 42}},
      M::DeletePmTask{"t1"},
      M::UpsertTaskDetails{TaskDetails{"t1", std::nullopt, "todo", "ws", "m", "[\"d\"]", std::nullopt, "ana", "[]",
                                       "bob", "cid", std::nullopt, 1, 3, 42}},
      M::UpsertTaskStatus{TaskStatus{"todo", "À faire", "todo", "#ccc", 0}},
      M::DeleteTaskStatus{"todo", std::nullopt},
      M::UpsertPmMilestone{PmMilestone{"m", "Jalon", "2026-02-01", 1, 2, 3, 4, 5}},
      M::DeletePmMilestone{"m"},
      M::UpsertPmTaskType{PmTaskType{"bug", "Bug", "#f00", 1}},
      M::DeletePmTaskType{"bug", "feature"},
      M::UpsertPmDiscipline{PmDiscipline{"dev", "Dev", "#0f0", 2}},
      M::DeletePmDiscipline{"dev"},
      M::UpsertPmTestCase{PmTestCase{"c", "ws", "Titre", "ok", "failed", 1, std::nullopt, 3, 4, "[\"p\"]",
                                     "[\"s\"]", "ko", "minor", "[\"dev\"]"}},
      M::DeletePmTestCase{"c"},
      M::UpsertPmWorkstreamLink{PmWorkstreamLink{"l", "ws", "object", "o1", true}},
      M::DeletePmWorkstreamLink{"l"},
      M::UpsertPmTestCaseBug{PmTestCaseBug{"b", "c", "t1", 3, "ana"}},
      M::DeletePmTestCaseBug{"b"},
      M::UpsertPmNotification{PmNotification{"n", "mention", "ana", "bob", std::nullopt, "o1", "Page", 8}},
      M::DeletePmNotification{"n"},
  };
}

}  // namespace ombrel::testing
