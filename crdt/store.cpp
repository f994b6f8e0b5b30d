#include "crdt/store.hpp"

#include <algorithm>

namespace ombrel::crdt {

std::pair<size_t, size_t> StructList::locate(size_t i) const {
  auto it = std::upper_bound(starts_.begin(), starts_.end(), i);
  const size_t c = static_cast<size_t>(it - starts_.begin()) - 1;
  return {c, i - starts_[c]};
}

void StructList::reindex(size_t from) {
  for (size_t c = from; c < chunks_.size(); ++c)
    starts_[c] = c == 0 ? 0 : starts_[c - 1] + chunks_[c - 1].size();
}

Item* StructList::at(size_t i) const {
  auto [c, k] = locate(i);
  return chunks_[c][k];
}

void StructList::set(size_t i, Item* item) {
  auto [c, k] = locate(i);
  chunks_[c][k] = item;
}

void StructList::push_back(Item* item) {
  if (chunks_.empty() || chunks_.back().size() >= kChunk) {
    starts_.push_back(size_);
    chunks_.emplace_back();
    chunks_.back().reserve(kChunk);
  }
  chunks_.back().push_back(item);
  ++size_;
}

void StructList::insert(size_t i, Item* item) {
  if (i == size_) {
    push_back(item);
    return;
  }
  auto [c, k] = locate(i);
  auto& chunk = chunks_[c];
  chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(k), item);
  ++size_;
  if (chunk.size() > 2 * kChunk) {
    std::vector<Item*> tail(chunk.begin() + static_cast<std::ptrdiff_t>(kChunk), chunk.end());
    chunk.resize(kChunk);
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(tail));
    starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(c) + 1, 0);
  }
  reindex(c + 1);
}

void StructList::erase(size_t i, size_t n) {
  while (n > 0) {
    auto [c, k] = locate(i);
    auto& chunk = chunks_[c];
    const size_t take = std::min(n, chunk.size() - k);
    chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(k),
                chunk.begin() + static_cast<std::ptrdiff_t>(k + take));
    size_ -= take;
    n -= take;
    if (chunk.empty()) {
      chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
      starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(c));
      reindex(c);
    } else {
      reindex(c + 1);
    }
  }
}

size_t StructList::find(uint64_t clock) const {
  if (size_ == 0) return npos;
  // Last chunk whose first struct starts at or before `clock`.
  auto it = std::upper_bound(chunks_.begin(), chunks_.end(), clock,
                             [](uint64_t c, const std::vector<Item*>& chunk) { return c < chunk.front()->id.clock; });
  if (it == chunks_.begin()) return npos;
  --it;
  const auto& chunk = *it;
  auto jt = std::upper_bound(chunk.begin(), chunk.end(), clock,
                             [](uint64_t c, const Item* item) { return c < item->id.clock; });
  if (jt == chunk.begin()) return npos;
  --jt;
  const Item* s = *jt;
  if (clock >= s->id.clock + s->length) return npos;
  const size_t c = static_cast<size_t>(it - chunks_.begin());
  return starts_[c] + static_cast<size_t>(jt - chunk.begin());
}

}  // namespace ombrel::crdt
