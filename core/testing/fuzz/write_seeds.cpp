// Writes the fuzzer's seeds: one op of every kind as the writer writes it,
// and the same op in the array form. Built and run by scripts/fuzz-metadata-op.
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
  for (const auto& op : ombrel::testing::metadata_op_samples()) {
    const std::string text = op.serialize();
    std::ofstream(dir + "/seed-" + std::to_string(n) + ".json", std::ios::binary) << text;
    auto value = ombrel::json::parse(text).value();
    ombrel::json::Value::Array elements;
    for (auto& member : value.as_object()) elements.push_back(std::move(member.value));
    std::ofstream(dir + "/seed-" + std::to_string(n) + "-array.json", std::ios::binary)
        << ombrel::json::to_text(ombrel::json::Value(std::move(elements)));
    ++n;
  }
  return 0;
}
