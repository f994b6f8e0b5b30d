// PickedImportState: the workspace file the user last chose in the import
// dialog; the import accepts that file or one staged in `imports`, nothing
// else.
//
// Thread safety: lock `mutex` before touching `path`.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

namespace ombrel::app {

struct PickedImportState {
  std::mutex mutex;
  std::optional<std::filesystem::path> path;
};

}  // namespace ombrel::app
