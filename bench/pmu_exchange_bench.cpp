// One PMU exchange at time scale 1 against its floor: the 20 ms the link waits before every
// request. Prints the ratio of the measured time to that ideal floor, and to the platform's own
// floor: the same sleeps made by a trivial loop in the same run, which leaves out what the machine
// adds to every sleep (target for the latter: at most 1.02).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "orv/api_errors.h"
#include "orv/api_pm.h"
#include "platform_floor.h"
#include "pm/pmu_link.h"
#include "vboard/board.h"
#include "vboard/pmu_model.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kFloor{20};
constexpr double kFloorSeconds = 0.020;

struct Ratios {
  double to_floor;
  double to_platform;
};
std::map<std::string, Ratios> g_ratios;

// Runs `exchange` once per iteration and records the ratio of its mean time to the floor.
template <class Exchange>
void measure(benchmark::State& state, const char* name, std::chrono::nanoseconds pause,
             Exchange exchange) {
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
  const auto count = static_cast<int>(state.iterations());
  const double ratio = seconds / (count * kFloorSeconds);
  // The platform's floor: the same sleeps (20 ms, and the query's pause) by a trivial loop.
  std::vector<std::chrono::nanoseconds> spans;
  for (int i = 0; i < count; ++i) {
    spans.emplace_back(kFloor);
    if (pause.count() > 0) spans.push_back(pause);
  }
  const double platform = bench_floor::sleeps(spans);
  state.counters["ratio_to_floor"] = ratio;
  state.counters["ratio_to_platform"] = seconds / platform;
  g_ratios[name] = {ratio, seconds / platform};
}

void acknowledged_exchange(benchmark::State& state) {
  measure(state, "acknowledged exchange (0xFD)", std::chrono::nanoseconds{0},
          [] { return orv::pm::pmu_call(0xFD, 0); });
}
BENCHMARK(acknowledged_exchange)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A query adds its 1 us pause between request and answer; the floor stays 20 ms.
void power_status_query(benchmark::State& state) {
  measure(state, "power status query (0x88)", std::chrono::microseconds{1}, [] {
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
  for (const auto& [name, ratios] : g_ratios) {
    std::printf("%s: %.4f x the 20 ms floor, %.4f x the platform's floor (target <= 1.02)\n",
                name.c_str(), ratios.to_floor, ratios.to_platform);
  }
  return 0;
}
