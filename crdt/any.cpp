/*
 * Holds a dynamic value modelled on JavaScript's and moves it between memory, a tagged binary form
 * and JSON text. writeAny and readAny mirror each other tag by tag, while parseJson and writeJson
 * do the same for text with less fidelity, since JSON has no undefined, bytes or big integers.
 * Both readers build objects through Any::set, which fixes member order and replaces duplicates.
 * Both also limit nesting, because they recurse once per level.
 */
#include "crdt/any.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace ombrel::crdt {

namespace {

// Nesting beyond this is refused rather than risking the stack.
constexpr int kMaxDepth = 512;

// Canonical array index ("0", "17", not "017"), below 2^32 - 1.
bool arrayIndex(std::string_view key, uint64_t& index) {
  // The largest index, 4294967294, has ten digits, so a longer key cannot be one. The cap also
  // keeps `v` from overflowing.
  if (key.empty() || key.size() > 10) return false;
  if (key.size() > 1 && key[0] == '0') return false;
  uint64_t v = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v >= 4294967295ull) return false;
  index = v;
  return true;
}

}  // namespace

// Linear search that does not look at `kind`. The pointer refers into this object's own storage,
// so a later `set` that adds a member may invalidate it.
const Any* Any::get(std::string_view key) const {
  for (const auto& [k, v] : object)
    if (k == key) return &v;
  return nullptr;
}

// Keeps the order JavaScript gives own keys: index keys ascending, then the others as they were
// added. Setting "b", "10", then "2" leaves "2", "10", "b". An existing key gets the new value but
// keeps its place.
void Any::set(std::string key, Any value) {
  for (auto& [k, v] : object) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  uint64_t index;
  if (arrayIndex(key, index)) {
    // Integer keys come first, in ascending order.
    auto pos = object.begin();
    while (pos != object.end()) {
      uint64_t other;
      // Stopping at the first key that is no index relies on the index keys forming a sorted run
      // at the front, which holds as long as members are added through `set`.
      if (!arrayIndex(pos->first, other) || other > index) break;
      ++pos;
    }
    object.emplace(pos, std::move(key), std::move(value));
    return;
  }
  object.emplace_back(std::move(key), std::move(value));
}

// JavaScript's rules: zero, NaN and the empty string are false, whereas bytes, arrays and objects
// are true even when empty.
bool Any::truthy() const {
  switch (kind) {
    case Kind::Undefined:
    case Kind::Null: return false;
    case Kind::Bool: return boolean;
    case Kind::Number: return number != 0 && !std::isnan(number);
    case Kind::BigInt: return bigint != 0;
    case Kind::String: return !string.empty();
    default: return true;
  }
}

// The tags are the stored format and must match the cases of readAny. Lengths go before contents,
// as the reader needs the count to know where a container ends.
void writeAny(Writer& w, const Any& v) {
  switch (v.kind) {
    case Any::Kind::Undefined: w.u8(127); break;
    case Any::Kind::Null: w.u8(126); break;
    case Any::Kind::Bool: w.u8(v.boolean ? 120 : 121); break;
    case Any::Kind::Number: {
      const double n = v.number;
      // The first form that loses nothing is taken: 5 goes out as a variable-length integer, 0.5
      // as a 32-bit float because it survives the round trip, and 0.1 as a 64-bit float. NaN
      // equals nothing, itself included, so it is sent to the last branch explicitly.
      if (std::isfinite(n) && std::floor(n) == n && std::fabs(n) <= 2147483647.0) {
        w.u8(125);
        w.varInt(n);
      } else if (std::isnan(n) ? false : static_cast<double>(static_cast<float>(n)) == n) {
        w.u8(124);
        w.float32(static_cast<float>(n));
      } else {
        w.u8(123);
        w.float64(n);
      }
      break;
    }
    case Any::Kind::BigInt: w.u8(122); w.bigInt64(v.bigint); break;
    case Any::Kind::String: w.u8(119); w.varString(v.string); break;
    // Bytes share the `string` field with text; only `kind` tells them apart.
    case Any::Kind::Bytes: w.u8(116); w.varBytes(v.string); break;
    case Any::Kind::Array:
      w.u8(117);
      w.varUint(v.array.size());
      for (const auto& e : v.array) writeAny(w, e);
      break;
    case Any::Kind::Object:
      w.u8(118);
      w.varUint(v.object.size());
      // Undefined members are written too, unlike in writeJson.
      for (const auto& [k, e] : v.object) {
        w.varString(k);
        writeAny(w, e);
      }
      break;
  }
}

