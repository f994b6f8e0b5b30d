// Turning the rows a table holds for one object into the wanted ones with
// as few writes as the difference needs: a pull that changes nothing of an
// object writes nothing of it.
//
// Thread safety: pure; the callbacks run on the caller's thread.
#pragma once

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "core/base/error.hpp"

namespace ombrel {

// One object's rows of an object-keyed table (values, relations, tags,
// references): (key, value) pairs sorted by key, with no key twice.
template <class Key, class Value>
using Rows = std::vector<std::pair<Key, Value>>;
template <class Key, class Value>
using RowSpan = std::span<const std::pair<Key, Value>>;

// Turns the stored rows into the wanted ones (both sorted by key), row by
// row: `remove(key)`, `insert(key, value)`, `update(key, value)`. True when
// anything was written.
template <class Key, class Value, class Remove, class Insert, class Update>
Result<bool> write_difference(RowSpan<Key, Value> stored, const Rows<Key, Value>& wanted, Remove&& remove,
                              Insert&& insert, Update&& update) {
  if (std::ranges::equal(stored, wanted)) return false;
  auto s = stored.begin();
  auto w = wanted.begin();
  while (s != stored.end() || w != wanted.end()) {
    Status r;
    if (w == wanted.end() || (s != stored.end() && s->first < w->first)) {
      r = remove(s->first);
      ++s;
    } else if (s == stored.end() || w->first < s->first) {
      r = insert(w->first, w->second);
      ++w;
    } else {
      if (s->second != w->second) r = update(w->first, w->second);
      ++s, ++w;
    }
    if (!r) return fail(r.error());
  }
  return true;
}

}  // namespace ombrel
