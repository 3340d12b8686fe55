// One PMU exchange at time scale 1 against its floor: the 20 ms the link waits before every
// request. Prints the ratio of the measured time to the floor (target: at most 1.02).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "orv/api_errors.h"
#include "orv/api_pm.h"
#include "pm/pmu_link.h"
#include "vboard/board.h"
#include "vboard/pmu_model.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kFloorSeconds = 0.020;

std::map<std::string, double> g_ratios;

// Runs `exchange` once per iteration and records the ratio of its mean time to the floor.
template <class Exchange>
void measure(benchmark::State& state, const char* name, Exchange exchange) {
  vboard::Board board(vboard::Board::Options{1.0, false});
  board.add_device<vboard::PmuModel>("/dev/pmu");
  if (!orv::pm::open_pmu_descriptor()) {
    state.SkipWithError("cannot open the PMU");
    return;
  }
  const auto start = Clock::now();
  for (auto _ : state) {
    if (exchange() != API_ERR_NO_ERROR) state.SkipWithError("exchange failed");
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  orv::pm::close_pmu_descriptor();
  const double ratio = seconds / (static_cast<double>(state.iterations()) * kFloorSeconds);
  state.counters["ratio_to_floor"] = ratio;
  g_ratios[name] = ratio;
}

void acknowledged_exchange(benchmark::State& state) {
  measure(state, "acknowledged exchange (0xFD)",
          [] { return orv::pm::pmu_call(0xFD, 0); });
}
BENCHMARK(acknowledged_exchange)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A query adds its 1 us pause between request and answer; the floor stays 20 ms.
void power_status_query(benchmark::State& state) {
  measure(state, "power status query (0x88)", [] {
    std::int32_t status = 0;
    return API_PM_GetPowerStatus(&status);
  });
}
BENCHMARK(power_status_query)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [name, ratio] : g_ratios) {
    std::printf("%s: %.4f x the 20 ms floor (target <= 1.02)\n", name.c_str(), ratio);
  }
  return 0;
}