// Failure is reported through the reader, not the return value: the caller must test `r.ok()`
// before using the result, which may be undefined or partly filled.
Any readAny(Reader& r, int depth) {
  if (depth > kMaxDepth) {
    r.setError("valeur imbriquée trop profondément");
    return {};
  }
  const uint8_t tag = r.u8();
  if (!r.ok()) return {};
  Any a;
  switch (tag) {
    case 127: return a;
    case 126: a.kind = Any::Kind::Null; return a;
    case 125: a.kind = Any::Kind::Number; a.number = r.varInt(); return a;
    case 124: a.kind = Any::Kind::Number; a.number = r.float32(); return a;
    case 123: a.kind = Any::Kind::Number; a.number = r.float64(); return a;
    case 122: a.kind = Any::Kind::BigInt; a.bigint = r.bigInt64(); return a;
    case 121: return Any::of(false);
    case 120: return Any::of(true);
    case 119: a.kind = Any::Kind::String; a.string = r.varString(); return a;
    case 118: {
      a.kind = Any::Kind::Object;
      const uint64_t n = r.varUint();
      // The count comes from the input, so `r.ok()` is tested on each turn to stop at the first
      // failed read instead of running through the declared count.
      for (uint64_t i = 0; i < n && r.ok(); ++i) {
        std::string key = r.varString();
        Any value = readAny(r, depth + 1);
        if (!r.ok()) break;
        // Plain assignment in JavaScript: "__proto__" sets the prototype
        // and never becomes an own key.
        if (key == "__proto__") continue;
        // Going through `set` makes the last of several equal keys win and restores the key order
        // whatever order the input had.
        a.set(std::move(key), std::move(value));
      }
      return a;
    }
    case 117: {
      a.kind = Any::Kind::Array;
      const uint64_t n = r.varUint();
      for (uint64_t i = 0; i < n && r.ok(); ++i) a.array.push_back(readAny(r, depth + 1));
      return a;
    }
    case 116: a.kind = Any::Kind::Bytes; a.string = std::string(r.varBytes()); return a;
    default:
      r.setError("type de valeur inconnu " + std::to_string(tag));
      return {};
  }
}

namespace {

// Recursive descent over one text. Each parsing method starts with `i_` on the first character of
// its construct and leaves it just past the last one. Errors are not returned but recorded in
// `err_`, which `run` checks at the end.
class JsonParser {
 public:
  explicit JsonParser(std::string_view t) : t_(t) {}

  Result<Any> run() {
    Any v = value(0);
    skipWs();
    // Only whitespace may follow the value, so "1 2" is refused.
    if (err_.empty() && i_ != t_.size()) error("caractère inattendu");
    if (!err_.empty()) return fail(err_);
    return v;
  }

