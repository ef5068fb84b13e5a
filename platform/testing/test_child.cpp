// A child process for the process tests: does what its first argument says.
//   args FILE ARG...   writes ARG... to FILE, each followed by a zero byte
//   exit N             exits with status N
//   sleep MS           sleeps, then exits 0
//   env NAME FILE      writes the value of the environment variable NAME to FILE
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string what = argv[1];
  if (what == "args" && argc >= 3) {
    std::ofstream out(argv[2], std::ios::binary);
    for (int i = 3; i < argc; ++i) out << argv[i] << '\0';
    return 0;
  }
  if (what == "exit" && argc == 3) return std::atoi(argv[2]);
  if (what == "sleep" && argc == 3) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    return 0;
  }
  if (what == "env" && argc == 4) {
    const char* value = std::getenv(argv[2]);
    std::ofstream(argv[3], std::ios::binary) << (value ? value : "<unset>");
    return 0;
  }
  return 2;
}
