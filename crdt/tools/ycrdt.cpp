// ycrdt: command-line access to the CRDT library, for compatibility tests,
// benchmarks and anyone inspecting stored content.
//
//   ycrdt merge FILE...            full state after applying the updates in order
//   ycrdt merge-updates FILE...    the updates merged without a document
//   ycrdt state-vector FILE...     state vector after applying the updates in order
//   ycrdt diff FILE SV_FILE        what a peer at SV_FILE misses
//   ycrdt dump FILE [NAME:KIND...] the document's content as one line of JSON
//
// Any failure (bad input, memory exhausted): one line on stderr, exit status 1.
#include <cstdio>
#include <exception>
#include <new>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "crdt/doc.hpp"
#include "crdt/dump.hpp"
#include "crdt/update.hpp"

namespace {

using namespace ombrel::crdt;

int failWith(const std::string& message) {
  std::fprintf(stderr, "ycrdt: %s\n", message.c_str());
  return 1;
}

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

void writeOut(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
}

int run(int argc, char** argv) {
  if (argc < 3) return failWith("usage : ycrdt merge|merge-updates|state-vector|diff|dump FICHIER...");
  const std::string command = argv[1];
  std::vector<RootSpec> roots;
  int lastFile = argc;
  if (command == "dump") {
    lastFile = 3;
    for (int i = 3; i < argc; ++i) {
      auto spec = parseRootSpec(argv[i]);
      if (!spec) return failWith(spec.error().message);
      roots.push_back(std::move(*spec));
    }
  }
  std::vector<std::string> files;
  for (int i = 2; i < lastFile; ++i) {
    std::string bytes;
    if (!readFile(argv[i], bytes)) return failWith(std::string("lecture impossible : ") + argv[i]);
    files.push_back(std::move(bytes));
  }
  auto docOf = [&](size_t count) -> Result<Doc> {
    Doc doc;
    for (size_t i = 0; i < count; ++i) {
      auto applied = doc.apply(files[i]);
      if (!applied) return fail(std::string(argv[2 + i]) + " : " + applied.error().message);
    }
    return doc;
  };
  if (command == "merge") {
    auto doc = docOf(files.size());
    if (!doc) return failWith(doc.error().message);
    writeOut(doc->encodeStateAsUpdate());
    return 0;
  }
  if (command == "state-vector") {
    auto doc = docOf(files.size());
    if (!doc) return failWith(doc.error().message);
    writeOut(doc->encodeStateVector());
    return 0;
  }
  if (command == "diff") {
    if (files.size() != 2) return failWith("usage : ycrdt diff FICHIER VECTEUR");
    auto doc = docOf(1);
    if (!doc) return failWith(doc.error().message);
    auto diff = doc->encodeDiff(files[1]);
    if (!diff) return failWith(std::string(argv[3]) + " : " + diff.error().message);
    writeOut(*diff);
    return 0;
  }
  if (command == "dump") {
    auto doc = docOf(1);
    if (!doc) return failWith(doc.error().message);
    // Written as it is made: the text of a small update can be far larger than its document.
    dumpJson(*doc, roots, [](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), stdout); });
    writeOut("\n");
    return 0;
  }
  if (command == "merge-updates") {
    std::vector<std::string_view> views(files.begin(), files.end());
    auto merged = mergeUpdates(views);
    if (!merged) return failWith(merged.error().message);
    writeOut(*merged);
    return 0;
  }
  return failWith("commande inconnue : " + command);
}

}  // namespace

int main(int argc, char** argv) {
  // The library reports bad bytes as values; running out of memory is the
  // one failure that arrives as an exception, and it must end like the others.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return failWith("mémoire insuffisante");
  } catch (const std::exception& e) {
    return failWith(std::string("erreur interne : ") + e.what());
  }
}
