/*
 * Stores what an item holds, and cuts or joins it at clock offsets. The text sits in one of four
 * places told by `held_`, three of which share the union with a deleted run's length, so new bytes
 * are built before old ones are released. Splitting a string turns the UTF-16 offset into a byte
 * offset with utf8::cutAt, fills the right half, then shortens the left. Merging appends the right
 * content to the left one.
 */
#include "crdt/content.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace ombrel::crdt {

Content::Content(Content&& other) noexcept
    : size_(other.size_), kind(other.kind), typeRef(other.typeRef), held_(other.held_) {
  deletedLength = other.deletedLength;  // the union's bytes, whatever it holds
  // Only an owning source is emptied, so that its destructor does not free what now belongs here.
  // An inline or borrowed source keeps its text.
  if (other.held_ == Held::Heap || other.held_ == Held::Extra) {
    other.held_ = Held::Inline;
    other.size_ = 0;
    other.deletedLength = 0;
  }
}

Content& Content::operator=(Content&& other) noexcept {
  if (this == &other) return *this;
  freeText();
  kind = other.kind;
  typeRef = other.typeRef;
  held_ = other.held_;
  size_ = other.size_;
  deletedLength = other.deletedLength;
  if (other.held_ == Held::Heap || other.held_ == Held::Extra) {
    other.held_ = Held::Inline;
    other.size_ = 0;
    other.deletedLength = 0;
  }
  return *this;
}

Content::Content(const Content& other) : kind(other.kind), typeRef(other.typeRef) {
  if (other.held_ == Held::Extra) {
    extra_ = new ContentExtra(*other.extra_);
    held_ = Held::Extra;
    size_ = other.size_;
  } else if (other.held_ == Held::Inline) {
    deletedLength = other.deletedLength;
    size_ = other.size_;
  } else {
    // `held_` is still Inline here, so setText frees nothing. A block cut down to 8 bytes or fewer
    // is copied in place.
    setText(other.str());  // a borrowed text too: the copy holds its own
  }
}

Content& Content::operator=(const Content& other) {
  if (this != &other) *this = Content(other);
  return *this;
}

namespace {

// A block for a text of `size` bytes: room to grow it by appending, and
// always 16 readable bytes from its start. Its capacity follows from the
// size it holds (the block of the size it was made for, or a larger one).
size_t blockFor(size_t size) { return std::bit_ceil(size + 16); }

}  // namespace

void Content::setText(std::string_view text) {
  if (held_ == Held::Extra) {
    extra_->text.assign(text);
  } else if (text.size() <= sizeof inline_) {
    // Built aside first: `text` may view this content's own bytes, which freeText may release.
    char in[sizeof inline_] = {};
    if (!text.empty()) std::memcpy(in, text.data(), text.size());
    freeText();
    std::memcpy(inline_, in, sizeof inline_);
    held_ = Held::Inline;
  } else {
    char* block = new char[blockFor(text.size())];
    std::memcpy(block, text.data(), text.size());
    freeText();
    at_ = block;
    held_ = Held::Heap;
  }
  // Kept for out-of-line text too, since strSize() reads only this field.
  size_ = static_cast<uint32_t>(text.size());
}

void Content::appendText(std::string_view more) {
  if (more.empty()) return;
  const size_t size = size_ + more.size();
  if (held_ == Held::Extra) {
    // The capacity is recomputed from the current size: 9 bytes imply a block of 32, which takes
    // appends up to 16 bytes, and 17 needs a new one of 64. After a truncation this can only
    // underestimate the block.
    extra_->text.append(more);
  } else if (held_ == Held::Heap && size + 16 <= blockFor(size_)) {
    std::memcpy(const_cast<char*>(at_) + size_, more.data(), more.size());
  } else if (size <= sizeof inline_) {
    char in[sizeof inline_] = {};
    std::memcpy(in, str().data(), size_);
    std::memcpy(in + size_, more.data(), more.size());
    freeText();
    std::memcpy(inline_, in, sizeof inline_);
    held_ = Held::Inline;
  } else {
    char* block = new char[blockFor(size)];
    std::memcpy(block, str().data(), size_);
    std::memcpy(block + size_, more.data(), more.size());
    // Freed only after both copies, as `more` may view the old block.
    freeText();
    at_ = block;
    held_ = Held::Heap;
  }
  size_ = static_cast<uint32_t>(size);
}

