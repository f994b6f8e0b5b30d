#include "crdt/dump.hpp"

#include <algorithm>
#include <deque>
#include <memory>

#include "crdt/read.hpp"

namespace ombrel::crdt {

namespace {

// The text being written; with a sink, handed over in pieces as it grows, so
// a dump whose text is far larger than the document needs no more memory.
struct Out {
  std::string s;
  const std::function<void(std::string_view)>* sink = nullptr;
  void flushIfLarge() {
    if (sink && s.size() >= (1u << 16)) {
      (*sink)(s);
      s.clear();
    }
  }
};

// Rendering is a loop over an explicit stack of open values: shared types
// nest as deep as an update makes them, and each level left open is a
// frame here, not on the call stack. A frame writes until it meets a nested
// shared type, pushes that type's frames and yields; it resumes when they
// are done.
class Renderer {
 public:
  explicit Renderer(Out& out) : out_(out) {}

  void run(const Type& t, TypeRef kind) {
    pushType(t, kind);
    while (!stack_.empty()) {
      const size_t depth = stack_.size();
      Frame& f = stack_[depth - 1];
      if (step(f)) {
        // done: it is still the top (a frame that pushed has not finished)
        stack_.pop_back();
      }
      out_.flushIfLarge();
    }
  }

 private:
  struct Frame {
    enum class Kind : uint8_t { Literal, Delta, List, Map } kind = Kind::Literal;
    const char* literal = nullptr;            // Literal
    std::unique_ptr<TextRunCursor> cursor;    // Delta
    std::vector<Value> items;                 // List
    std::vector<std::pair<std::string, Value>> entries;  // Map
    size_t i = 0;
    bool started = false, first = true;
  };

  void pushLiteral(const char* text) {
    Frame f;
    f.kind = Frame::Kind::Literal;
    f.literal = text;
    stack_.push_back(std::move(f));
  }

  void pushDelta(const Type& t) {
    Frame f;
    f.kind = Frame::Kind::Delta;
    f.cursor = std::make_unique<TextRunCursor>(t);
    stack_.push_back(std::move(f));
  }

  void pushList(const Type& t) {
    Frame f;
    f.kind = Frame::Kind::List;
    f.items = arrayItems(t);
    stack_.push_back(std::move(f));
  }

  void pushMap(const Type& t) {
    Frame f;
    f.kind = Frame::Kind::Map;
    f.entries = mapEntries(t);
    stack_.push_back(std::move(f));
  }

  // Frames are pushed last part first: the top of the stack is written first.
  void pushType(const Type& t, TypeRef kind) {
    switch (kind) {
      case TypeRef::Text:
        // A root text is its bare delta; nested texts are marked.
        if (t.root) {
          pushDelta(t);
          break;
        }
        pushLiteral("}");
        pushDelta(t);
        pushLiteral("{\"$text\":");
        break;
      case TypeRef::XmlText:
        pushLiteral("}");
        pushDelta(t);
        pushLiteral("{\"text\":");
        break;
      case TypeRef::Map:
      case TypeRef::XmlHook: pushMap(t); break;
      case TypeRef::Array:
      case TypeRef::XmlFragment: pushList(t); break;
      case TypeRef::XmlElement: {
        // The tag is written now, into a literal kept with the frame.
        std::string tail = ",\"element\":";
        writeJsonString(tail, t.name);
        tail.push_back('}');
        tags_.push_back(std::move(tail));
        pushLiteral(tags_.back().c_str());
        pushList(t);
        pushLiteral(",\"children\":");
        pushMap(t);
        pushLiteral("{\"attrs\":");
        break;
      }
    }
  }

  // Writes a plain value, or pushes a shared type's frames (true: yield).
  bool value(const Value& v) {
    switch (v.kind) {
      case Value::Kind::Type: pushType(*v.type, v.type->ref); return true;
      case Value::Kind::Doc:
        out_.s.append("{\"guid\":");
        writeJsonString(out_.s, v.guid);
        out_.s.push_back('}');
        return false;
      default: writeJson(out_.s, v.any); return false;
    }
  }

