#include "crdt/content.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace ombrel::crdt {

Content::Content(const Content& other)
    : kind(other.kind),
      typeRef(other.typeRef),
      deletedLength(other.borrowedSize_ ? 0 : other.deletedLength),
      text(other.str()),
      extra_(other.extra_ ? std::make_unique<ContentExtra>(*other.extra_) : nullptr) {}

Content& Content::operator=(const Content& other) {
  if (this != &other) *this = Content(other);
  return *this;
}

void Content::takeBorrowed() {
  text.assign(borrowed_, borrowedSize_);
  deletedLength = 0;
  borrowedSize_ = 0;
}

const ContentExtra& Content::extraOrNone() const {
  static const ContentExtra none;
  return extra_ ? *extra_ : none;
}

uint64_t Content::length() const {
  switch (kind) {
    case ContentKind::Deleted: return deletedLength;
    case ContentKind::Json: return json().size();
    case ContentKind::String: return utf8::utf16Length(str());
    case ContentKind::Any: return values().size();
    default: return 1;
  }
}

Content Content::splice(uint64_t offset) {
  Content right;
  right.kind = kind;
  switch (kind) {
    case ContentKind::Deleted:
      right.deletedLength = deletedLength - offset;
      deletedLength = offset;
      break;
    case ContentKind::Json: {
      auto& from = json();
      right.json().assign(std::make_move_iterator(from.begin() + static_cast<std::ptrdiff_t>(offset)),
                          std::make_move_iterator(from.end()));
      from.resize(offset);
      break;
    }
    case ContentKind::Any: {
      auto& from = values();
      right.values().assign(std::make_move_iterator(from.begin() + static_cast<std::ptrdiff_t>(offset)),
                            std::make_move_iterator(from.end()));
      from.resize(offset);
      break;
    }
    case ContentKind::String: utf8::split(ownText(), right.text, offset); break;
    default: break;  // length-1 contents are never split
  }
  return right;
}

bool Content::mergeWith(Content& right) {
  if (kind != right.kind) return false;
  switch (kind) {
    case ContentKind::Deleted: deletedLength += right.deletedLength; return true;
    case ContentKind::String: ownText().append(right.str()); return true;
    case ContentKind::Json: {
      auto& into = json();
      auto& from = right.json();
      into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
      return true;
    }
    case ContentKind::Any: {
      auto& into = values();
      auto& from = right.values();
      into.insert(into.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
      return true;
    }
    default: return false;
  }
}

Any Content::jsonValue() const {
  auto v = parseJson(text);
  return v ? std::move(*v) : Any{};
}

namespace utf8 {

Cut cutAt(std::string_view text, uint64_t offset) {
  size_t i = 0;
  uint64_t units = 0;
  const size_t n = text.size();
  // ASCII, eight bytes at a time: one unit a byte.
  while (offset - units >= 8 && i + 8 <= n) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if (word & 0x8080808080808080ull) break;
    i += 8;
    units += 8;
  }
  while (i < n && units < offset) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (c < 0x80) {
      ++i;
      ++units;
    } else if (c < 0xe0) {
      i += 2;
      ++units;
    } else if (c < 0xf0) {
      i += 3;
      ++units;
    } else {
      if (units + 1 == offset) return {i, true};
      i += 4;
      units += 2;
    }
  }
  return {i < n ? i : n, false};
}

std::string tail(std::string_view text, uint64_t offset) {
  const Cut cut = cutAt(text, offset);
  if (!cut.insidePair) return std::string(text.substr(cut.byte));
  std::string out(kReplacement);
  out.append(text.substr(std::min(cut.byte + 4, text.size())));
  return out;
}

void split(std::string& left, std::string& right, uint64_t offset) {
  const Cut cut = cutAt(left, offset);
  if (!cut.insidePair) {
    right.assign(left, cut.byte);
    left.resize(cut.byte);
    return;
  }
  right.assign(kReplacement);
  right.append(left, std::min(cut.byte + 4, left.size()));
  left.resize(cut.byte);
  left.append(kReplacement);
}

}  // namespace utf8

}  // namespace ombrel::crdt
