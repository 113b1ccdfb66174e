/*
 * Creates the shell and returns what its run gives, or 1 when creation fails.
 */
#include <cstdio>

#include "platform/shell.h"

int main(int argc, char** argv) {
  auto shell = iw::Shell::create();
  if (!shell) {
    std::fputs("failed to build Inkwarden\n", stderr);
    return 1;
  }
  return shell->run(argc, argv);
}