  // Writes what it can of `f`; true when it is finished.
  bool step(Frame& f) {
    switch (f.kind) {
      case Frame::Kind::Literal: out_.s.append(f.literal); return true;
      case Frame::Kind::Delta: {
        if (!f.started) {
          f.started = true;
          out_.s.push_back('[');
        }
        while (const TextRunView* run = f.cursor->next()) {
          if (!f.first) out_.s.push_back(',');
          f.first = false;
          // keys in sorted order: "attributes" < "insert"
          out_.s.push_back('{');
          if (!run->attributes.empty()) {
            out_.s.append("\"attributes\":{");
            bool firstAttr = true;
            run->attributes.forEach([&](std::string_view name, const Any&, std::string_view json) {
              if (!firstAttr) out_.s.push_back(',');
              firstAttr = false;
              writeJsonString(out_.s, name);
              out_.s.push_back(':');
              out_.s.append(json);
            });
            out_.s.append("},");
          }
          out_.s.append("\"insert\":");
          if (run->embed && run->embed->kind == Value::Kind::Type) {
            const Type* nested = run->embed->type;
            pushLiteral("}");  // invalidates f: yield at once
            pushType(*nested, nested->ref);
            return false;
          }
          if (run->embed) value(*run->embed);
          else writeJsonString(out_.s, run->text);
          out_.s.push_back('}');
          out_.flushIfLarge();
        }
        out_.s.push_back(']');
        return true;
      }
      case Frame::Kind::List: {
        if (!f.started) {
          f.started = true;
          out_.s.push_back('[');
        }
        while (f.i < f.items.size()) {
          const Value& v = f.items[f.i++];
          if (!f.first) out_.s.push_back(',');
          f.first = false;
          if (v.kind == Value::Kind::Any && v.any.kind == Any::Kind::Undefined) out_.s.append("null");
          else if (value(v)) return false;
          out_.flushIfLarge();
        }
        out_.s.push_back(']');
        return true;
      }
      case Frame::Kind::Map: {
        if (!f.started) {
          f.started = true;
          out_.s.push_back('{');
        }
        while (f.i < f.entries.size()) {
          const auto& [key, v] = f.entries[f.i++];
          if (v.kind == Value::Kind::Any && v.any.kind == Any::Kind::Undefined) continue;
          if (!f.first) out_.s.push_back(',');
          f.first = false;
          writeJsonString(out_.s, key);
          out_.s.push_back(':');
          if (value(v)) return false;
          out_.flushIfLarge();
        }
        out_.s.push_back('}');
        return true;
      }
    }
    return true;
  }

  Out& out_;
  std::vector<Frame> stack_;
  std::deque<std::string> tags_;  // element tails; a deque keeps c_str() stable
};

void writeType(Out& out, const Type& t, TypeRef kind) { Renderer(out).run(t, kind); }

}  // namespace

std::string dumpType(const Type& type) {
  Out out;
  writeType(out, type, type.ref);
  return std::move(out.s);
}

Result<RootSpec> parseRootSpec(std::string_view spec) {
  const size_t at = spec.rfind(':');
  if (at == std::string_view::npos || at == 0) return fail("racine invalide : " + std::string(spec));
  const std::string_view kind = spec.substr(at + 1);
  RootSpec r{std::string(spec.substr(0, at)), TypeRef::Array};
  if (kind == "text") r.kind = TypeRef::Text;
  else if (kind == "map") r.kind = TypeRef::Map;
  else if (kind == "array") r.kind = TypeRef::Array;
  else if (kind == "xml") r.kind = TypeRef::XmlFragment;
  else return fail("genre de racine inconnu : " + std::string(kind));
  return r;
}

void dumpJson(const Doc& doc, const std::vector<RootSpec>& roots, const std::function<void(std::string_view)>& sink) {
  std::vector<RootSpec> specs = roots;
  if (specs.empty()) {
    for (const auto& name : doc.rootNames()) specs.push_back({name, inferRootKind(*doc.root(name))});
  }
  std::sort(specs.begin(), specs.end(), [](const RootSpec& a, const RootSpec& b) { return a.name < b.name; });
  Out out;
  out.sink = &sink;
  out.s = "{";
  bool first = true;
  for (size_t i = 0; i < specs.size(); ++i) {
    if (i && specs[i].name == specs[i - 1].name) continue;
    if (!first) out.s.push_back(',');
    first = false;
    writeJsonString(out.s, specs[i].name);
    out.s.push_back(':');
    const Type* t = doc.root(specs[i].name);
    if (!t) {
      Type blank;
      blank.root = true;
      writeType(out, blank, specs[i].kind);
    } else {
      writeType(out, *t, specs[i].kind);
    }
  }
  out.s.push_back('}');
  sink(out.s);
}

std::string dumpJson(const Doc& doc, const std::vector<RootSpec>& roots) {
  std::string text;
  dumpJson(doc, roots, [&](std::string_view piece) { text.append(piece); });
  return text;
}

}  // namespace ombrel::crdt
