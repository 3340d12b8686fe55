// What the text-module engine costs at time scale 0, in real time: a board sleep with and
// without a module on the board (the quiet-board wait when nothing is due), a command exchange
// as the drivers make it (one thread, or a reader task and a poller), and a data flood through
// a reader task.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "support/line_client.h"
#include "vboard/board.h"
#include "vboard/text_module.h"

namespace {

using namespace std::chrono_literals;
using testing_support::board_sleep_ms;
using vboard::TextModule;

constexpr char kLine[] = "/dev/ttyS1";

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
  for (auto _ : state) {
    bench.client->send("AT\r");
    board_sleep_ms(100);
    if (bench.client->read_now() != "\r\nOK\r\n") state.SkipWithError("no answer");
  }
}
BENCHMARK(exchange_one_thread)->Unit(benchmark::kMicrosecond);

void exchange_reader_task(benchmark::State& state) {
  Bench bench(true);
  const auto reader = bench.reader();
  for (auto _ : state) {
    reader->clear();
    bench.client->send("AT\r");
    if (reader->poll_for("OK", 1) != 1) state.SkipWithError("no answer");
  }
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

BENCHMARK_MAIN();
