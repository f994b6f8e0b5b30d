// Writes the wire fuzzer's seeds: a push body of one op of every kind, each
// op alone, and request bodies of each record in both forms. The first byte
// of a seed chooses the reader (0 the push, 1 to 5 the request records).
// Built and run by scripts/fuzz-wire.
#include <cstdio>
#include <fstream>
#include <string>

#include "core/testing/metadata_op_samples.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  int n = 0;
  auto seed = [&](char reader, const std::string& body) {
    std::ofstream(dir + "/seed-" + std::to_string(n++), std::ios::binary) << reader << body;
  };
  std::string all = "[";
  for (const auto& op : ombrel::testing::metadata_op_samples()) {
    if (all.size() > 1) all += ',';
    op.serialize_into(all);
    seed('\0', "[" + op.serialize() + "]");
  }
  seed('\0', all + "]");
  seed('\1', R"({"owner":{"id":"u","username":"ana","display_name":"Ana","email":"a@b","color":"#fff"},"token":"t"})");
  seed('\1', R"([["u","ana","Ana","a@b","#fff"],"t"])");
  seed('\2', R"({"label":"Équipe","role":"editor","lifetime_seconds":3600,"max_uses":null})");
  seed('\2', R"(["l","viewer",null,5])");
  seed('\3', R"({"secret":"s","profile_id":"p","display_name":"\u00e9\ud83d\ude00"})");
  seed('\4', R"({"role":"admin","x":[[{"y":1.5e3}]]})");
  seed('\5', R"(["named","v1"])");
  return 0;
}
