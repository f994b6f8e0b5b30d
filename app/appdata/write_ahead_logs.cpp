#include "app/appdata/write_ahead_logs.hpp"

#include <system_error>
#include <vector>

#include "app/platform/log.hpp"
#include "core/db/write_ahead_log.hpp"

namespace ombrel::app {

namespace {

void fold_one(const std::filesystem::path& file) {
  if (auto folded = db::fold_write_ahead_log(file); !folded)
    platform::write_log_line(platform::kAppLogPrefix, {"journal de ", platform::outside(file.string()),
                                                       " non replié dans son fichier : ",
                                                       platform::outside(folded.error().display())});
}

}  // namespace

void fold_write_ahead_logs(const std::filesystem::path& data_dir) {
  std::vector<std::filesystem::path> files{data_dir / "app.db"};
  std::error_code unreadable;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir / "workspaces", unreadable))
    if (entry.path().extension() == ".db") files.push_back(entry.path());
  for (const auto& file : files) fold_one(file);
}

}  // namespace ombrel::app
