#include "crdt/store.hpp"

#include <algorithm>

namespace ombrel::crdt {

std::pair<size_t, size_t> StructList::locateElsewhere(size_t i) const {
  for (size_t c : {hintChunk_ + 1, hintChunk_ - 1})
    if (chunkHoldsIndex(c, i)) return {c, i - starts_[c]};
  // Most look-ups are near the end (the newest structs): no search there.
  if (i >= starts_.back()) return {starts_.size() - 1, i - starts_.back()};
  auto it = std::upper_bound(starts_.begin(), starts_.end(), i);
  const size_t c = static_cast<size_t>(it - starts_.begin()) - 1;
  return {c, i - starts_[c]};
}

void StructList::reindex(size_t from) {
  for (size_t c = from; c < chunks_.size(); ++c)
    starts_[c] = c == 0 ? 0 : starts_[c - 1] + chunks_[c - 1].size();
}

void StructList::set(size_t i, Item* item) {
  auto [c, k] = locate(i);
  chunks_[c][k] = item;
}

void StructList::growAndPush(Item* item) {
  chunks_.back().push_back(item);
  clocks_.back().push_back(static_cast<uint32_t>(item->clock() - firstClocks_.back()));
}

void StructList::rebase(size_t c, uint64_t first) {
  const uint64_t old = firstClocks_[c];
  for (uint32_t& d : clocks_[c]) d = static_cast<uint32_t>(old + d - first);
  firstClocks_[c] = first;
}

void StructList::insertChunk(size_t c, std::vector<Item*> items) {
  const uint64_t first = items.front()->clock();
  std::vector<uint32_t> clocks;
  clocks.reserve(items.size());
  for (const Item* item : items) clocks.push_back(static_cast<uint32_t>(item->clock() - first));
  size_ += items.size();
  chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c), std::move(items));
  clocks_.insert(clocks_.begin() + static_cast<std::ptrdiff_t>(c), std::move(clocks));
  firstClocks_.insert(firstClocks_.begin() + static_cast<std::ptrdiff_t>(c), first);
  starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(c), 0);
  reindex(c);
}

void StructList::append(Item* const* items, size_t n) {
  while (n > 0) {
    if (chunks_.empty() || chunks_.back().size() >= kChunk || !fits(chunks_.size() - 1, items[0]->clock()))
      addChunk(items[0]->clock());
    auto& chunk = chunks_.back();
    auto& clocks = clocks_.back();
    const uint64_t first = firstClocks_.back();
    // Each struct's clock read once, listed as its distance while it fits
    // (the first does: checked above).
    const size_t at = clocks.size(), most = std::min(n, kChunk - chunk.size());
    clocks.resize(at + most);
    size_t take = 0;
    for (; take < most; ++take) {
      const uint64_t distance = items[take]->clock() - first;
      if (distance > UINT32_MAX) break;
      clocks[at + take] = static_cast<uint32_t>(distance);
    }
    clocks.resize(at + take);
    chunk.insert(chunk.end(), items, items + take);
    size_ += take;
    items += take;
    n -= take;
  }
}

void StructList::addChunk(uint64_t firstClock) {
  // A first chunk grows with the list: most clients of a small document
  // have a few structs, and a chunk's whole room was most of such a
  // document's memory. A list that has filled one chunk gets the next one
  // whole at once.
  const size_t room = chunks_.empty() ? kFirstRoom : kChunk;
  starts_.push_back(size_);
  chunks_.emplace_back();
  chunks_.back().reserve(room);
  clocks_.emplace_back();
  clocks_.back().reserve(room);
  firstClocks_.push_back(firstClock);
}

void StructList::insert(size_t i, Item* item) {
  if (i == size_) {
    push_back(item);
    return;
  }
  auto [c, k] = locate(i);
  const uint64_t clock = item->clock();
  if (k == 0) {
    // Before a chunk's first: at the end of the chunk before, where it
    // belongs as well, if that one can list it; else the chunk's new first,
    // if its last stays within reach, or a chunk of its own.
    if (c > 0 && fits(c - 1, clock)) {
      --c;
      k = chunks_[c].size();
    } else if (firstClocks_[c] + clocks_[c].back() - clock > UINT32_MAX) {
      insertChunk(c, {item});
      return;
    } else {
      rebase(c, clock);
    }
  }
  auto& chunk = chunks_[c];
  auto& clocks = clocks_[c];
  chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(k), item);
  clocks.insert(clocks.begin() + static_cast<std::ptrdiff_t>(k), static_cast<uint32_t>(clock - firstClocks_[c]));
  ++size_;
  if (chunk.size() > 2 * kChunk) {
    std::vector<Item*> tail(chunk.begin() + static_cast<std::ptrdiff_t>(kChunk), chunk.end());
    const uint32_t from = clocks[kChunk];
    std::vector<uint32_t> tailClocks(clocks.begin() + static_cast<std::ptrdiff_t>(kChunk), clocks.end());
    for (uint32_t& d : tailClocks) d -= from;
    chunk.resize(kChunk);
    clocks.resize(kChunk);
    const uint64_t first = firstClocks_[c] + from;
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(tail));
    clocks_.insert(clocks_.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(tailClocks));
    firstClocks_.insert(firstClocks_.begin() + static_cast<std::ptrdiff_t>(c) + 1, first);
    starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(c) + 1, 0);
  }
  reindex(c + 1);
}

