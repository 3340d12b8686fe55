// Fuzz target of kxpmu_sim's options: the input, cut at its NUL bytes, is the argument vector.
// Whatever it holds, the parse ends with a verdict, and an accepted run's values lie within
// the ranges its options allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/sim_options.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words(1, "kxpmu_sim");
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
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  orv::sim::SimOptions options;
  std::string error;
  if (!orv::sim::parse_sim_options(static_cast<int>(words.size()), argv.data(), options, error)) {
    check(!error.empty());
    return 0;
  }
  const auto& controller = options.board.controller;
  constexpr long long kHourUs = 3600LL * 1000 * 1000;
  check(controller.latency.count() >= 0 && controller.latency.count() <= kHourUs);
  check(controller.record_latency.count() >= 0 && controller.record_latency.count() <= kHourUs);
  check(options.board.board.time_scale >= 0.0 && options.board.board.time_scale <= 100.0);
  check(controller.flash_size >= 1 && controller.flash_size <= (64u << 20));
  check(controller.reject_record <= 100000000u && controller.drop_answer_record <= 100000000u &&
        controller.hang_up_record <= 100000000u);
  const auto delay = options.board.peripherals.usb_serial_delay.count();
  check(delay >= 0 && delay <= 3600LL * 1000);
  (void)orv::sim::loader_file_argument(options.loader_arguments);
  (void)orv::sim::loader_port_argument(options.loader_arguments);
  (void)orv::sim::loader_baud_argument(options.loader_arguments);
  return 0;
}
