#include "crdt/codec.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace ombrel::crdt {

void Reader::setError(std::string_view what) {
  if (error_.empty()) {
    error_ = std::string(what) + " (octet " + std::to_string(pos_) + ")";
  }
  pos_ = data_.size();
}

Reader::Expected Reader::expect(uint64_t value) {
  Expected e;
  e.value = value;
  char buf[16] = {};
  const auto n = static_cast<unsigned>(Writer::putVarUint(buf, value) - buf);
  if (n <= 8) {
    std::memcpy(&e.bytes, buf, 8);
    e.size = n;
    e.keep = n == 8 ? ~uint64_t{0}
             : std::endian::native == std::endian::little ? (uint64_t{1} << (8 * n)) - 1
                                                           : ~(~uint64_t{0} >> (8 * n));
  }
  return e;
}

uint8_t Reader::u8Slow() {
  if (pos_ >= data_.size()) {
    setError("fin inattendue des données");
    return 0;
  }
  return static_cast<uint8_t>(data_[pos_++]);
}

uint64_t Reader::varUintSlow() {
  uint64_t num = 0;
  unsigned shift = 0;
  while (pos_ < data_.size()) {
    const uint8_t r = static_cast<uint8_t>(data_[pos_++]);
    if (shift >= 56) {
      setError("entier hors limites");
      return 0;
    }
    num |= uint64_t{r & 0x7fu} << shift;
    shift += 7;
    if (num > kMaxSafeInteger) {
      setError("entier hors limites");
      return 0;
    }
    if (r < 0x80) return num;
  }
  setError("fin inattendue des données");
  return 0;
}

double Reader::varInt() {
  uint8_t r = u8();
  if (!ok()) return 0;
  uint64_t num = r & 0x3f;
  const bool negative = (r & 0x40) != 0;
  unsigned shift = 6;
  if (r & 0x80) {
    for (;;) {
      r = u8();
      if (!ok()) return 0;
      if (shift >= 56) {
        setError("entier hors limites");
        return 0;
      }
      num |= uint64_t{r & 0x7fu} << shift;
      shift += 7;
      if (num > kMaxSafeInteger) {
        setError("entier hors limites");
        return 0;
      }
      if (r < 0x80) break;
    }
  }
  const double v = static_cast<double>(num);
  return negative ? -v : v;
}

namespace {
uint64_t bigEndian(std::string_view b) {
  uint64_t v = 0;
  for (char c : b) v = (v << 8) | static_cast<uint8_t>(c);
  return v;
}
}  // namespace

float Reader::float32() {
  auto b = take(4);
  if (b.size() != 4) return 0;
  return std::bit_cast<float>(static_cast<uint32_t>(bigEndian(b)));
}

double Reader::float64() {
  auto b = take(8);
  if (b.size() != 8) return 0;
  return std::bit_cast<double>(bigEndian(b));
}

int64_t Reader::bigInt64() {
  auto b = take(8);
  if (b.size() != 8) return 0;
  return static_cast<int64_t>(bigEndian(b));
}

std::string_view Reader::take(uint64_t n) {
  if (!ok()) return {};
  if (n > data_.size() - pos_) {
    setError("fin inattendue des données");
    return {};
  }
  auto v = data_.substr(pos_, n);
  pos_ += n;
  return v;
}

std::string_view Reader::varStringView() {
  const std::string_view bytes = varBytes();
  // TextDecoder in fatal mode, as lib0 decodes: bad UTF-8 is an error.
  if (!utf8::valid(bytes)) {
    setError("chaîne UTF-8 invalide");
    return {};
  }
  return bytes;
}

void Writer::varInt(double v) {
  const bool negative = std::signbit(v);
  uint64_t num = static_cast<uint64_t>(negative ? -v : v);
  u8(static_cast<uint8_t>((num > 0x3f ? 0x80 : 0) | (negative ? 0x40 : 0) | (num & 0x3f)));
  num >>= 6;
  while (num > 0) {
    u8(static_cast<uint8_t>((num > 0x7f ? 0x80 : 0) | (num & 0x7f)));
    num >>= 7;
  }
}

namespace {
void putBigEndian(Writer& w, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) w.u8(static_cast<uint8_t>((v >> (8 * i)) & 0xff));
}
}  // namespace

void Writer::grow(size_t n) {
  const size_t want = std::max({len_ + n, out_.size() * 2, size_t{64}});
  // Only the bytes written are copied; the new ones are written before
  // they are read, so they are not cleared.
  std::string bigger;
  bigger.resize_and_overwrite(want, [this](char* p, size_t size) {
    if (len_) std::memcpy(p, out_.data(), len_);
    return size;
  });
  out_.swap(bigger);
}

