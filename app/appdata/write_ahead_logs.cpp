/*
 * Folds app.db first, then each ".db" entry of the workspaces folder, logging a failure and going
 * on to the next file.
 */
#include "app/appdata/write_ahead_logs.hpp"

#include <system_error>

#include "app/platform/log.hpp"
#include "core/db/write_ahead_log.hpp"

namespace ombrel::app {

namespace {

void fold_one(const std::filesystem::path& file, bool workspace) {
  if (auto folded = workspace ? db::close_marked_file(file) : db::fold_write_ahead_log(file); !folded)
    platform::write_log_line(platform::kAppLogPrefix, {"journal de ", platform::outside(file.string()),
                                                       " non replié dans son fichier : ",
                                                       platform::outside(folded.error().display())});
}

}  // namespace

void fold_write_ahead_logs(const std::filesystem::path& data_dir) {
  fold_one(data_dir / "app.db", false);
  // With an error code, a workspaces folder that can't be opened yields an empty iteration instead
  // of an exception.
  std::error_code unreadable;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir / "workspaces", unreadable))
    if (entry.path().extension() == ".db") fold_one(entry.path(), true);
}

}  // namespace ombrel::app
