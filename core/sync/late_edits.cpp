#include "core/sync/late_edits.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>

#include "core/db/id_list.hpp"
#include "core/db/rows.hpp"
#include "core/history/trash.hpp"
#include "core/journal/events.hpp"
#include "core/pm/log_line.hpp"
#include "core/query/object_types.hpp"
#include "core/query/objects.hpp"
#include "core/query/pm.hpp"
#include "core/query/trash.hpp"
#include "core/records/builtin_types.hpp"

namespace ombrel {

namespace {

using Op = MetadataOp;

// The kinds that carry the object itself: what a restore re-sends.
std::optional<std::string_view> object_restored_by(const Op& op) {
  if (const auto* o = std::get_if<Op::UpsertObject>(&op.data)) return o->record->id;
  if (const auto* f = std::get_if<Op::UpsertFolder>(&op.data)) return f->record->id;
  if (const auto* w = std::get_if<Op::UpsertWhiteboard>(&op.data)) return w->record->id;
  if (const auto* p = std::get_if<Op::SetTreePlacement>(&op.data)) return p->record->id;
  return std::nullopt;
}

// `what` names the thing gone: "l'objet X est dans la corbeille", …
void log_passed_over(const Op& op, const std::string& what) {
  const MetadataOpQueueMeta meta = op.queue_meta();
  log_pm_line("op écartée : " + escape_for_log(meta.entity_kind) + "/" + escape_for_log(meta.entity_id) + " (" +
              escape_for_log(meta.operation) + ") — " + what +
              " ici ; sa suppression l'emporte, le reste du lot est appliqué.");
}
void log_passed_over(const Op& op, std::string_view object_id, std::string_view where) {
  log_passed_over(op, "l'objet " + escape_for_log(object_id) + " est " + std::string(where));
}

Result<bool> type_known(db::Connection& conn, std::string_view id) {
  if (is_built_in_type_id(id)) return true;
  auto type = find_object_type(conn, id);
  if (!type) return fail(type.error());
  return type->has_value();
}

// The Type or workstream an operation writes under, when a peer's deletion
// of it would refuse the operation on its key.
struct Container {
  std::string_view id;
  bool is_type;  // else a workstream
};
std::optional<Container> container_of(const Op& op) {
  if (const auto* d = std::get_if<Op::UpsertPropertyDefinition>(&op.data)) {
    if (d->record->object_type_id) return Container{*d->record->object_type_id, true};
  } else if (const auto* v = std::get_if<Op::UpsertObjectTypeView>(&op.data)) {
    return Container{v->record->object_type_id, true};
  } else if (const auto* t = std::get_if<Op::UpsertPmTestCase>(&op.data)) {
    return Container{t->record->workstream_id, false};
  }
  return std::nullopt;
}

// Whether the operation sends again a row this file lacked when its copy
// found it put back, and a push deleted that row here since: this file held
// it again meanwhile, from another copy that sent it first, and a member
// deleted it there, so the deletion holds.
Result<bool> sent_again_over_a_deletion(db::Connection& conn, const Op& op) {
  const bool again = std::visit(
      [](const auto& fields) {
        if constexpr (requires { fields.sent_again; })
          return fields.sent_again.value_or(false);
        else
          return false;
      },
      op.data);
  if (!again) return false;
  const MetadataOpQueueMeta meta = op.queue_meta();
  return db::read_one_row(conn,
                          "SELECT EXISTS(SELECT 1 FROM deleted_rows WHERE entity_kind = ?1 AND entity_id = ?2)",
                          {std::string(meta.entity_kind), std::string(meta.entity_id)}, db::column_boolean);
}

// What may take object rows away, and with them what `LateEdits` knows alive.
bool may_delete_objects(MetadataOpKind kind) {
  using enum MetadataOpKind;
  switch (kind) {
    case DeleteObject: case DeleteFolder: case DeleteWhiteboard: case DeletePmTask: case DeletePmWorkstream:
    case ArchivePmWorkstream: case DeleteObjectType:
      return true;
    default:
      return false;
  }
}

// The server's own copy of the entry comes back whole; the reason when it
// does not, for the caller to say what happens instead.
std::optional<std::string> restore_from_own_copy(db::Connection& conn, const std::string& trash_id) {
  if (auto restored = trash_restore_entry(conn, trash_id, nullptr); !restored) return restored.error().display();
  return std::nullopt;
}
void log_restore_failed(const std::string& trash_id, const std::string& why, const std::string& instead) {
  log_pm_line("restauration de " + escape_for_log(trash_id) + " depuis la corbeille d'ici impossible (" +
              escape_for_log(why) + ") : " + instead);
}

}  // namespace

bool is_line_of_an_edit(const ObjectEvent& e) {
  using namespace event_kind;
  const std::string_view kind = e.event_kind;
  return !e.is_baseline &&
         (kind == kName || kind == kProperty || kind == kRelation || kind == kTag || kind == kTypeChange);
}

Result<std::vector<SetAsideEdit>> lines_set_aside_before(db::Connection& conn, const std::vector<Op>& ops,
                                                         BatchApplied applied) {
  std::vector<const ObjectEvent*> lines;
  std::unordered_set<std::string_view> trash_deleted;
  for (const auto& op : ops) {
    if (const auto* events = std::get_if<Op::AppendObjectEvents>(&op.data)) {
      for (const auto& e : events->events)
        if (is_line_of_an_edit(e)) lines.push_back(&e);
    } else if (const auto* deleted = std::get_if<Op::DeleteTrashEntry>(&op.data);
               deleted && applied == BatchApplied::Start) {
      trash_deleted.insert(deleted->id);
    }
  }
  std::vector<SetAsideEdit> set_aside;
  if (lines.empty()) return set_aside;
  std::vector<std::string> ids;
  ids.reserve(lines.size());
  for (const auto* e : lines) ids.push_back(e->id);
  auto held = db::read_all_rows(conn, "SELECT id FROM object_events WHERE id IN (SELECT value FROM json_each(?1))",
                                {db::id_list_param(ids)}, db::column_text);
  if (!held) return fail(held.error());
  const std::unordered_set<std::string_view> kept(held->begin(), held->end());
  std::unordered_map<std::string_view, std::optional<std::size_t>> objects;  // → its entry, none while alive
  for (const auto* e : lines) {
    if (kept.contains(e->id)) continue;
    auto known = objects.find(e->object_id);
    if (known == objects.end()) {
      auto standing = object_standing(conn, e->object_id);
      if (!standing) return fail(standing.error());
      bool restored_after = false;
      if (!trash_deleted.empty() && !standing->alive && standing->in_trash) {
        // The part not applied yet may restore it, with the copy's picture
        // of the object: its lines then stand with what lands.
        auto holding = list_trash_ids_holding(conn, e->object_id);
        if (!holding) return fail(holding.error());
        restored_after =
            std::ranges::any_of(*holding, [&](const std::string& id) { return trash_deleted.contains(id); });
      }
      std::optional<std::size_t> entry;
      if (!standing->alive && (standing->purged || standing->in_trash) && !restored_after) {
        entry = set_aside.size();
        set_aside.push_back(SetAsideEdit{.object_id = e->object_id,
                                         .reason = std::string(standing->purged ? kSetAsidePurged : kSetAsideTrash),
                                         .events = std::vector<std::string>{}});
      }
      known = objects.emplace(e->object_id, entry).first;
    }
    if (known->second) set_aside[*known->second].events->push_back(e->id);
  }
  return set_aside;
}

std::optional<std::string_view> object_edited_by(const Op& op) {
  if (auto restored = object_restored_by(op)) return restored;
  if (const auto* v = std::get_if<Op::SetPropertyValues>(&op.data)) return v->object_id;
  if (const auto* t = std::get_if<Op::SetObjectTags>(&op.data)) return t->object_id;
  if (const auto* r = std::get_if<Op::SetObjectReferences>(&op.data)) return r->source_object_id;
  if (const auto* d = std::get_if<Op::UpsertPropertyDefinition>(&op.data)) {
    if (d->record->owner_object_id) return *d->record->owner_object_id;
    return std::nullopt;
  }
  if (const auto* task = std::get_if<Op::UpsertPmTask>(&op.data)) return task->record->id;
  if (const auto* details = std::get_if<Op::UpsertTaskDetails>(&op.data)) return details->record->object_id;
  return std::nullopt;
}

Result<std::vector<bool>> restores_closed_by(db::Connection& conn, const std::vector<Op>& ops) {
  constexpr std::size_t kBefore = static_cast<std::size_t>(-1);  // a row made before the batch
  std::vector<bool> closes(ops.size(), false);
  std::unordered_map<std::string_view, std::size_t> last_restored;        // object id → position
  std::unordered_map<std::string_view, std::pair<std::string_view, std::size_t>> made;  // trash id → root, position
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const Op& op = ops[i];
    if (auto object = object_restored_by(op)) {
      last_restored[*object] = i;
    } else if (const auto* row = std::get_if<Op::UpsertTrashEntry>(&op.data)) {
      made[row->record->id] = {row->record->original_entry_id, i};
    } else if (const auto* deleted = std::get_if<Op::DeleteTrashEntry>(&op.data)) {
      if (deleted->restores.value_or(false)) {
        closes[i] = true;
        continue;
      }
      std::string stored_root;
      std::pair<std::string_view, std::size_t> root{{}, kBefore};
      if (auto known = made.find(deleted->id); known != made.end()) {
        root = known->second;
      } else {
        auto found = find_trash_original_entry_id(conn, deleted->id);
        if (!found) return fail(found.error());
        if (!*found) continue;
        stored_root = std::move(**found);
        root.first = stored_root;
      }
      auto restored = last_restored.find(root.first);
      closes[i] = restored != last_restored.end() && (root.second == kBefore || restored->second > root.second);
    }
  }
  return closes;
}

