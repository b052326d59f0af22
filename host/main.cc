// SPDX-License-Identifier: MIT
// Tickvane: an always-on-top countdown to the next candle close.

#include <iostream>

#include "core/command_line.h"
#include "host/startup.h"

int main(int argc, char** argv) {
  if (const auto status = tkv::answer_command_line(argc, argv, std::cout, std::cerr)) {
    return *status;
  }
  return tkv::run_host(argc, argv);
}
