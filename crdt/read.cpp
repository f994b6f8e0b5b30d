#include "crdt/read.hpp"

#include <algorithm>
#include <cstring>

#include "crdt/dump.hpp"

namespace ombrel::crdt {

namespace {

// The values an item holds, as getContent() lists them.
void appendValues(const Item& item, std::vector<Value>& out) {
  const Content& c = item.content;
  switch (c.kind) {
    case ContentKind::Any:
      for (const auto& v : c.values()) out.push_back({Value::Kind::Any, v, nullptr, {}});
      break;
    case ContentKind::Json:
      for (const auto& j : c.json()) {
        Value v;
        if (j != "undefined") v.any = parseJson(j).value_or(Any{});
        out.push_back(std::move(v));
      }
      break;
    case ContentKind::Binary: {
      Value v{Value::Kind::Binary, Any::ofKind(Any::Kind::Bytes), nullptr, {}};
      v.any.string = std::string(c.str());
      out.push_back(std::move(v));
      break;
    }
    case ContentKind::String: {
      // One entry per UTF-16 unit, as String.prototype.split('') does; a
      // lone half of a pair can only be shown as U+FFFD.
      const std::string_view text = c.str();
      for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        const size_t n = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
        if (n == 4) {
          out.push_back({Value::Kind::Any, Any::of(std::string(utf8::kReplacement)), nullptr, {}});
          out.push_back({Value::Kind::Any, Any::of(std::string(utf8::kReplacement)), nullptr, {}});
        } else {
          out.push_back({Value::Kind::Any, Any::of(std::string(text.substr(i, n))), nullptr, {}});
        }
        i += n;
      }
      break;
    }
    case ContentKind::Embed: out.push_back({Value::Kind::Any, c.jsonValue(), nullptr, {}}); break;
    case ContentKind::Type: out.push_back({Value::Kind::Type, {}, item.type(), {}}); break;
    case ContentKind::Doc: out.push_back({Value::Kind::Doc, {}, nullptr, std::string(c.str())}); break;
    default: break;
  }
}

std::optional<Value> lastValue(const Item& item) {
  std::vector<Value> values;
  appendValues(item, values);
  if (values.empty()) return std::nullopt;
  return std::move(values.back());
}

}  // namespace

Attributes RunAttributes::copy() const {
  Attributes a;
  a.reserve(entries_.size());
  for (const auto& [name, e] : entries_) a.emplace_back(std::string(name), e.value);
  return a;
}

const TextRunView* TextRunCursor::emit(const Value* embed) {
  view_.reset();
  view_.emplace(TextRunView{embed ? std::string_view{} : std::string_view(str_), embed, current_});
  return &*view_;
}

const TextRunView* TextRunCursor::next() {
  if (pendingEmbed_) {
    embed_ = lastValue(*pendingEmbed_);
    pendingEmbed_ = nullptr;
    return emit(embed_ ? &*embed_ : nullptr);
  }
  str_.clear();
  while (n_) {
    const Item* n = n_;
    n_ = n->right;
    if (n->deleted) continue;
    switch (n->content.kind) {
      case ContentKind::String: str_.append(n->content.str()); break;
      case ContentKind::Embed:
      case ContentKind::Type:
        if (!str_.empty()) {
          pendingEmbed_ = n;
          return emit(nullptr);
        }
        embed_ = lastValue(*n);
        // an embed without a value is an empty run, as the delta gives it
        if (!embed_) return emit(nullptr);
        return emit(&*embed_);
      case ContentKind::Format: {
        if (!str_.empty()) {
          n_ = n;  // the text before it is a run of its own
          return emit(nullptr);
        }
        Any value = n->content.jsonValue();
        const std::string_view key = n->content.key();
        if (value.kind == Any::Kind::Null) {
          current_.entries_.erase(key);
        } else {
          RunAttributes::Entry& e = current_.entries_[key];
          e.json.clear();
          writeJson(e.json, value);
          e.value = std::move(value);
        }
        break;
      }
      default: break;
    }
  }
  if (!str_.empty()) return emit(nullptr);
  return nullptr;
}

