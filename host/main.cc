// SPDX-License-Identifier: MIT
// Tickvane: an always-on-top countdown to the next candle close.

#include "host/startup.h"

int main(int argc, char** argv) {
  return tkv::run_host(argc, argv);
}
