#include "app/run.hpp"

int main(int argc, char** argv) { return ombrel::app::run(argc, argv); }
