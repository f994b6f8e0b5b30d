// libFuzzer target for the update decoder and the document integration.
//
// Input: a v1 update. Beyond "no crash, no out-of-bounds read", checks the
// invariants the rest of the system relies on: the same bytes fail with the
// same text; an accepted update's encoded state re-applies to the same
// state vector with its pending part kept (not always to the same bytes or
// even content: for crafted origins Yjs itself does not converge, and we
// follow Yjs); merging the update with itself decodes; read whole or as a
// stream of updates, every shortcut ends as the general path. Built and run
// by scripts/fuzz-crdt.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crdt/doc.hpp"
#include "crdt/dump.hpp"
#include "crdt/update.hpp"

using namespace ombrel::crdt;

namespace {

// One update applied to both documents: the same outcome, the same state.
void applyToBoth(Doc& quick, Doc& general, std::string_view update) {
  auto a = quick.apply(update);
  auto b = general.apply(update);
  if (a.has_value() != b.has_value()) std::abort();
  if (a && (a->stateVectorChanged != b->stateVectorChanged || a->deleted != b->deleted)) std::abort();
  if (!a && a.error().message != b.error().message) std::abort();
  if (quick.encodeStateAsUpdate() != general.encodeStateAsUpdate() || quick.hasPending() != general.hasPending())
    std::abort();
}

// The input read as a stream of updates as well, each after a byte giving
// its length: a document applying them as they come ends exactly as one
// taking the general path for every update (the shortcuts for single
// structs and keystrokes must change nothing).
void applyAsStream(std::string_view bytes) {
  Doc quick, general;
  general.generalPathOnly(true);
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = static_cast<uint8_t>(bytes[at++]);
    const std::string_view update = bytes.substr(at, n);
    at += update.size();
    applyToBoth(quick, general, update);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  applyAsStream(bytes);
  {
    // whole, into empty documents: the one that may stream it against the general path
    Doc quick, general;
    general.generalPathOnly(true);
    applyToBoth(quick, general, bytes);
  }
  Doc doc;
  auto applied = doc.apply(bytes);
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