LateEdits::LateEdits(const std::vector<Op>& ops) {
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (const auto* deleted = std::get_if<Op::DeleteTrashEntry>(&ops[i].data))
      trash_deleted_at_[deleted->id] = {i, deleted->restores.value_or(false)};
  }
}

Result<std::optional<Object>> object_under_known_types(db::Connection& conn, const Object& pushed) {
  auto type = type_known(conn, pushed.object_type_id);
  if (!type) return fail(type.error());
  bool target = true;
  if (pushed.template_target_type_id) {
    auto known = type_known(conn, *pushed.template_target_type_id);
    if (!known) return fail(known.error());
    target = *known;
  }
  if (*type && target) return std::nullopt;
  Object object = pushed;
  if (!*type) {
    auto stored = object_type_id_of(conn, pushed.id);
    if (!stored) return fail(stored.error());
    object.object_type_id = stored->value_or(std::string(kPageTypeId));
    log_pm_line("objet " + escape_for_log(pushed.id) + " : Type " + escape_for_log(pushed.object_type_id) +
                " supprimé ici, il garde le Type " + escape_for_log(object.object_type_id));
  }
  if (!target) object.template_target_type_id.reset();
  return object;
}

void LateEdits::set_aside_object(std::string_view object_id, std::string_view reason) {
  if (std::ranges::any_of(set_aside_, [&](const SetAsideEdit& e) { return e.object_id == object_id; })) return;
  set_aside_.push_back(SetAsideEdit{std::string(object_id), std::string(reason)});
}

