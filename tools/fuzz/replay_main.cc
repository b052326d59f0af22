// SPDX-License-Identifier: MIT
// Runs a libFuzzer target over the files named on the command line, once
// each, with the ordinary compiler and no fuzzing engine: the seed corpus
// as a regression test. Prints how many inputs ran.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  int ran = 0;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    const auto size = std::filesystem::file_size(argv[i], error);
    std::ifstream in(argv[i], std::ios::binary);
    std::string input(error ? 0 : size, '\0');
    if (error || !in || !in.read(input.data(), static_cast<std::streamsize>(input.size()))) {
      std::fprintf(stderr, "replay: cannot read %s\n", argv[i]);
      return 1;
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    ++ran;
  }
  std::printf("replay: %d inputs\n", ran);
  return ran > 0 ? 0 : 1;
}
