// The Bluetooth data path on the virtual board at time scale 0, in real time:
//  - throughput: the module model's remote sends 1 MiB; the application reads it with
//    API_Bluetooth_Read (through the task and the ring), against the same writer into a raw pty
//    read by a trivial loop (poll and read through the seam, as a driver's task does);
//  - latency of one 32-byte chunk, the same two ways;
//  - allocations on the task's and the reader's threads while the payload flows (goal: none);
//  - the task idle for 2 s, without and with an open link: its CPU time and context switches
//    (goal: none of either).
// Prints the ratios at the end: throughput API / raw (goal >= 0.9), latency API / raw.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "orv/api_bluetooth.h"
#include "orv/api_errors.h"
#include "orv/api_nor.h"
#include "platform/sys.h"
#include "pm/pmu_link.h"
#include "support/line_client.h"
#include "support/threads.h"
#include "vboard/board.h"
#include "vboard/bt_module_model.h"
#include "vboard/core_devices.h"
#include "vboard/pmu_model.h"
#include "vboard/text_module.h"

// ---- Allocations by thread ---------------------------------------------------------------
namespace {
std::atomic<pid_t> g_counted_a{0};
std::atomic<pid_t> g_counted_b{0};
std::atomic<long> g_allocations{0};
pid_t this_tid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }
void note_allocation() {
  const pid_t a = g_counted_a.load(std::memory_order_relaxed);
  const pid_t b = g_counted_b.load(std::memory_order_relaxed);
  if (a == 0 && b == 0) return;
  const pid_t me = this_tid();
  if (me == a || me == b) g_allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

void* operator new(std::size_t size) {
  note_allocation();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kRawLine[] = "/dev/ttyS1";
constexpr std::int64_t kFlood = 1 << 20;
constexpr std::size_t kSmall = 32;

std::map<std::string, double> g_figures;

// The board, the Bluetooth module started on it with a link open, and beside it a raw line
// with the same engine writing to it.
struct Rig {
  vboard::Board board;
  vboard::CoreDevices core = vboard::add_core_devices(board);
  vboard::PmuModel& pmu = board.add_device<vboard::PmuModel>("/dev/pmu");
  vboard::BtModuleModel module{*core.ports[3], board.time()};
  vboard::TextModule raw_module{*core.ports[1], board.time(), raw_options()};
  std::unique_ptr<testing_support::LineClient> raw;
  pid_t task_tid = 0;

  static vboard::TextModule::Options raw_options() {
    vboard::TextModule::Options o;
    o.terminator = "\n";
    o.transcript_limit = 4096;
    return o;
  }

  Rig() {
    module.wire_reset(pmu);
    orv::pm::open_pmu_descriptor();
    API_NOR_Init();
    const std::set<pid_t> before = testing_support::thread_ids();
    if (API_Bluetooth_init() != API_ERR_NO_ERROR) std::abort();
    for (const pid_t tid : testing_support::thread_ids()) {
      if (before.count(tid) == 0) task_tid = tid;
    }
    module.connect();
    while (API_Bluetooth_IsConnected() != 1) std::this_thread::yield();
    raw = std::make_unique<testing_support::LineClient>(kRawLine);
    raw_module.post([](vboard::TextModule::Context& c) { c.enter_data_mode(); });
    while (!raw_module.data_mode()) std::this_thread::yield();
  }
  ~Rig() {
    API_Bluetooth_Cleanup();
    orv::pm::close_pmu_descriptor();
    API_NOR_Cleanup();
  }
};

Rig& rig() {
  static Rig* r = new Rig();  // lives to the process's end: the module's state is global
  return *r;
}

std::size_t api_read(std::size_t count) {
  std::size_t got = 0;
  static char buffer[4096];
  while (got < count) {
    std::int32_t n = 0;
    if (API_Bluetooth_Read(buffer, sizeof buffer, &n) != API_ERR_NO_ERROR) return got;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// The trivial loop: poll and read the raw line's slave through the seam.
std::size_t raw_read(int fd, std::size_t count) {
  std::size_t got = 0;
  static char buffer[4096];
  while (got < count) {
    pollfd p{fd, POLLIN, 0};
    orv::sys::poll(&p, 1, -1);
    const ssize_t n = orv::sys::read(fd, buffer, sizeof buffer);
    if (n <= 0) return got;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

void throughput_api(benchmark::State& state) {
  Rig& r = rig();
  const std::string flood(static_cast<std::size_t>(kFlood), 'b');
  long allocations = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    r.module.remote().push(flood);  // the engine's copy: the test's side, not counted
    g_allocations.store(0);
    g_counted_a.store(r.task_tid);
    g_counted_b.store(this_tid());
    if (api_read(flood.size()) != flood.size()) state.SkipWithError("payload lost");
    g_counted_a.store(0);
    g_counted_b.store(0);
    allocations += g_allocations.load();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  g_figures["throughput api"] = static_cast<double>(state.iterations() * kFlood) / seconds;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFlood));
  state.counters["allocations_per_MiB"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
  g_figures["allocations per MiB on the task and reader"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(throughput_api)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void throughput_raw(benchmark::State& state) {
  Rig& r = rig();
  const std::string flood(static_cast<std::size_t>(kFlood), 'b');
  const auto start = Clock::now();
  for (auto _ : state) {
    r.raw_module.remote().push(flood);
    if (raw_read(r.raw->fd(), flood.size()) != flood.size()) state.SkipWithError("lost");
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  g_figures["throughput raw"] = static_cast<double>(state.iterations() * kFlood) / seconds;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFlood));
}
BENCHMARK(throughput_raw)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void latency_api(benchmark::State& state) {
  Rig& r = rig();
  const std::string chunk(kSmall, 'c');
  const auto start = Clock::now();
  for (auto _ : state) {
    r.module.remote().push(chunk);
    if (api_read(chunk.size()) != chunk.size()) state.SkipWithError("lost");
  }
  g_figures["latency api"] = std::chrono::duration<double>(Clock::now() - start).count() /
                             static_cast<double>(state.iterations());
}
BENCHMARK(latency_api)->Unit(benchmark::kMicrosecond);

void latency_raw(benchmark::State& state) {
  Rig& r = rig();
  const std::string chunk(kSmall, 'c');
  const auto start = Clock::now();
  for (auto _ : state) {
    r.raw_module.remote().push(chunk);
    if (raw_read(r.raw->fd(), chunk.size()) != chunk.size()) state.SkipWithError("lost");
  }
  g_figures["latency raw"] = std::chrono::duration<double>(Clock::now() - start).count() /
                             static_cast<double>(state.iterations());
}
BENCHMARK(latency_raw)->Unit(benchmark::kMicrosecond);

// CPU ticks and context switches of thread `tid` so far.
struct ThreadUse {
  long ticks = 0;
  long switches = 0;
};
ThreadUse use_of(pid_t tid) {
  ThreadUse use;
  const std::string base = "/proc/self/task/" + std::to_string(tid);
  std::ifstream stat(base + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) use.ticks += std::stol(field);  // utime, stime
  }
  std::ifstream status(base + "/status");
  while (std::getline(status, line)) {
    if (line.find("ctxt_switches:") != std::string::npos) {
      use.switches += std::stol(line.substr(line.find(':') + 1));
    }
  }
  return use;
}

void idle_task(benchmark::State& state) {
  Rig& r = rig();
  const bool link = state.range(0) != 0;
  if (!link) {
    r.module.remote().hang_up();
    std::int32_t rc = API_ERR_NO_ERROR;
    while (rc == API_ERR_NO_ERROR) {
      char b[64];
      std::int32_t n = 0;
      rc = API_Bluetooth_Read(b, sizeof b, &n);
    }
  }
  ThreadUse total;
  for (auto _ : state) {
    const ThreadUse before = use_of(r.task_tid);
    std::this_thread::sleep_for(2s);
    const ThreadUse after = use_of(r.task_tid);
    total.ticks += after.ticks - before.ticks;
    total.switches += after.switches - before.switches;
  }
  state.counters["cpu_ticks"] = static_cast<double>(total.ticks);
  state.counters["context_switches"] = static_cast<double>(total.switches);
  g_figures[link ? "idle with a link: task context switches in 2 s"
                 : "idle without a link: task context switches in 2 s"] =
      static_cast<double>(total.switches);
  g_figures[link ? "idle with a link: task CPU ticks in 2 s"
                 : "idle without a link: task CPU ticks in 2 s"] = static_cast<double>(total.ticks);
}
// With the link first: the run without one hangs it up.
BENCHMARK(idle_task)->Arg(1)->Arg(0)->ArgName("link")->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [name, value] : g_figures) std::printf("%s: %.6g\n", name.c_str(), value);
  if (g_figures.count("throughput api") != 0 && g_figures.count("throughput raw") != 0) {
    std::printf("throughput: %.1f MB/s, %.3f x the raw pty's %.1f MB/s (goal >= 0.9)\n",
                g_figures["throughput api"] / 1e6,
                g_figures["throughput api"] / g_figures["throughput raw"],
                g_figures["throughput raw"] / 1e6);
  }
  if (g_figures.count("latency api") != 0 && g_figures.count("latency raw") != 0) {
    std::printf("latency of a %zu-byte chunk: %.1f us, %.2f x the raw pty's %.1f us\n", kSmall,
                g_figures["latency api"] * 1e6, g_figures["latency api"] / g_figures["latency raw"],
                g_figures["latency raw"] * 1e6);
  }
  std::fflush(stdout);
  std::_Exit(0);  // the rig and the task live on; nothing to tear down
}