Result<bool> LateEdits::admit(db::Connection& conn, std::size_t index, const Op& op) {
  // Before its Type is looked for: a definition or view sent again goes
  // with its Type's deletion, which lists it, and nobody is told of an edit
  // nobody made.
  auto deleted_since = sent_again_over_a_deletion(conn, op);
  if (!deleted_since) return fail(deleted_since.error());
  if (*deleted_since) {
    log_passed_over(op, "la ligne envoyée de nouveau a été supprimée depuis");
    return false;
  }
  if (auto container = container_of(op)) {
    Result<bool> known = false;
    if (container->is_type) {
      known = type_known(conn, container->id);
    } else {
      auto workstream = get_workstream(conn, container->id);
      if (!workstream) return fail(workstream.error());
      known = workstream->has_value();
    }
    if (!known) return fail(known.error());
    if (!*known) {
      log_passed_over(op, std::string(container->is_type ? "le Type " : "le flux ") + escape_for_log(container->id) +
                              " n'existe plus");
      set_aside_object(container->id, container->is_type ? kSetAsideTypeDeleted : kSetAsideWorkstreamDeleted);
    }
    return *known;
  }
  if (const auto* deleted = std::get_if<Op::DeleteTrashEntry>(&op.data); deleted && deleted->restores.value_or(false)) {
    // A restore whose objects arrived earlier, in another batch (and were
    // passed over, their entry still held), or not at all: the entry comes
    // back from here before it goes.
    auto held = find_trash_original_entry_id(conn, deleted->id);
    if (!held) return fail(held.error());
    if (!*held) return true;
    const auto failed = restore_from_own_copy(conn, deleted->id);
    if (!failed) return true;
    // The batch may have brought the entry back itself; if not, the row is
    // all that is left of it, and a deletion that only closes a restore is
    // no purge.
    auto standing = object_standing(conn, **held);
    if (!standing) return fail(standing.error());
    if (standing->alive) {
      log_restore_failed(deleted->id, *failed, "la suppression de l'entrée est appliquée.");
      return true;
    }
    log_restore_failed(deleted->id, *failed, "l'entrée reste dans la corbeille.");
    set_aside_object(**held, kSetAsideRestoreFailed);
    return false;
  }
  if (const auto* entry = std::get_if<Op::UpsertTrashEntry>(&op.data)) {
    // A trash entry that arrives after its object was deleted for good
    // would bring it back into the trash, its journal erased: the
    // deletion holds.
    auto standing = object_standing(conn, entry->record->original_entry_id);
    if (!standing) return fail(standing.error());
    if (standing->purged && !standing->alive && !standing->in_trash) {
      log_passed_over(op, entry->record->original_entry_id, "supprimé définitivement");
      set_aside_object(entry->record->original_entry_id, kSetAsidePurged);
      return false;
    }
    // A row may take what it holds out of the live tables.
    if (standing->alive) alive_.clear();
    return true;
  }
  auto object = object_edited_by(op);
  if (!object) {
    if (may_delete_objects(op.kind())) alive_.clear();
    return true;
  }
  // Most edits are of live objects, several in a row for one object.
  if (alive_.contains(*object)) return true;
  auto standing = object_standing(conn, *object);
  if (!standing) return fail(standing.error());
  if (standing->alive) {
    alive_.insert(*object);
    return true;
  }
  if (standing->purged) {
    log_passed_over(op, *object, "supprimé définitivement");
    set_aside_object(*object, kSetAsidePurged);
    return false;
  }
  if (!standing->in_trash) return true;  // a new object
  auto holding = list_trash_ids_holding(conn, *object);
  if (!holding) return fail(holding.error());
  // A later deletion of its entry restores it when it says so, or when this
  // is the object's own row sent again (a peer that does not say so). An
  // edit left queued ahead of an emptying of the trash is no restore: it
  // would bring back what the purge behind it deletes for good.
  const bool carries_object = object_restored_by(op).has_value();
  const auto restored_here = std::ranges::find_if(*holding, [&](const std::string& id) {
    auto deleted = trash_deleted_at_.find(id);
    return deleted != trash_deleted_at_.end() && deleted->second.index > index &&
           (deleted->second.restores || carries_object);
  });
  if (restored_here == holding->end()) {
    log_passed_over(op, *object, "dans la corbeille");
    set_aside_object(*object, kSetAsideTrash);
    return false;
  }
  // Should it not restore, what the batch pushes is all there is, and it lands.
  if (const auto failed = restore_from_own_copy(conn, *restored_here))
    log_restore_failed(*restored_here, *failed, "l'objet " + escape_for_log(*object) + " reprend l'état poussé.");
  return true;
}

