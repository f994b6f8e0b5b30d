// The metadata revisions one call's own writes moved its workspace through,
// so that the page may take what it applied of them as read.
//
// While a command's body runs, each bump of the open workspace's revision
// that it reports (app/commands/frame.hpp: `queue_push`) is noted here with
// the value the bump gave. The call's answer then carries, in the header
// `x-ombrel-revisions` ("<workspace id> <from> <to>"), the revision just
// before its first bump and the one its last bump left, but only when the
// bumps followed one another with nothing else in between (each one more
// than the last, in one workspace): a bump made meanwhile by another writer
// (a pull, another window, a guest's push) breaks the run and the answer
// carries nothing, so the page reads the workspace again as before.
//
// Thread safety: one record per thread; a body runs whole on the thread
// that answers it (a resumable command's later work is not noted).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::app {

inline constexpr std::string_view kWrittenRevisionsHeader = "x-ombrel-revisions";

// Notes one bump of `workspace_id`'s revision to `bumped`, made by the body
// running on this thread; nothing when no call is being answered here.
void note_revision_bump(std::string_view workspace_id, std::int64_t bumped);

// Records the bumps of one call on this thread from construction to
// destruction (calls do not nest; an inner record keeps the outer's aside).
class WrittenRevisions {
 public:
  WrittenRevisions();
  ~WrittenRevisions();
  WrittenRevisions(const WrittenRevisions&) = delete;
  WrittenRevisions& operator=(const WrittenRevisions&) = delete;

  // The header's value, when the call bumped and nothing came in between.
  std::optional<std::string> header_value() const;

  void note(std::string_view workspace_id, std::int64_t bumped);

 private:
  WrittenRevisions* outer_;
  std::string workspace_id_;
  std::int64_t from_ = 0;
  std::int64_t to_ = 0;
  bool noted_ = false;
  bool broken_ = false;
};

}  // namespace ombrel::app