void StructList::erase(size_t i, size_t n) {
  // Most often the newest structs, merged into the one before them: the
  // last chunk's tail, with no index to redo.
  if (n > 0 && i + n == size_ && n < chunks_.back().size()) {
    chunks_.back().resize(chunks_.back().size() - n);
    clocks_.back().resize(clocks_.back().size() - n);
    size_ -= n;
    return;
  }
  while (n > 0) {
    auto [c, k] = locate(i);
    auto& chunk = chunks_[c];
    auto& clocks = clocks_[c];
    const size_t take = std::min(n, chunk.size() - k);
    chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(k),
                chunk.begin() + static_cast<std::ptrdiff_t>(k + take));
    clocks.erase(clocks.begin() + static_cast<std::ptrdiff_t>(k),
                 clocks.begin() + static_cast<std::ptrdiff_t>(k + take));
    size_ -= take;
    n -= take;
    if (chunk.empty()) {
      chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
      clocks_.erase(clocks_.begin() + static_cast<std::ptrdiff_t>(c));
      firstClocks_.erase(firstClocks_.begin() + static_cast<std::ptrdiff_t>(c));
      starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(c));
      reindex(c);
    } else {
      if (clocks.front() != 0) rebase(c, firstClocks_[c] + clocks.front());
      reindex(c + 1);
    }
  }
}

namespace {

// Index of the last of n sorted clocks at or before `clock`, the first one
// being so. Without branches on the comparisons: the searches by clock land
// anywhere, and mispredicted branches cost more than the few extra steps.
template <class T>
size_t lastAtOrBefore(const T* clocks, size_t n, T clock) {
  const T* base = clocks;
  while (n > 1) {
    const size_t half = n / 2;
    base = base[half] <= clock ? base + half : base;
    n -= half;
  }
  return static_cast<size_t>(base - clocks);
}

// The same from a remembered index `from`: steps of 1, 2, 4... away from it
// in the direction of `clock`, then a search within the last step. The
// passes over a transaction's structs look up clocks a few entries from the
// previous look-up, on either side.
template <class T>
size_t lastAtOrBeforeNear(const T* clocks, size_t n, size_t from, T clock) {
  size_t lo, hi;  // clocks[lo] <= clock; clocks[hi] > clock, or hi == n
  if (clocks[from] <= clock) {
    lo = from;
    size_t step = 1;
    while (lo + step < n && clocks[lo + step] <= clock) {
      lo += step;
      step *= 2;
    }
    hi = std::min(lo + step, n);
  } else {
    hi = from;
    size_t step = 1;
    while (hi >= step && clocks[hi - step] > clock) {
      hi -= step;
      step *= 2;
    }
    lo = hi >= step ? hi - step : 0;
  }
  return lo + lastAtOrBefore(clocks + lo, hi - lo, clock);
}

}  // namespace

[[gnu::always_inline]] inline std::pair<size_t, size_t> StructList::search(uint64_t clock) const {
  constexpr std::pair<size_t, size_t> none{npos, 0};
  if (size_ == 0) return none;
  // Edits mostly build on a client's newest struct.
  if (const Item* last = chunks_.back().back(); clock >= last->clock()) {
    return clock < last->end() ? std::pair{chunks_.size() - 1, chunks_.back().size() - 1} : none;
  }
  size_t c = npos;
  for (size_t h : {hintChunk_, hintChunk_ + 1, hintChunk_ - 1}) {
    if (chunkHoldsClock(h, clock)) {
      c = h;
      break;
    }
  }
  if (c == npos) {
    // Last chunk whose first struct starts at or before `clock`.
    if (firstClocks_.front() > clock) return none;
    c = lastAtOrBefore(firstClocks_.data(), firstClocks_.size(), clock);
  }
  const auto& clocks = clocks_[c];
  if (firstClocks_[c] > clock) return none;
  // Its distance from the chunk's first; beyond every entry's, the last.
  const uint32_t d = static_cast<uint32_t>(std::min<uint64_t>(clock - firstClocks_[c], UINT32_MAX));
  const size_t k = c == hintChunk_ && hintOffset_ < clocks.size()
                       ? lastAtOrBeforeNear(clocks.data(), clocks.size(), hintOffset_, d)
                       : lastAtOrBefore(clocks.data(), clocks.size(), d);
  const Item* s = chunks_[c][k];
  if (clock >= s->end()) return none;
  return {c, k};
}

size_t StructList::find(uint64_t clock) const {
  auto [c, k] = search(clock);
  return c == npos ? npos : starts_[c] + k;
}

size_t StructList::find(uint64_t clock) {
  auto [c, k] = search(clock);
  if (c == npos) return npos;
  hintChunk_ = c;
  hintOffset_ = k;
  return starts_[c] + k;
}

Item* StructList::lookup(uint64_t clock, size_t& index) {
  auto [c, k] = search(clock);
  if (c == npos) return nullptr;
  hintChunk_ = c;
  hintOffset_ = k;
  index = starts_[c] + k;
  return chunks_[c][k];
}

}  // namespace ombrel::crdt
