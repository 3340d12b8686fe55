// The display on the virtual board: what a refresh sends against its floor (each dirty page is
// 3 address bytes and 128 data bytes, nothing else), allocations on the drawing and refresh
// paths (none), and the time to draw and send a full screen of text.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "orv/api_display.h"
#include "orv/api_errors.h"
#include "vboard/board.h"
#include "vboard/display_model.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

// Every allocation of the process is counted, so a measured stretch shows whether it allocated.
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr double kPageFloorBytes = 3 + 128;

// A board with the display, and the display reset on it (a fresh descriptor for this board).
struct DisplayBoard {
  DisplayBoard() : display(board.add_device<vboard::DisplayModel>("/dev/display", options())) {
    if (API_Display_Reset() != API_ERR_NO_ERROR) std::abort();
  }
  static vboard::DisplayModel::Options options() {
    vboard::DisplayModel::Options o;
    o.keep_transcript = false;
    return o;
  }
  vboard::Board board;
  vboard::DisplayModel& display;
};

// One pixel on each of the first `pages` pages, then a refresh: bytes sent over the floor.
void refresh_dirty_pages(benchmark::State& state) {
  DisplayBoard b;
  const auto pages = static_cast<int>(state.range(0));
  b.display.take_traffic();
  const long allocations_before = g_allocations.load();
  for (auto _ : state) {
    for (int p = 0; p < pages; ++p) API_Display_SetPixel(p, 8 * p, 1);
    if (API_Display_Refresh() != API_ERR_NO_ERROR) state.SkipWithError("refresh failed");
  }
  const long allocations = g_allocations.load() - allocations_before;
  const auto traffic = b.display.take_traffic();
  const double refreshes = static_cast<double>(state.iterations());
  state.counters["bytes_per_refresh"] = static_cast<double>(traffic.bytes) / refreshes;
  state.counters["ratio"] =
      static_cast<double>(traffic.bytes) / (refreshes * kPageFloorBytes * pages);
  state.counters["writes_per_refresh"] = static_cast<double>(traffic.writes) / refreshes;
  state.counters["allocations_per_refresh"] = static_cast<double>(allocations) / refreshes;
}
BENCHMARK(refresh_dirty_pages)->Arg(1)->Arg(4)->Arg(8);

// A refresh with nothing drawn sends nothing.
void refresh_clean(benchmark::State& state) {
  DisplayBoard b;
  b.display.take_traffic();
  for (auto _ : state) API_Display_Refresh();
  state.counters["bytes_per_refresh"] =
      static_cast<double>(b.display.take_traffic().bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(refresh_clean);

void set_pixel(benchmark::State& state) {
  DisplayBoard b;
  const long allocations_before = g_allocations.load();
  int i = 0;
  for (auto _ : state) {
    API_Display_SetPixel(i & 127, (i >> 7) & 63, i & 1);
    ++i;
  }
  state.counters["allocations_per_call"] =
      static_cast<double>(g_allocations.load() - allocations_before) /
      static_cast<double>(state.iterations());
}
BENCHMARK(set_pixel);

// A full screen of text drawn and sent: 12 lines of 18 small cells, or 4 lines of the
// proportional font.
void full_screen_sized_text(benchmark::State& state) {
  DisplayBoard b;
  const std::string line = "0123456789ABCDEFGH";
  for (auto _ : state) {
    for (int y = 0; y < 60; y += 5) API_Display_DrawTextSized(0, y, 0, line.c_str());
    API_Display_Refresh();
  }
}
BENCHMARK(full_screen_sized_text)->Unit(benchmark::kMicrosecond);

void full_screen_proportional_text(benchmark::State& state) {
  DisplayBoard b;
  for (auto _ : state) {
    for (int y = 0; y < 64; y += 16) API_Display_DrawText(0, y, "Position fix 3D ok");
    API_Display_Refresh();
  }
}
BENCHMARK(full_screen_proportional_text)->Unit(benchmark::kMicrosecond);

void full_screen_scaled_text(benchmark::State& state) {
  DisplayBoard b;
  for (auto _ : state) {
    API_Display_DrawTextScaled(0, 0, 2.0f, "12:45");
    API_Display_DrawTextScaled(0, 32, 2.0f, "08.5E");
    API_Display_Refresh();
  }
}
BENCHMARK(full_screen_scaled_text)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