void Content::truncateText(size_t size) {
  if (size >= size_) return;
  if (held_ == Held::Borrowed) return setText(str().substr(0, size));
  if (held_ == Held::Extra) extra_->text.resize(size);
  // Inline and heap texts just shrink: the bytes stay where they are, and a block is kept even for
  // a text that would fit in place.
  size_ = static_cast<uint32_t>(size);
}

// Expects no out-of-line parts yet, which extra() checks. The text is read before `extra_`
// overwrites the union; a deleted run's length would be lost there.
void Content::makeExtra() {
  auto* made = new ContentExtra;
  made->text = str();
  freeText();
  extra_ = made;
  held_ = Held::Extra;
}

const ContentExtra& Content::extraOrNone() const {
  // One shared empty value, so that const reads never allocate.
  static const ContentExtra none;
  return held_ == Held::Extra ? *extra_ : none;
}

uint64_t Content::length() const {
  switch (kind) {
    case ContentKind::Deleted: return deletedLength;
    case ContentKind::Json: return json().size();
    case ContentKind::String: return utf8::utf16Length(str());
    case ContentKind::Any: return values().size();
    // Other kinds take one clock unit, whatever they hold; a Doc's options do not count.
    default: return 1;
  }
}

// `offset` must not exceed length(): a deleted run's subtraction would wrap, and the list
// iterators would pass the end. A run of 10 cut at 3 keeps 3 and returns 7. The right half gets
// the kind, but not `typeRef` or the key.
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
      // Drops the moved-from entries, so that length() is `offset` again.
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
    case ContentKind::String: {
      // as utf8::split, without a string for the kept part
      const std::string_view text = str();
      const utf8::Cut cut = utf8::cutAt(text, offset);
      if (!cut.insidePair) {
        // The right half is copied first, while `text` still views the uncut bytes.
        right.setText(text.substr(cut.byte));
        truncateText(cut.byte);
      } else {
        // Each half gets one replacement of one unit for the pair's two, so the lengths still add
        // up: "a😀b" cut at 2 gives two units on each side.
        std::string rest(utf8::kReplacement);
        rest.append(text.substr(std::min(cut.byte + 4, text.size())));
        right.setText(rest);
        truncateText(cut.byte);
        appendText(utf8::kReplacement);
      }
      break;
    }
    default: break;  // length-1 contents are never split
  }
  return right;
}

// Text is copied and list entries are moved out of `right`. The item's own length is left to the
// caller, as in tryToMergeWithLefts.
bool Content::mergeWith(Content& right) {
  if (!mergesWith(right)) return false;
  switch (kind) {
    case ContentKind::Deleted: deletedLength += right.deletedLength; return true;
    case ContentKind::String: appendText(right.str()); return true;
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
  auto v = parseJson(str());
  // A text that does not parse yields a default Any.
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
    // A high bit set in any byte means non-ASCII: the loop below then goes on from this word, one
    // code point at a time.
    if (word & 0x8080808080808080ull) break;
    i += 8;
    units += 8;
  }
  while (i < n && units < offset) {
    // The lead byte gives the sequence's size; 4-byte sequences alone count two units.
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
      // One unit is left but this code point takes two, so the offset falls inside it.
      if (units + 1 == offset) return {i, true};
      i += 4;
      units += 2;
    }
  }
  // An offset past the end gives the text's size, as does a last sequence cut short.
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
    // `right` must be another string than `left`, which is read here before it is cut.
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
