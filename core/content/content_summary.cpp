#include "core/content/content_summary.hpp"

#include <string_view>

#include "crdt/doc.hpp"
#include "crdt/update.hpp"

namespace ombrel {

namespace {

std::string_view as_text(const db::Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

migrations::ContentStateSummary content_state_summary(const std::vector<migrations::ContentRow>& rows) {
  if (rows.empty()) return migrations::ContentNone{};
  crdt::Doc doc;
  for (const auto& row : rows) {
    auto applied = doc.apply(as_text(row.update_bytes));
    if (!applied) return migrations::ContentUnreadable{applied.error().message};
  }
  // Replayed once more from its own encoding: what a reader of the stored
  // state would rebuild.
  const std::string state = doc.encodeStateAsUpdate();
  crdt::Doc again;
  if (auto applied = again.apply(state); !applied) return migrations::ContentUnreadable{applied.error().message};
  migrations::ContentState out;
  for (const auto& [client, clock] : again.stateVector()) out.state_vector.emplace(client, clock);
  // The delete set as the document's own encoding carries it.
  auto decoded = crdt::decodeUpdate(state);
  if (!decoded) return migrations::ContentUnreadable{decoded.error().message};
  for (const auto& [client, ranges] : decoded->deletes)
    for (const auto& r : ranges) out.delete_set[client].emplace_back(r.clock, r.clock + r.length);
  migrations::merge_delete_ranges(out.delete_set);
  return out;
}

}  // namespace ombrel
