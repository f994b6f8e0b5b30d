// The write-ahead logs of the data folder folded back into their files when
// the program ends in order: app.db and every workspace file then hold, on
// their own, everything committed, so that a file copied as a backup, moved
// to another machine or given to the import is whole. Until then the logs
// keep every commit safe, a crash included; folding changes nothing stored.
//
// Thread safety: any thread; each file is folded through a connection of its
// own, beside the connections the program still holds.
#pragma once

#include <filesystem>

namespace ombrel::app {

// Folds the log of app.db and of each `workspaces/*.db` under `data_dir`,
// clearing first a workspace file's mark of being open; a file that could
// not be folded is named in a log line and left as it is.
void fold_write_ahead_logs(const std::filesystem::path& data_dir);

}  // namespace ombrel::app
