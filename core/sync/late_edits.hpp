// Late edits: pushed edits of an object that the server no longer holds
// alive because a peer's push moved it to the trash, or deleted it for good,
// before this one arrived. The deletion holds: such an edit is passed over
// (with a line on standard error) and the rest of the batch is applied, so
// that every copy ends with the object in the trash, restorable, or gone,
// and never alive beside its trash entry or as rows hanging on no object.
//
// A restore is the one edit that may bring an object back: a batch that
// re-sends the trashed object and then deletes its trash entry restores it,
// and so does a deletion of the entry that says it goes with a restore
// (`restores`), even when the objects travelled in an earlier batch and were
// passed over. The server then restores the row from its own full copy of
// the entry (values, tags, content and all) before the pushed picture lands
// on it, and the entry goes with the restore, whichever role may send the
// deletion.
//
// Thread safety: on the caller's connection, inside the batch's transaction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/records/object_model.hpp"
#include "core/records/replies.hpp"
#include "core/sync/metadata_op.hpp"

namespace ombrel {

// The pushed object as a peer's deletion of its Type, meanwhile, left it:
// its stored Type, a Page when it is new; a template for a Type gone targets
// none. Nothing when its Types are known here (the usual case). A
// definition or view of a Type gone, and a test case of a workstream gone,
// are passed over by `LateEdits::admit` the same way: the deletion holds,
// and the batch is not refused on their missing keys.
Result<std::optional<Object>> object_under_known_types(db::Connection& conn, const Object& pushed);

// The object an operation writes under (its row, its values, tags,
// references, placement, own definitions or task facet); none for the other
// kinds.
std::optional<std::string_view> object_edited_by(const MetadataOp& op);

// Whether a journal line is one an edit `LateEdits::admit` may pass over
// writes: a change of name, Type, value, relation or tag.
bool is_line_of_an_edit(const ObjectEvent& e);

// The journal lines a batch applied here before carries that this file does
// not hold, of objects it holds in the trash or purged: the batch set their
// edits aside when it was applied (or the object went since), and nothing of
// it is applied again. Named as set aside, each object once with its lines,
// so that the pusher forgets them as it did then: a copy put back from a
// backup of before that push sends them again, and they would stay on it
// alone, or land with the rest of a batch of which only the start was
// applied (the copy queued more since). Of such a batch, an object whose
// trash entry it deletes is left out: its rest may restore the object, and
// the lines then land with it.
enum class BatchApplied : std::uint8_t { Whole, Start };
Result<std::vector<SetAsideEdit>> lines_set_aside_before(
    db::Connection& conn, const std::vector<MetadataOp>& ops, BatchApplied applied);

// For each operation of the batch, whether it is a delete_trash_entry that
// closes a restore: it says so, or the object the row holds was upserted (or
// placed) earlier in the batch, after the batch made the row when it did
// (the row found in the batch, else in the trash).
Result<std::vector<bool>> restores_closed_by(db::Connection& conn, const std::vector<MetadataOp>& ops);

// One batch's view: where each trash row it deletes is deleted last, and
// which objects it has seen alive. The ids are views into the batch.
class LateEdits {
 public:
  explicit LateEdits(const std::vector<MetadataOp>& ops);

  // Whether the operation at `index` may be applied: true at once for an
  // object alive here or never known; false, with a line on standard error,
  // when the object lies in the trash or was purged, or the Type or
  // workstream the operation writes under is gone, and for a trash entry
  // of an object deleted for good meanwhile; for a trashed object whose
  // entry the batch deletes later as a restore (the deletion says so, or the
  // operation is the object's own row), and for a deletion of an entry that
  // says it goes with a restore, the entry is restored first, and the
  // operation is applied. A row a copy sends again that this file lacked when
  // the copy found it put back, and that a push deleted here since, is
  // passed over too.
  // Called for every operation of the batch, in order.
  Result<bool> admit(db::Connection& conn, std::size_t index, const MetadataOp& op);

  // What `admit` passed over, once each, in the order met: the objects in
  // the trash or purged, the Types and workstreams gone, the objects whose
  // restore failed here (their entry stays in the trash).
  const std::vector<SetAsideEdit>& set_aside() const { return set_aside_; }

  // The events to store of those pushed, when some go: the journal lines of
  // the edits `admit` passed over for an object in the trash or purged, as
  // long as the object is not alive here (the batch did not restore it).
  // Every journal would otherwise show an edit that never took. None when
  // every event lands (the usual case). Those this file did not hold
  // already are named with their edit in `set_aside`: the pusher forgets
  // them, and only them (one held came from another copy, or an earlier
  // push, and every copy keeps it).
  // Called for each append_object_events, in batch order, after `admit`.
  Result<std::optional<MetadataOp::AppendObjectEvents>> events_landing(
      db::Connection& conn, const MetadataOp::AppendObjectEvents& op);

 private:
  void set_aside_object(std::string_view object_id, std::string_view reason);

  std::vector<SetAsideEdit> set_aside_;
  struct TrashDeletion {
    std::size_t index;
    bool restores;  // says it goes with a restore
  };
  std::unordered_map<std::string, TrashDeletion> trash_deleted_at_;
  // Objects seen alive since the last operation that may delete objects.
  std::unordered_set<std::string_view> alive_;
};

}  // namespace ombrel
