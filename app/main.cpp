#include <cstdio>

#include "app/shell/run.hpp"

int main(int argc, char** argv) {
  // Lines (the page's console among them) reach a log file as they come.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return ombrel::app::run(argc, argv);
}
