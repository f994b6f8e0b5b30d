// lib0 binary codecs: the variable-length integers, strings and byte arrays
// the Yjs update encoding is made of.
//
// Reader keeps a sticky error: after the first failure every read returns a
// neutral value and error() keeps the first message (with the byte offset),
// so decoders check once per struct instead of after every field, and the
// same bytes always fail with the same text. Reader and Writer are plain
// values owned by one thread.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace ombrel::crdt {

// Largest integer a JavaScript number holds exactly; lib0 refuses more.
inline constexpr uint64_t kMaxSafeInteger = (uint64_t{1} << 53) - 1;

class Reader {
 public:
  explicit Reader(std::string_view bytes) : data_(bytes) {}

  uint8_t u8() {
    if (pos_ < data_.size()) [[likely]]
      return static_cast<uint8_t>(data_[pos_++]);
    return u8Slow();
  }
  // Inline for a number that ends within its first 7 bytes (49 bits: never
  // over the limit) before the end of the data; the checked loop does the
  // others. A fixed bound where the rest is long enough, so the loop unrolls.
  [[gnu::always_inline]] uint64_t varUint() {
    const size_t rest = data_.size() - pos_;
    if (rest >= 7) [[likely]]
      return varUintWithin(7);
    return varUintWithin(rest);
  }
  // A var-uint that is most often one known number, whose encoding
  // (`expect`, from Writer::putVarUint) is then compared at once instead of
  // decoded byte by byte: the 5-byte client id in a struct's origins.
  struct Expected {
    uint64_t value = 0;
    uint64_t bytes = 0;  // the encoding, first byte at the lowest address
    uint64_t keep = 0;   // the bits of a word read that hold those bytes
    unsigned size = 0;   // 0: longer than a word, never matched
  };
  static Expected expect(uint64_t value);
  [[gnu::always_inline]] uint64_t varUint(const Expected& e) {
    if (e.size != 0 && data_.size() - pos_ >= 8) {
      uint64_t next;
      std::memcpy(&next, data_.data() + pos_, 8);
      // the same first `size` bytes: a var-uint is prefix-free, so it reads as e.value
      if (((next ^ e.bytes) & e.keep) == 0) {
        pos_ += e.size;
        return e.value;
      }
    }
    return varUint();
  }
  // Signed lib0 var-int as a JavaScript number (keeps -0).
  double varInt();
  float float32();
  double float64();
  int64_t bigInt64();
  std::string_view take(uint64_t n);
  std::string_view varBytes() { return take(varUint()); }
  // UTF-8 text; invalid UTF-8 is an error, as for lib0.
  std::string varString() { return std::string(varStringView()); }
  // The same, pointing into the bytes read.
  std::string_view varStringView();
  // The same, measured in UTF-16 code units as it is checked (0 on error):
  // a text content's length, without a second pass over its bytes.
  std::string_view varStringView(uint64_t& utf16Units);

  bool ok() const { return error_.empty(); }
  bool atEnd() const { return pos_ >= data_.size(); }
  size_t pos() const { return pos_; }
  size_t remaining() const { return data_.size() - pos_; }
  // The bytes not read yet, and moving past some of them: for a reading of
  // its own that took only what the checked reads would have accepted.
  const char* cursor() const { return data_.data() + pos_; }
  void skip(size_t n) { pos_ += n; }
  const std::string& error() const { return error_; }
  void setError(std::string_view what);

 private:
  uint8_t u8Slow();
  uint64_t varUintSlow();
  [[gnu::always_inline]] uint64_t varUintWithin(size_t n) {
    const char* p = data_.data() + pos_;
    uint64_t num = 0;
    for (size_t i = 0; i < n; ++i) {
      const auto b = static_cast<uint8_t>(p[i]);
      num |= uint64_t{b & 0x7fu} << (7 * i);
      if (b < 0x80) {
        pos_ += i + 1;
        return num;
      }
    }
    return varUintSlow();
  }

  std::string_view data_;
  size_t pos_ = 0;
  std::string error_;
};