Result<std::optional<MetadataOp::AppendObjectEvents>> LateEdits::events_landing(
    db::Connection& conn, const MetadataOp::AppendObjectEvents& op) {
  std::unordered_set<std::string_view> gone;
  for (const auto& e : set_aside_)
    if (set_aside_as_gone(e.reason)) gone.insert(e.object_id);
  if (gone.empty()) return std::nullopt;
  // Each object once: a restore later in the batch brought it back, and its
  // lines stand with what then landed.
  std::unordered_map<std::string_view, bool> dropped;
  for (const auto& e : op.events) {
    if (!is_line_of_an_edit(e) || !gone.contains(e.object_id) || dropped.contains(e.object_id)) continue;
    auto standing = object_standing(conn, e.object_id);
    if (!standing) return fail(standing.error());
    dropped.emplace(e.object_id, !standing->alive);
  }
  const auto goes = [&](const ObjectEvent& e) {
    auto found = dropped.find(e.object_id);
    return found != dropped.end() && found->second && is_line_of_an_edit(e);
  };
  if (std::ranges::none_of(op.events, goes)) return std::nullopt;
  MetadataOp::AppendObjectEvents landing;
  std::vector<std::string> passed_over;
  for (const auto& e : op.events) {
    if (goes(e)) {
      log_pm_line("journal : événement " + escape_for_log(e.id) + " (" + escape_for_log(e.event_kind) +
                  ") de l'objet " + escape_for_log(e.object_id) + " écarté avec sa modification");
      passed_over.push_back(e.id);
      continue;
    }
    landing.events.push_back(e);
  }
  auto held = db::read_all_rows(conn, "SELECT id FROM object_events WHERE id IN (SELECT value FROM json_each(?1))",
                                {db::id_list_param(passed_over)}, db::column_text);
  if (!held) return fail(held.error());
  const std::unordered_set<std::string> kept(held->begin(), held->end());
  for (const auto& e : op.events) {
    if (!goes(e) || kept.contains(e.id)) continue;
    auto edit = std::ranges::find(set_aside_, e.object_id, &SetAsideEdit::object_id);
    if (edit == set_aside_.end()) continue;
    if (!edit->events) edit->events.emplace();
    edit->events->push_back(e.id);
  }
  return landing;
}

}  // namespace ombrel