 private:
  // The first error wins, as later ones are only its consequences. Moving `i_` to the end makes
  // the bounds checks of the callers stop the parse, and it must come after the message, which
  // records the byte position.
  void error(std::string_view what) {
    if (err_.empty()) err_ = "JSON invalide : " + std::string(what) + " (position " + std::to_string(i_) + ")";
    i_ = t_.size();
  }
  void skipWs() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
  }
  // Compares only the length of `word`: in "truex" the literal matches, and the leftover "x" is
  // refused by whoever called value().
  bool literal(std::string_view word) {
    if (t_.substr(i_, word.size()) == word) {
      i_ += word.size();
      return true;
    }
    error("littéral inconnu");
    return false;
  }
  Any value(int depth) {
    // Counting starts at 0, so a value inside 512 containers is the deepest one accepted.
    if (depth > kMaxDepth) {
      error("imbrication trop profonde");
      return {};
    }
    skipWs();
    if (i_ >= t_.size()) {
      error("fin inattendue");
      return {};
    }
    const char c = t_[i_];
    if (c == '{') return object(depth);
    if (c == '[') return array(depth);
    if (c == '"') return Any::of(string());
    if (c == 't') return literal("true") ? Any::of(true) : Any{};
    if (c == 'f') return literal("false") ? Any::of(false) : Any{};
    if (c == 'n') return literal("null") ? Any::null() : Any{};
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    error("caractère inattendu");
    return {};
  }
  // Checks the JSON grammar by hand first, since from_chars is laxer: it would take "1." or "017",
  // for example.
  Any number() {
    const size_t start = i_;
    if (t_[i_] == '-') ++i_;
    auto digits = [&] {
      size_t s = i_;
      while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
      return i_ - s;
    };
    // A leading zero stands alone. In "017" the number ends after "0", and the "1" is then refused
    // as an unexpected character.
    if (i_ < t_.size() && t_[i_] == '0') ++i_;
    else if (digits() == 0) {
      error("nombre invalide");
      return {};
    }
    if (i_ < t_.size() && t_[i_] == '.') {
      ++i_;
      if (digits() == 0) {
        error("nombre invalide");
        return {};
      }
    }
    if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
      ++i_;
      if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
      if (digits() == 0) {
        error("nombre invalide");
        return {};
      }
    }
    double v = 0;
    // from_chars ignores the locale, and it leaves `v` unchanged when the number is out of range,
    // so that case has to set it.
    auto res = std::from_chars(t_.data() + start, t_.data() + i_, v);
    if (res.ec == std::errc::result_out_of_range) {
      // Too large rounds to infinity, too small to zero, as in JavaScript.
      const bool neg = t_[start] == '-';
      bool tiny = false;
      for (size_t k = start; k < i_; ++k) {
        if (t_[k] == 'e' || t_[k] == 'E') {
          tiny = k + 1 < i_ && t_[k + 1] == '-';
          break;
        }
      }
      v = tiny ? (neg ? -0.0 : 0.0) : (neg ? -HUGE_VAL : HUGE_VAL);
    }
    return Any::of(v);
  }
  // Expects a code point that is not a surrogate; string() replaces those beforehand. U+20AC takes
  // the three-byte branch and gives e2 82 ac.
  static void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) out.push_back(static_cast<char>(cp));
    else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
      out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
  }
  // Gives -1 when fewer than four characters remain or one is not a hex digit. `i_` advances only
  // on success.
  int hex4() {
    if (i_ + 4 > t_.size()) return -1;
    int v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = t_[i_ + k];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= c - '0';
      else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
      else return -1;
    }
    i_ += 4;
    return v;
  }
  std::string string() {
    ++i_;  // opening quote
    std::string out;
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (c == '"') {
        ++i_;
        return out;
      }
      // The cast matters where `char` is signed: bytes of a multi-byte UTF-8 character would be
      // negative and pass for control characters. Such bytes are copied as they are.
      if (static_cast<uint8_t>(c) < 0x20) {
        error("caractère de contrôle dans une chaîne");
        return out;
      }
      if (c != '\\') {
        out.push_back(c);
        ++i_;
        continue;
      }
      // A backslash as the last character leaves the loop and is reported as an unterminated
      // string.
      if (++i_ >= t_.size()) break;
      const char e = t_[i_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          int u = hex4();
          if (u < 0) {
            error("échappement \\u invalide");
            return out;
          }
          uint32_t cp = static_cast<uint32_t>(u);
          if (cp >= 0xd800 && cp <= 0xdbff && t_.substr(i_, 2) == "\\u") {
            const size_t save = i_;
            i_ += 2;
            int lo = hex4();
            if (lo >= 0xdc00 && lo <= 0xdfff) {
              cp = 0x10000 + ((cp - 0xd800) << 10) + (static_cast<uint32_t>(lo) - 0xdc00);
            } else {
              i_ = save;
            }
          }
          // A lone surrogate cannot be stored as UTF-8; JavaScript would
          // encode it as U+FFFD anyway.
          if (cp >= 0xd800 && cp <= 0xdfff) cp = 0xfffd;
          appendUtf8(out, cp);
          break;
        }
        default: error("échappement invalide"); return out;
      }
    }
    error("chaîne non terminée");
    return out;
  }
  // The empty array is handled before the loop because each turn demands a value. That is also why
  // "[1,]" fails: after the comma, value() meets the bracket.
  Any array(int depth) {
    ++i_;
    Any a;
    a.kind = Any::Kind::Array;
    skipWs();
    if (i_ < t_.size() && t_[i_] == ']') {
      ++i_;
      return a;
    }
    while (err_.empty()) {
      a.array.push_back(value(depth + 1));
      skipWs();
      if (i_ < t_.size() && t_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < t_.size() && t_[i_] == ']') {
        ++i_;
        return a;
      }
      // Also reached after value() has failed, as `i_` is then at the end; error() keeps the
      // earlier message.
      error("',' ou ']' attendu");
    }
    return a;
  }
  Any object(int depth) {
    ++i_;
    Any a;
    a.kind = Any::Kind::Object;
    skipWs();
    if (i_ < t_.size() && t_[i_] == '}') {
      ++i_;
      return a;
    }
    while (err_.empty()) {
      skipWs();
      if (i_ >= t_.size() || t_[i_] != '"') {
        error("clé attendue");
        break;
      }
      std::string key = string();
      skipWs();
      if (i_ >= t_.size() || t_[i_] != ':') {
        error("':' attendu");
        break;
      }
      ++i_;
      Any v = value(depth + 1);
      // With a repeated key the last value wins: {"a":1,"a":2} holds a = 2. "__proto__" is an
      // ordinary key here, as in JavaScript's JSON.parse, whereas readAny drops it.
      a.set(std::move(key), std::move(v));
      skipWs();
      if (i_ < t_.size() && t_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < t_.size() && t_[i_] == '}') {
        ++i_;
        return a;
      }
      error("',' ou '}' attendu");
    }
    return a;
  }

  // A view, not a copy: the text must outlive the parser. The resulting value owns its strings.
  std::string_view t_;
  size_t i_ = 0;
  // Empty as long as nothing has failed; the loops of array() and object() test it.
  std::string err_;
};

}  // namespace