class Writer {
 public:
  void u8(uint8_t v) {
    ensure(1);
    out_[len_++] = static_cast<char>(v);
  }
  void varUint(uint64_t v) { advance(putVarUint(room(10), v)); }
  void varInt(double v);
  void float32(float v);
  void float64(double v);
  void bigInt64(int64_t v);
  void raw(std::string_view bytes) {
    ensure(bytes.size());
    bytes.copy(out_.data() + len_, bytes.size());
    len_ += bytes.size();
  }
  void varBytes(std::string_view bytes) {
    varUint(bytes.size());
    raw(bytes);
  }
  // `utf8` must already be valid UTF-8 (everything the library stores is).
  void varString(std::string_view utf8) { varBytes(utf8); }

  void reserve(size_t n) { ensure(n); }

  // Unchecked writing, for loops that write many small fields: `room(n)`
  // makes room for n bytes and returns where the next byte goes; the put
  // functions write at a cursor and return it past what they wrote;
  // `advance` takes the cursor back once at most n bytes were written.
  char* room(size_t n) {
    ensure(n);
    return out_.data() + len_;
  }
  void advance(char* end) { len_ = static_cast<size_t>(end - out_.data()); }
  // The end of the room made so far: a cursor may run up to it between calls.
  char* limit() { return out_.data() + out_.size(); }
  // Writes up to 10 bytes at p. (A branch-free form storing the spread
  // 7-bit groups as one word measured slower on the editing traces.)
  static char* putVarUint(char* p, uint64_t v) {
    while (v > 0x7f) {
      *p++ = static_cast<char>(0x80 | (v & 0x7f));
      v >>= 7;
    }
    *p++ = static_cast<char>(v);
    return p;
  }
  // The same, unrolled for the small numbers nearly all fields hold
  // (lengths, clocks of a document of some size): a compare per byte
  // instead of the loop's shifts and compares.
  [[gnu::always_inline]] static char* putVarUintShort(char* p, uint64_t v) {
    if (v < 0x80) {
      *p = static_cast<char>(v);
      return p + 1;
    }
    if (v < 0x4000) {
      p[0] = static_cast<char>(v | 0x80);
      p[1] = static_cast<char>(v >> 7);
      return p + 2;
    }
    if (v < 0x200000) {
      p[0] = static_cast<char>(v | 0x80);
      p[1] = static_cast<char>((v >> 7) | 0x80);
      p[2] = static_cast<char>(v >> 14);
      return p + 3;
    }
    return putVarUint(p, v);
  }
  // Short texts are the common case (one keystroke, a key): two
  // overlapping word copies beat a call to memcpy for them.
  static char* putBytes(char* p, std::string_view bytes) {
    const size_t n = bytes.size();
    const char* from = bytes.data();
    if (n >= 8 && n <= 16) {
      uint64_t a, b;
      std::memcpy(&a, from, 8);
      std::memcpy(&b, from + n - 8, 8);
      std::memcpy(p, &a, 8);
      std::memcpy(p + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
      uint32_t a, b;
      std::memcpy(&a, from, 4);
      std::memcpy(&b, from + n - 4, 4);
      std::memcpy(p, &a, 4);
      std::memcpy(p + n - 4, &b, 4);
    } else if (n > 0 && n < 4) {
      p[0] = from[0];
      p[n / 2] = from[n / 2];
      p[n - 1] = from[n - 1];
    } else if (n > 16) {
      std::memcpy(p, from, n);
    }
    return p + n;
  }
  static char* putVarString(char* p, std::string_view utf8) { return putBytes(putVarUint(p, utf8.size()), utf8); }
  std::string take() {
    out_.resize(len_);
    len_ = 0;
    return std::move(out_);
  }
  size_t size() const { return len_; }

 private:
  // The buffer grows ahead of the bytes written (len_ of them), so that a
  // write is a store, not a push_back per byte.
  void ensure(size_t n) {
    if (out_.size() - len_ < n) [[unlikely]]
      grow(n);
  }
  [[gnu::noinline]] void grow(size_t n);

  std::string out_;
  size_t len_ = 0;
};

// UTF-8 text as JavaScript sees it (UTF-16 code units). Cutting it at a
// UTF-16 offset is a content step: content.hpp.
namespace utf8 {

// Whether bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool valid(std::string_view bytes);
// Number of UTF-16 code units of valid UTF-8 text.
uint64_t utf16Length(std::string_view text);

}  // namespace utf8

}  // namespace ombrel::crdt
