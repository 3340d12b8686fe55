// What the text-module engine costs at time scale 0, in real time: a board sleep with and
// without a module on the board (the quiet-board wait when nothing is due), a command exchange
// as the drivers make it (one thread, or a reader task and a poller), and a data flood through
// a reader task. The exchanges print their ratio to the platform's floor: the same round trip
// on a pty by a trivial loop (a peer thread that answers each line), measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform_floor.h"

#include "support/line_client.h"
#include "vboard/board.h"
#include "vboard/text_module.h"

namespace {

using namespace std::chrono_literals;
using testing_support::board_sleep_ms;
using vboard::TextModule;

constexpr char kLine[] = "/dev/ttyS1";
using Clock = std::chrono::steady_clock;

std::map<std::string, double> g_seconds_per_exchange;

// Runs `exchange` once per iteration and records its mean real time.
template <class Exchange>
void measure(benchmark::State& state, const char* name, Exchange exchange) {
  const auto start = Clock::now();
  for (auto _ : state) {
    if (!exchange()) state.SkipWithError("no answer");
  }
  g_seconds_per_exchange[name] = std::chrono::duration<double>(Clock::now() - start).count() /
                                 static_cast<double>(state.iterations());
}

struct Bench {
  vboard::Board board;
  vboard::SerialLine& line = board.add_serial_line(kLine);
  std::unique_ptr<TextModule> module;
  std::unique_ptr<testing_support::LineClient> client;

  explicit Bench(bool with_module) {
    if (with_module) {
      TextModule::Options options;
      options.line_prefix = "\r\n";
      module = std::make_unique<TextModule>(line, board.time(), options);
      module->on("AT", [](TextModule::Context& c) { c.line("OK"); });
      module->on("ATD", [](TextModule::Context& c) { c.line("CONNECT").enter_data_mode(); });
    }
    client = std::make_unique<testing_support::LineClient>(kLine);
  }
  // A reader task, once it waits on the line.
  std::unique_ptr<testing_support::ReaderTask> reader() {
    const int waiting = line.traffic().waiting_readers();
    auto task = std::make_unique<testing_support::ReaderTask>(client->fd());
    while (line.traffic().waiting_readers() <= waiting) {
    }
    return task;
  }
};

void board_sleep(benchmark::State& state) {
  Bench bench(state.range(0) != 0);
  const auto reader = bench.reader();
  for (auto _ : state) board_sleep_ms(100);
}
BENCHMARK(board_sleep)->Arg(0)->Arg(1)->ArgName("module")->Unit(benchmark::kMicrosecond);

void exchange_one_thread(benchmark::State& state) {
  Bench bench(true);
  measure(state, "exchange, one thread", [&] {
    bench.client->send("AT\r");
    board_sleep_ms(100);
    return bench.client->read_now() == "\r\nOK\r\n";
  });
}
BENCHMARK(exchange_one_thread)->Unit(benchmark::kMicrosecond);

void exchange_reader_task(benchmark::State& state) {
  Bench bench(true);
  const auto reader = bench.reader();
  measure(state, "exchange, reader task and poller", [&] {
    reader->clear();
    bench.client->send("AT\r");
    return reader->poll_for("OK", 1) == 1;
  });
}
BENCHMARK(exchange_reader_task)->Unit(benchmark::kMicrosecond);

void flood_64k_reader_task(benchmark::State& state) {
  Bench bench(true);
  const auto reader = bench.reader();
  bench.client->send("ATD\r");
  board_sleep_ms(100);
  const std::string flood(64 * 1024, 'x');
  for (auto _ : state) {
    reader->clear();
    bench.module->remote().push(flood);
    board_sleep_ms(100);
    if (reader->buffer().size() < flood.size()) state.SkipWithError("flood not read");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(flood.size()));
}
BENCHMARK(flood_64k_reader_task)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The floor: a command line and a 6-byte answer over a pty without wire time, by a trivial
  // loop (its peer reads up to LF).
  constexpr int kRoundTrips = 2000;
  constexpr double kNoWireTime = 1e12;  // baud
  const double floor = bench_floor::pty_download(std::vector<std::string>(kRoundTrips, "AT\r\n"), 6,
                                                 kNoWireTime, std::chrono::microseconds{0}) /
                       kRoundTrips;
  for (const auto& [name, seconds] : g_seconds_per_exchange) {
    std::printf("%s: %.1f us, %.1f x the platform's pty round trip (%.1f us)\n", name.c_str(),
                seconds * 1e6, seconds / floor, floor * 1e6);
  }
  return 0;
}