void forEachTextRun(const Type& text, const std::function<void(const TextRunView&)>& f) {
  TextRunCursor cursor(text);
  while (const TextRunView* run = cursor.next()) f(*run);
}

std::vector<TextRun> textRuns(const Type& text) {
  std::vector<TextRun> runs;
  forEachTextRun(text, [&](const TextRunView& r) {
    TextRun run;
    if (r.embed) run.embed = *r.embed;
    else run.text = std::string(r.text);
    run.attributes = r.attributes.copy();
    runs.push_back(std::move(run));
  });
  return runs;
}

std::string plainText(const Type& text) {
  std::string out;
  // Its length counts UTF-16 units, a byte or more each in UTF-8 (and any
  // other values, one unit each): the usual text, ASCII, fills that many
  // bytes. Written in place up to there, a short piece copied as 16 bytes
  // (a string's buffer holds that many: inline, or more on the heap), so
  // that a text of many pieces costs no call for each; what does not fit
  // is appended after.
  const size_t room = text.length + 16;
  const Item* n = text.start;
  out.resize_and_overwrite(room, [&n, room](char* p, size_t) {
    size_t at = 0;
    for (; n; n = n->right) {
      if (n->deleted || n->content.kind != ContentKind::String) continue;
      // (16 bytes are readable from a borrowed text's start too)
      const std::string_view piece = n->content.str();
      const size_t size = piece.size();
      if (size > room - 16 - at) break;
      std::memcpy(p + at, piece.data(), size <= 16 ? 16 : size);
      at += size;
    }
    return at;
  });
  for (; n; n = n->right)
    if (!n->deleted && n->content.kind == ContentKind::String) out.append(n->content.str());
  return out;
}

std::vector<std::pair<std::string, Value>> mapEntries(const Type& map) {
  std::vector<std::pair<std::string, Value>> out;
  for (const auto& [key, item] : map.map) {
    if (item->deleted) continue;
    if (auto v = lastValue(*item)) out.emplace_back(key, std::move(*v));
  }
  return out;
}

std::optional<Value> mapGet(const Type& map, std::string_view key) {
  auto it = map.map.find(key);
  if (it == map.map.end() || it->second->deleted) return std::nullopt;
  return lastValue(*it->second);
}

std::vector<Value> arrayItems(const Type& array) {
  std::vector<Value> out;
  for (const Item* n = array.start; n; n = n->right)
    if (!n->deleted && n->countable()) appendValues(*n, out);
  return out;
}

std::string valueText(const Value& value) {
  switch (value.kind) {
    case Value::Kind::Any:
      if (value.any.kind == Any::Kind::String) return value.any.string;
      return toJson(value.any);
    case Value::Kind::Binary: return toJson(value.any);
    case Value::Kind::Doc: return value.guid;
    case Value::Kind::Type: {
      const Type& t = *value.type;
      if (t.ref == TypeRef::Text || t.ref == TypeRef::XmlText) return plainText(t);
      return dumpType(t);
    }
  }
  return {};
}

TypeRef inferRootKind(const Type& root) {
  if (!root.map.empty() && !root.start) return TypeRef::Map;
  for (const Item* n = root.start; n; n = n->right) {
    if (n->gc) continue;
    switch (n->content.kind) {
      case ContentKind::String:
      case ContentKind::Format:
      case ContentKind::Embed: return TypeRef::Text;
      case ContentKind::Type:
        if (n->content.typeRef == TypeRef::XmlElement || n->content.typeRef == TypeRef::XmlText)
          return TypeRef::XmlFragment;
        break;
      default: break;
    }
  }
  return TypeRef::Array;
}

}  // namespace ombrel::crdt
