// Any: the JSON-like values Yjs stores in maps and arrays (lib0 `Any`),
// with the JSON text form used by embeds, formats and dumps.
//
// Values behave as JavaScript values do after lib0 decoded them: numbers are
// doubles, object keys keep JavaScript property order (integer keys first,
// a repeated key replaces the earlier value in place). Plain value type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crdt/codec.hpp"
#include "crdt/error.hpp"

namespace ombrel::crdt {

struct Any {
  enum class Kind : uint8_t { Undefined, Null, Bool, Number, BigInt, String, Bytes, Array, Object };
  using Member = std::pair<std::string, Any>;

  Kind kind = Kind::Undefined;
  bool boolean = false;
  double number = 0;
  int64_t bigint = 0;
  std::string string;  // String (UTF-8) or Bytes
  std::vector<Any> array;
  std::vector<Member> object;

  static Any ofKind(Kind k) { Any a; a.kind = k; return a; }
  static Any null() { return ofKind(Kind::Null); }
  static Any of(bool b) { Any a = ofKind(Kind::Bool); a.boolean = b; return a; }
  static Any of(double n) { Any a = ofKind(Kind::Number); a.number = n; return a; }
  static Any of(std::string s) { Any a = ofKind(Kind::String); a.string = std::move(s); return a; }

  // Member lookup for objects; nullptr when absent.
  const Any* get(std::string_view key) const;
  // JavaScript property assignment: replaces in place, integer keys first.
  void set(std::string key, Any value);
  // JavaScript truthiness.
  bool truthy() const;

  friend bool operator==(const Any&, const Any&) = default;
};

// lib0 writeAny / readAny.
void writeAny(Writer& w, const Any& value);
Any readAny(Reader& r, int depth = 0);

// JSON.parse; the error says where the text stops being JSON.
Result<Any> parseJson(std::string_view text);
// JSON.stringify with object keys sorted (so dumps compare as text);
// undefined members are left out, undefined array entries become null.
void writeJson(std::string& out, const Any& value);
std::string toJson(const Any& value);
void writeJsonString(std::string& out, std::string_view s);
void writeJsonNumber(std::string& out, double v);

}  // namespace ombrel::crdt
