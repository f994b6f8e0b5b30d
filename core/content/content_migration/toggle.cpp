/*
 * Looks for toggle elements in decoded states and offers the states that hold one. The batch
 * reader checks the pass record, then gives the frame a scan built on the same predicate that the
 * single-state function applies after decoding.
 */
#include "core/content/content_migration/toggle.hpp"

#include "core/content/content_migration/walk.hpp"

namespace ombrel {

namespace {

class ToggleFinder final : public ContentVisitor {
 public:
  bool enter_element(const crdt::Type& element) override {
    // Overwritten at each element entered, so the answer relies on the walk entering no other
    // element once false is returned.
    found = element.name == "toggle";
    return !found;
  }
  bool found = false;
};

}  // namespace

bool holds_toggle(const crdt::Doc& doc) {
  ToggleFinder finder;
  walk_default_fragment(doc, finder);
  return finder.found;
}

Result<bool> scan_state_for_toggles(std::string_view content_id, ContentUpdate state) {
  auto doc = decode_content_state(content_id, state);
  if (!doc) return fail(doc.error());
  return holds_toggle(*doc);
}

Result<ToggleMigrationBatch> read_toggle_migration_items(db::Connection& conn) {
  ToggleMigrationBatch out;
  auto done = content_pass_applied(conn, kTogglePass.name);
  if (!done) return fail(done.error());
  if (*done) {
    out.already_done = true;
    return out;
  }
  BatchScan scan{"toggle_decode_failed",
                 [](const StateToScan& state, std::vector<MigrationNote>&) -> Result<bool> {
                   return holds_toggle(state.doc);
                 }};
  if (auto read = read_content_batch_into(conn, scan, out); !read) return fail(read.error());
  return out;
}

}  // namespace ombrel
