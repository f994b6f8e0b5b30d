// PickedImportState: the workspace file the user last chose in the import
// dialog; the import accepts that file or one staged in `imports`, nothing
// else.
//
// Thread safety: lock `mutex` (lock_state) before touching `path`.
#pragma once

#include <filesystem>
#include <optional>

#include "app/state/poisonable_mutex.hpp"

namespace ombrel::app {

struct PickedImportState {
  PoisonableMutex mutex;
  std::optional<std::filesystem::path> path;
};

}  // namespace ombrel::app
