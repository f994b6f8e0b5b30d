// lib0 binary codecs: the variable-length integers, strings and byte arrays
// the Yjs update encoding is made of.
//
// Reader keeps a sticky error: after the first failure every read returns a
// neutral value and error() keeps the first message (with the byte offset),
// so decoders check once per struct instead of after every field, and the
// same bytes always fail with the same text. Reader and Writer are plain
// values owned by one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ombrel::crdt {

// Largest integer a JavaScript number holds exactly; lib0 refuses more.
inline constexpr uint64_t kMaxSafeInteger = (uint64_t{1} << 53) - 1;

class Reader {
 public:
  explicit Reader(std::string_view bytes) : data_(bytes) {}

  uint8_t u8();
  uint64_t varUint();
  // Signed lib0 var-int as a JavaScript number (keeps -0).
  double varInt();
  float float32();
  double float64();
  int64_t bigInt64();
  std::string_view take(uint64_t n);
  std::string_view varBytes() { return take(varUint()); }
  // UTF-8 text; invalid UTF-8 is an error, as for lib0.
  std::string varString();

  bool ok() const { return error_.empty(); }
  bool atEnd() const { return pos_ >= data_.size(); }
  size_t pos() const { return pos_; }
  size_t remaining() const { return data_.size() - pos_; }
  const std::string& error() const { return error_; }
  void setError(std::string_view what);

 private:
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
  void varUint(uint64_t v) {
    ensure(10);
    char* p = out_.data() + len_;
    while (v > 0x7f) {
      *p++ = static_cast<char>(0x80 | (v & 0x7f));
      v >>= 7;
    }
    *p++ = static_cast<char>(v);
    len_ = static_cast<size_t>(p - out_.data());
  }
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
    if (out_.size() - len_ < n) grow(n);
  }
  void grow(size_t n);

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
