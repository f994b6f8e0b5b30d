#include "crdt/dump.hpp"

#include <algorithm>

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

void writeType(Out& out, const Type& t, TypeRef kind);

void writeValue(Out& out, const Value& v) {
  switch (v.kind) {
    case Value::Kind::Type: writeType(out, *v.type, v.type->ref); break;
    case Value::Kind::Doc:
      out.s.append("{\"guid\":");
      writeJsonString(out.s, v.guid);
      out.s.push_back('}');
      break;
    default: writeJson(out.s, v.any); break;
  }
}

void writeDelta(Out& out, const Type& t) {
  out.s.push_back('[');
  bool first = true;
  forEachTextRun(t, [&](const TextRunView& run) {
    if (!first) out.s.push_back(',');
    first = false;
    // keys in sorted order: "attributes" < "insert"
    out.s.push_back('{');
    if (!run.attributes.empty()) {
      out.s.append("\"attributes\":{");
      bool firstAttr = true;
      run.attributes.forEach([&](std::string_view name, const Any&, std::string_view json) {
        if (!firstAttr) out.s.push_back(',');
        firstAttr = false;
        writeJsonString(out.s, name);
        out.s.push_back(':');
        out.s.append(json);
      });
      out.s.append("},");
    }
    out.s.append("\"insert\":");
    if (run.embed) writeValue(out, *run.embed);
    else writeJsonString(out.s, run.text);
    out.s.push_back('}');
    out.flushIfLarge();
  });
  out.s.push_back(']');
}

void writeList(Out& out, const Type& t) {
  out.s.push_back('[');
  bool first = true;
  for (const auto& v : arrayItems(t)) {
    if (!first) out.s.push_back(',');
    first = false;
    if (v.kind == Value::Kind::Any && v.any.kind == Any::Kind::Undefined) out.s.append("null");
    else writeValue(out, v);
    out.flushIfLarge();
  }
  out.s.push_back(']');
}

void writeMap(Out& out, const Type& t) {
  out.s.push_back('{');
  bool first = true;
  for (const auto& [key, v] : mapEntries(t)) {
    if (v.kind == Value::Kind::Any && v.any.kind == Any::Kind::Undefined) continue;
    if (!first) out.s.push_back(',');
    first = false;
    writeJsonString(out.s, key);
    out.s.push_back(':');
    writeValue(out, v);
    out.flushIfLarge();
  }
  out.s.push_back('}');
}

void writeType(Out& out, const Type& t, TypeRef kind) {
  switch (kind) {
    case TypeRef::Text:
      // A root text is its bare delta; nested texts are marked.
      if (t.root) {
        writeDelta(out, t);
        break;
      }
      out.s.append("{\"$text\":");
      writeDelta(out, t);
      out.s.push_back('}');
      break;
    case TypeRef::XmlText:
      out.s.append("{\"text\":");
      writeDelta(out, t);
      out.s.push_back('}');
      break;
    case TypeRef::Map:
    case TypeRef::XmlHook: writeMap(out, t); break;
    case TypeRef::Array:
    case TypeRef::XmlFragment: writeList(out, t); break;
    case TypeRef::XmlElement:
      out.s.append("{\"attrs\":");
      writeMap(out, t);
      out.s.append(",\"children\":");
      writeList(out, t);
      out.s.append(",\"element\":");
      writeJsonString(out.s, t.name);
      out.s.push_back('}');
      break;
  }
}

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
