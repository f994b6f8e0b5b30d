/*
 * Builds and searches the JSON tree; the object helpers go through `as_object`, which throws
 * `std::bad_variant_access` on any other kind.
 */
#include "json/value.hpp"

#include <algorithm>

namespace ombrel::json {

Value::Value(std::int64_t i) {
  // One form per number: 5 is UInt whether it came signed or unsigned, so both compare equal.
  if (i >= 0)
    data_ = static_cast<std::uint64_t>(i);
  else
    data_ = i;
}

Value Value::wide_integer(double nearest, std::string digits) {
  Value v;
  v.data_ = Real{nearest, std::make_shared<const std::string>(std::move(digits))};
  return v;
}

const Value* Value::find(std::string_view key) const {
  for (const Member& m : as_object())
    if (m.key == key) return &m.value;
  return nullptr;
}

void Value::push_member(std::string key, Value value) {
  as_object().push_back(Member{std::move(key), std::move(value)});
}

void Value::sort_members() {
  auto& members = as_object();
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.key < b.key; });
}

// Kinds have to match too: UInt 1 differs from Float 1.0.
bool Value::operator==(const Value& other) const { return data_ == other.data_; }

}  // namespace ombrel::json