Result<Any> parseJson(std::string_view text) { return JsonParser(text).run(); }

void writeJsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    const auto c = static_cast<uint8_t>(ch);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        if (c < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

void writeJsonNumber(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out.append("null");
    return;
  }
  // Catches negative zero as well, which is written without its sign.
  if (v == 0) {
    out.push_back('0');
    return;
  }
  // Shortest round-trip digits, laid out as Number.prototype.toString does.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  std::string digits;
  size_t k = 0;
  bool neg = false;
  if (sci[k] == '-') {
    neg = true;
    ++k;
  }
  for (; k < sci.size() && sci[k] != 'e'; ++k)
    if (sci[k] != '.') digits.push_back(sci[k]);
  // The scientific form always has an exponent, so `k` stands on the "e" here. For 12.5 the text
  // is 1.25e+01, which gives the digits 125 and an exponent of 1.
  const int e10 = std::atoi(std::string(sci.substr(k + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int n = e10 + 1;  // value = 0.DIGITS * 10^n
  const int len = static_cast<int>(digits.size());
  if (neg) out.push_back('-');
  // The four layouts by example: 1200 has digits 12 and n = 4, so two zeros are appended; 12.5 has
  // n = 2, so the point goes after two digits; 0.00012 has n = -3, so three zeros follow "0.";
  // 1e21 has n = 22 and 1e-7 has n = -6, so both keep an exponent.
  if (len <= n && n <= 21) {
    out.append(digits);
    out.append(static_cast<size_t>(n - len), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, 0, static_cast<size_t>(n));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(n));
  } else if (-6 < n && n <= 0) {
    out.append("0.");
    out.append(static_cast<size_t>(-n), '0');
    out.append(digits);
  } else {
    out.push_back(digits[0]);
    if (len > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(n - 1 >= 0 ? '+' : '-');
    out.append(std::to_string(std::abs(n - 1)));
  }
}

void writeJson(std::string& out, const Any& v) {
  switch (v.kind) {
    // Undefined becomes null at the top level and in arrays, where dropping it would shift the
    // later elements. Objects leave such members out.
    case Any::Kind::Undefined:
    case Any::Kind::Null: out.append("null"); break;
    case Any::Kind::Bool: out.append(v.boolean ? "true" : "false"); break;
    case Any::Kind::Number: writeJsonNumber(out, v.number); break;
    // Written as bare digits, so parsing the text again yields a Number, not a BigInt.
    case Any::Kind::BigInt: out.append(std::to_string(v.bigint)); break;
    case Any::Kind::String: writeJsonString(out, v.string); break;
    case Any::Kind::Bytes: {
      // A Uint8Array stringifies as an object of its indices.
      out.push_back('{');
      std::vector<std::string> keys;
      for (size_t i = 0; i < v.string.size(); ++i) keys.push_back(std::to_string(i));
      std::vector<size_t> order(keys.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      // Indices are sorted as text, matching the member order used for objects below: "10" comes
      // before "2".
      std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
      bool first = true;
      for (size_t i : order) {
        if (!first) out.push_back(',');
        first = false;
        writeJsonString(out, keys[i]);
        out.push_back(':');
        out.append(std::to_string(static_cast<uint8_t>(v.string[i])));
      }
      out.push_back('}');
      break;
    }
    case Any::Kind::Array: {
      out.push_back('[');
      for (size_t i = 0; i < v.array.size(); ++i) {
        if (i) out.push_back(',');
        writeJson(out, v.array[i]);
      }
      out.push_back(']');
      break;
    }
    case Any::Kind::Object: {
      std::vector<const Any::Member*> members;
      for (const auto& m : v.object)
        if (m.second.kind != Any::Kind::Undefined) members.push_back(&m);
      // Sorting by key bytes makes the text independent of the order in which members were set.
      // Only pointers are sorted, so the value itself keeps its order.
      std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->first < b->first; });
      out.push_back('{');
      bool first = true;
      for (const auto* m : members) {
        if (!first) out.push_back(',');
        first = false;
        writeJsonString(out, m->first);
        out.push_back(':');
        writeJson(out, m->second);
      }
      out.push_back('}');
      break;
    }
  }
}

std::string toJson(const Any& v) {
  std::string out;
  writeJson(out, v);
  return out;
}

}  // namespace ombrel::crdt
