// libFuzzer target for the update decoder and the document integration.
//
// Input: a v1 update. Beyond "no crash, no out-of-bounds read", checks the
// invariants the rest of the system relies on: the same bytes fail with the
// same text; an accepted update's encoded state re-applies to the same
// state vector with its pending part kept (not always to the same bytes or
// even content: for crafted origins Yjs itself does not converge, and we
// follow Yjs); merging the update with itself decodes; a fresh document
// taking the general path only ends as the one that may stream the update.
// Built and run by scripts/fuzz-crdt.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crdt/doc.hpp"
#include "crdt/dump.hpp"
#include "crdt/update.hpp"

using namespace ombrel::crdt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Doc doc;
  auto applied = doc.apply(bytes);
  Doc general;
  general.generalPathOnly(true);
  auto generally = general.apply(bytes);
  if (generally.has_value() != applied.has_value()) std::abort();
  if (!applied && generally.error().message != applied.error().message) std::abort();
  if (applied && (general.encodeStateAsUpdate() != doc.encodeStateAsUpdate() ||
                  general.hasPending() != doc.hasPending()))
    std::abort();
  if (!applied) {
    Doc again;
    auto second = again.apply(bytes);
    if (second || second.error().message != applied.error().message) std::abort();
    if (doc.hasPending() || !doc.stateVector().empty()) std::abort();  // refused whole
    return 0;
  }
  const std::string state = doc.encodeStateAsUpdate();
  Doc copy;
  if (!copy.apply(state)) std::abort();
  if (copy.stateVector() != doc.stateVector() || copy.hasPending() != doc.hasPending()) std::abort();
  (void)dumpJson(copy, {});
  (void)doc.encodeStateAsUpdate(doc.stateVector());
  auto merged = mergeUpdates({bytes, bytes});
  if (!merged || !decodeUpdate(*merged)) std::abort();
  return 0;
}
