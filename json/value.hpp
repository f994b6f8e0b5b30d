// json::Value: one parsed JSON document held as a tree.
//
// Numbers keep the distinction the readers need: an integer without minus
// sign that fits 64 bits is `UInt`, a negative integer that fits is `Int`,
// every other number (fraction, exponent, out of both ranges, "-0") is
// `Float`. A whole number written beyond both ranges keeps its digits beside
// its nearest double (`wide_integer_digits`), so a reader that must tell an
// integer out of range from a float still can. Objects keep their members in
// document order, a repeated key appearing as often as it occurs;
// `sort_members` turns an object into the sorted form that exported documents
// use.
//
// Thread safety: a plain value; concurrent reads are safe, writes are not.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ombrel::json {

class Value {
 public:
  enum class Kind : std::uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };
  struct Member;
  using Array = std::vector<Value>;
  using Object = std::vector<Member>;

  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  Value(std::int64_t i);  // stored as UInt when not negative
  Value(std::uint64_t u) : data_(u) {}
  Value(int i) : Value(static_cast<std::int64_t>(i)) {}
  Value(double f) : data_(Real{f, nullptr}) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}

  static Value array() { return Value(Array{}); }
  static Value object() { return Value(Object{}); }
  // A whole number written beyond both 64-bit ranges: `digits` as written
  // (minus sign included), `nearest` the double it reads as.
  static Value wide_integer(double nearest, std::string digits);

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Accessors; each requires the matching kind.
  bool as_bool() const { return std::get<bool>(data_); }
  std::uint64_t as_uint() const { return std::get<std::uint64_t>(data_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(data_); }
  double as_float() const { return std::get<Real>(data_).value; }
  // Float: the digits of a whole number written beyond both 64-bit ranges;
  // empty for any other float.
  std::string_view wide_integer_digits() const {
    const auto& digits = std::get<Real>(data_).wide_digits;
    return digits ? std::string_view(*digits) : std::string_view();
  }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  std::string& as_string() { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // Object helpers. `find` returns the first member with the key, or null.
  const Value* find(std::string_view key) const;
  void push_member(std::string key, Value value);
  // Sorts the members of this object by key in ascending byte order (stable).
  void sort_members();

  bool operator==(const Value& other) const;

 private:
  // The digits are shared, not held, so a value stays the size of a text.
  // Two floats are equal by their value, however they were written.
  struct Real {
    double value;
    std::shared_ptr<const std::string> wide_digits;
    bool operator==(const Real& other) const { return value == other.value; }
  };
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, Real, std::string, Array, Object> data_;
};

struct Value::Member {
  std::string key;
  Value value;
  bool operator==(const Member&) const = default;
};

}  // namespace ombrel::json
