/*
 * A thread-local pointer names the record of the call being answered, so code deep in a command's
 * body can report a bump without being handed the record. The record folds the bumps into one
 * range and a flag that, once set, stays set.
 */
#include "app/dispatch/written_revisions.hpp"

#include <algorithm>

namespace ombrel::app {

namespace {

thread_local WrittenRevisions* current = nullptr;

// The header is plain text split on spaces: an id the page could not read
// back whole is never sent.
bool plain_id(std::string_view id) {
  return !id.empty() && std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

}  // namespace

void note_revision_bump(std::string_view workspace_id, std::int64_t bumped) {
  if (current) current->note(workspace_id, bumped);
}

WrittenRevisions::WrittenRevisions() : outer_(current) { current = this; }

WrittenRevisions::~WrittenRevisions() { current = outer_; }

void WrittenRevisions::note(std::string_view workspace_id, std::int64_t bumped) {
  if (!noted_) {
    noted_ = true;
    workspace_id_ = workspace_id;
    // The first bump fixes the start: a bump to 8 means the call began at 7.
    from_ = bumped - 1;
    to_ = bumped;
    return;
  }
  // After 8 only 9 continues the run; 10 means a revision this call did not make.
  if (workspace_id != workspace_id_ || bumped != to_ + 1) broken_ = true;
  to_ = bumped;
}

std::optional<std::string> WrittenRevisions::header_value() const {
  if (!noted_ || broken_ || !plain_id(workspace_id_)) return std::nullopt;
  return workspace_id_ + " " + std::to_string(from_) + " " + std::to_string(to_);
}

}  // namespace ombrel::app
