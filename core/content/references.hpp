// References between objects: the objects whose content mentions another
// object (an inline "reference" node or an embedded "objectCardView" card
// naming it by "objectId"), kept in `object_references` so that backlinks,
// mention counts and the names in the search text need no document opened.
// The table is an index of the content, rebuilt from it at will, and also
// written with the sets peers computed.
//
// Both ends of a row exist: targets that name no object are skipped, and
// deleting either object deletes the row. Whiteboards and tasks never have
// outgoing rows. A source's rows are always replaced as a whole.
//
// Thread safety: functions on the caller's connection, used by one thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/content/content_store.hpp"
#include "core/query/references.hpp"
#include "core/db/db.hpp"
#include "core/base/error.hpp"

namespace ombrel {

// Whiteboards and tasks: objects of these Types never have outgoing rows.
bool has_no_outgoing_references(std::string_view type_id);

// Replaces the source's rows by a peer's set, inside the caller's
// transaction; true when the stored set changed. A missing source writes
// nothing and answers false.
Result<bool> replace_object_references(db::Connection& conn, std::string_view source_id,
                                       const std::vector<std::string>& target_ids);

// Rebuilds the object's rows from a state (empty: no content) in a
// transaction of its own: the connection must have none open. True when the
// stored set changed.
Result<bool> reindex_references_from_content(db::Connection& conn, std::string_view object_id, ContentUpdate state);
// The same from the object's stored content.
Status reindex_object_references(db::Connection& conn, std::string_view object_id);
// Reindexes every object with stored content, the rows of any other source
// dropped; an object that fails is logged and left without rows.
Status reindex_all_references(db::Connection& conn);
// The same in steps over the next objects by id: a caller that holds a lock
// around the connection lets others in between steps, each object keeping
// its rows until its own turn; true once the last step is done.
struct ReferenceReindex {
  std::string after_id;  // the last object reached
};
Result<bool> reindex_references_step(db::Connection& conn, ReferenceReindex& progress);

// The objects whose stored updates hold the bytes of one of `ids`: every
// object whose content mentions one of them, and maybe a few more (a mention
// deleted since, an id inside other text); reindexing them tells for sure.
// One pass over the logs, looking for all the ids at once. Objects that come
// back under their old ids need it: the rows naming them went with them.
Result<std::vector<std::string>> list_objects_whose_content_may_mention(db::Connection& conn,
                                                                       const std::vector<std::string>& ids);

}  // namespace ombrel
