#include "crdt/dump.hpp"

#include <algorithm>

#include "crdt/read.hpp"

namespace ombrel::crdt {

namespace {

void writeType(std::string& out, const Type& t, TypeRef kind);

void writeValue(std::string& out, const Value& v) {
  switch (v.kind) {
    case Value::Kind::Type: writeType(out, *v.type, v.type->ref); break;
    case Value::Kind::Doc:
      out.append("{\"guid\":");
      writeJsonString(out, v.guid);
      out.push_back('}');
      break;
    default: writeJson(out, v.any); break;
  }
}

void writeAttributes(std::string& out, const Attributes& attrs) {
  out.push_back('{');
  for (size_t i = 0; i < attrs.size(); ++i) {
    if (i) out.push_back(',');
    writeJsonString(out, attrs[i].first);
    out.push_back(':');
    writeJson(out, attrs[i].second);
  }
  out.push_back('}');
}

void writeDelta(std::string& out, const Type& t) {
  out.push_back('[');
  bool first = true;
  for (const auto& run : textRuns(t)) {
    if (!first) out.push_back(',');
    first = false;
    // keys in sorted order: "attributes" < "insert"
    out.push_back('{');
    if (!run.attributes.empty()) {
      out.append("\"attributes\":");
      writeAttributes(out, run.attributes);
      out.push_back(',');
    }
    out.append("\"insert\":");
    if (run.embed) writeValue(out, *run.embed);
    else writeJsonString(out, run.text);
    out.push_back('}');
  }
  out.push_back(']');
}

void writeList(std::string& out, const Type& t) {
  out.push_back('[');
  bool first = true;
  for (const auto& v : arrayItems(t)) {
    if (!first) out.push_back(',');
    first = false;
    if (v.kind == Value::Kind::Any && v.any.kind == Any::Kind::Undefined) out.append("null");
    else writeValue(out, v);
  }
  out.push_back(']');
}

void writeMap(std::string& out, const Type& t) {
  out.push_back('{');
  bool first = true;
  for (const auto& [key, v] : mapEntries(t)) {
    if (v.kind == Value::Kind::Any && v.any.kind == Any::Kind::Undefined) continue;
    if (!first) out.push_back(',');
    first = false;
    writeJsonString(out, key);
    out.push_back(':');
    writeValue(out, v);
  }
  out.push_back('}');
}

void writeType(std::string& out, const Type& t, TypeRef kind) {
  switch (kind) {
    case TypeRef::Text:
      // A root text is its bare delta; nested texts are marked.
      if (t.root) {
        writeDelta(out, t);
        break;
      }
      out.append("{\"$text\":");
      writeDelta(out, t);
      out.push_back('}');
      break;
    case TypeRef::XmlText:
      out.append("{\"text\":");
      writeDelta(out, t);
      out.push_back('}');
      break;
    case TypeRef::Map:
    case TypeRef::XmlHook: writeMap(out, t); break;
    case TypeRef::Array:
    case TypeRef::XmlFragment: writeList(out, t); break;
    case TypeRef::XmlElement:
      out.append("{\"attrs\":");
      writeMap(out, t);
      out.append(",\"children\":");
      writeList(out, t);
      out.append(",\"element\":");
      writeJsonString(out, t.name);
      out.push_back('}');
      break;
  }
}

}  // namespace

std::string dumpType(const Type& type) {
  std::string out;
  writeType(out, type, type.ref);
  return out;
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

std::string dumpJson(const Doc& doc, const std::vector<RootSpec>& roots) {
  std::vector<RootSpec> specs = roots;
  if (specs.empty()) {
    for (const auto& name : doc.rootNames()) specs.push_back({name, inferRootKind(*doc.root(name))});
  }
  std::sort(specs.begin(), specs.end(), [](const RootSpec& a, const RootSpec& b) { return a.name < b.name; });
  std::string out = "{";
  for (size_t i = 0; i < specs.size(); ++i) {
    if (i && specs[i].name == specs[i - 1].name) continue;
    if (out.size() > 1) out.push_back(',');
    writeJsonString(out, specs[i].name);
    out.push_back(':');
    const Type* t = doc.root(specs[i].name);
    if (!t) {
      Type blank;
      blank.root = true;
      writeType(out, blank, specs[i].kind);
    } else {
      writeType(out, *t, specs[i].kind);
    }
  }
  out.push_back('}');
  return out;
}

}  // namespace ombrel::crdt
