// Late values: pushed values of a property that a peer's push deleted, or
// gave another kind, before they arrived. The guest typed them on its copy
// while it was behind; every journal keeps its event, so the value must not
// vanish, or stay in a kind it does not have, without a word.
//
// A value of a deleted property cannot land (it is left out, as any value of
// a definition unknown here). A value of another kind is converted as the
// change of kind converted the values stored then; one that does not convert
// is set aside and the server's own value stays. A relation under a property
// that is no longer one goes, as the change of kind took every relation. Either way the pusher is
// told once for each property of each object whose value its batch's journal
// says it typed; the other values, which a copy behind sends again as it
// holds them, land or are left out in silence.
//
// Thread safety: on the caller's connection, inside the batch's transaction.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/db.hpp"
#include "core/records/replies.hpp"
#include "core/sync/metadata_op.hpp"

namespace ombrel {

class LateValues {
 public:
  // Reads which values the batch's journal events say the pusher typed.
  explicit LateValues(const std::vector<MetadataOp>& ops);

  // The values as they may land, when some differ from those pushed (a
  // conversion, the server's value kept); none when they land as pushed.
  // Called for each set_property_values, in batch order, before its effect.
  Result<std::optional<MetadataOp::SetPropertyValues>> admit(db::Connection& conn,
                                                             const MetadataOp::SetPropertyValues& op);

  // What the user is told of, once each, in the order met.
  const std::vector<SetAsideEdit>& set_aside() const { return set_aside_; }

 private:
  void set_aside_value(const std::string& object_id, const std::string& definition_id, std::string_view reason);

  std::set<std::pair<std::string, std::string>, std::less<>> typed_;  // (object, definition)
  std::set<std::tuple<std::string, std::string, std::string>, std::less<>> told_;  // (object, definition, reason)
  std::vector<SetAsideEdit> set_aside_;
};

}  // namespace ombrel
