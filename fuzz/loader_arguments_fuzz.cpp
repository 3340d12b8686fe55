// Fuzz target of the loader's command line and baud-rate text: the input, cut at its NUL bytes,
// is the argument vector. Whatever it holds, the outcome follows the argument count, the fields
// point into the vector or at the defaults, and a baud text is accepted only when it reads as a
// number of the loader's table.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "loader/arguments.h"
#include "loader/loader_context.h"
#include "loader/serial_link.h"

namespace {

namespace ld = orv::loader;

constexpr long kAccepted[] = {9600, 19200, 38400, 57600, 115200, 230400, 576000, 1152000};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The version and the usage are printed: not into the fuzzer's report.
  return std::freopen("/dev/null", "w", stdout) != nullptr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words(1, "kxpmu_loader");
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (size != 0) words.push_back(word);
  if (words.size() > 8) return 0;
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  ld::LoaderContext context;
  const int argc = static_cast<int>(words.size());
  const ld::ArgumentsOutcome outcome = ld::parse_arguments(context, argc, argv.data());
  const bool proceeds = argc == 1 || argc == 2 || argc == 4;
  if ((outcome == ld::ArgumentsOutcome::kProceed) && !proceeds) std::abort();
  if (outcome == ld::ArgumentsOutcome::kProceed) {
    if (context.file_path == nullptr || context.port_path == nullptr ||
        context.baud_text == nullptr) {
      std::abort();
    }
    const char* baud = context.baud_text;
    const long number = std::strtol(baud, nullptr, 10);
    bool listed = false;
    for (const long accepted : kAccepted) listed = listed || accepted == number;
    const orv::core::BaudRate* rate = ld::baud_rate_of(baud);
    if ((rate != nullptr) != listed) std::abort();
    if (rate != nullptr && rate->baud != number) std::abort();
  }
  return 0;
}