void Writer::float32(float v) { putBigEndian(*this, std::bit_cast<uint32_t>(v), 4); }
void Writer::float64(double v) {
  // JavaScript writes one canonical NaN.
  uint64_t bits = std::isnan(v) ? 0x7ff8000000000000ull : std::bit_cast<uint64_t>(v);
  putBigEndian(*this, bits, 8);
}
void Writer::bigInt64(int64_t v) { putBigEndian(*this, static_cast<uint64_t>(v), 8); }

namespace utf8 {

namespace {
bool isCont(uint8_t c) { return (c & 0xc0) == 0x80; }

// Whether the 8 bytes at p are all ASCII.
bool asciiBlock(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080ull) == 0;
}

// A lead byte: how many continuation bytes follow and the range allowed
// for the first of them (need == 0: not a lead byte).
struct Lead {
  size_t need;
  uint8_t lo, hi;
};
Lead classify(uint8_t c) {
  if (c >= 0xc2 && c <= 0xdf) return {1, 0x80, 0xbf};
  if (c >= 0xe0 && c <= 0xef) return {2, uint8_t(c == 0xe0 ? 0xa0 : 0x80), uint8_t(c == 0xed ? 0x9f : 0xbf)};
  if (c >= 0xf0 && c <= 0xf4) return {3, uint8_t(c == 0xf0 ? 0x90 : 0x80), uint8_t(c == 0xf4 ? 0x8f : 0xbf)};
  return {0, 0, 0};
}
}  // namespace

bool valid(std::string_view in) {
  size_t i = 0;
  const size_t n = in.size();
  while (i < n) {
    if (i + 8 <= n && asciiBlock(in.data() + i)) {
      i += 8;
      continue;
    }
    const uint8_t c = static_cast<uint8_t>(in[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    const Lead lead = classify(c);
    if (lead.need == 0 || i + lead.need >= n) return false;
    const uint8_t c1 = static_cast<uint8_t>(in[i + 1]);
    if (c1 < lead.lo || c1 > lead.hi) return false;
    for (size_t k = 2; k <= lead.need; ++k)
      if (!isCont(static_cast<uint8_t>(in[i + k]))) return false;
    i += lead.need + 1;
  }
  return true;
}

uint64_t utf16Length(std::string_view text) {
  uint64_t units = 0;
  size_t i = 0;
  // ASCII, by far the commonest text, counts one unit a byte.
  while (i + 8 <= text.size() && asciiBlock(text.data() + i)) i += 8;
  units += i;
  for (char ch : text.substr(i)) {
    const uint8_t c = static_cast<uint8_t>(ch);
    // Every byte but continuation bytes starts a code point; 4-byte ones
    // count twice in UTF-16.
    units += !isCont(c);
    units += c >= 0xf0;
  }
  return units;
}

}  // namespace utf8

std::string_view Reader::varStringView(uint64_t& utf16Units) {
  const std::string_view bytes = varBytes();
  // ASCII, by far the commonest text, is valid and one unit a byte: one
  // look at each word instead of the validation and the count. Up to 16
  // bytes, where the data holds 16 from the text's start, two words read
  // whole and masked to the text: no loop for the many short texts.
  uint64_t high = 0;
  const size_t n = bytes.size();
  if (std::endian::native == std::endian::little && n > 0 && n <= 16 &&
      static_cast<size_t>(data_.data() + data_.size() - bytes.data()) >= 16) {
    uint64_t a, b;
    std::memcpy(&a, bytes.data(), 8);
    std::memcpy(&b, bytes.data() + 8, 8);
    const uint64_t keepA = n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
    const uint64_t keepB = n <= 8 ? 0 : n == 16 ? ~uint64_t{0} : (uint64_t{1} << (8 * (n - 8))) - 1;
    high = (a & keepA) | (b & keepB);
  } else {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t word;
      std::memcpy(&word, bytes.data() + i, sizeof word);
      high |= word;
    }
    if (const size_t tail = n - i; tail > 0) {
      // The last bytes as one word masked to the text where the data holds
      // a word from there: no loop whose exit varies with the length.
      if (std::endian::native == std::endian::little &&
          static_cast<size_t>(data_.data() + data_.size() - (bytes.data() + i)) >= 8) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        high |= word & ((uint64_t{1} << (8 * tail)) - 1);
      } else {
        for (; i < n; ++i) high |= static_cast<uint8_t>(bytes[i]);
      }
    }
  }
  if ((high & 0x8080808080808080ull) == 0) {
    utf16Units = bytes.size();
    return bytes;
  }
  if (!utf8::valid(bytes)) {
    setError("chaîne UTF-8 invalide");
    utf16Units = 0;
    return {};
  }
  utf16Units = utf8::utf16Length(bytes);
  return bytes;
}

}  // namespace ombrel::crdt
