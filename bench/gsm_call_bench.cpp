// The GSM module's call data path on the virtual board, at time scale 0:
//  - throughput both ways: a writer thread sends 256 KiB in 1 KiB chunks through a call whose
//    far end echoes them, the reader takes them back; against the same chunks through a raw pty
//    with an echo thread on its master (the platform's floor), measured in the same run;
//  - allocations per chunk on the API's side (the writer, the reader and the GSM task);
//  - an idle call: the GSM task's CPU time and wake-ups over a second of nothing;
//  - an escape in the middle of a call: its board time against the guard times it must wait.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "orv/api_errors.h"
#include "orv/api_gsm.h"
#include "platform/sys.h"
#include "pm/pmu_link.h"
#include "vboard/board.h"
#include "vboard/gsm_modem.h"
#include "vboard/pmu_model.h"

// ---- Allocations, counted on the threads that ask for it ---------------------------------

namespace {
std::atomic<std::uint64_t> g_allocations{0};
thread_local bool t_counted = false;
int g_task_counted = 0;  // 1: allocations on the GSM task count too (found by its name)

bool on_gsm_task() {
  thread_local int is_task = -1;
  if (is_task < 0) {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    is_task = std::strcmp(name, "gsm_task") == 0 ? 1 : 0;
  }
  return is_task == 1;
}
}  // namespace

// The counting allocator: malloc and free underneath, as the compiler cannot see.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (t_counted || (g_task_counted != 0 && on_gsm_task())) g_allocations.fetch_add(1);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 1024;
constexpr std::size_t kTotal = 256 * 1024;

// Seconds of each run of 256 KiB, for the medians of the summary.
std::vector<double> g_gsm_runs;
std::vector<double> g_raw_runs;
std::vector<double> g_model_runs;

double median(std::vector<double> runs) {
  if (runs.empty()) return 0;
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}
double g_allocations_per_chunk = -1;

// The far end of the call: sends back what it gets, keeping nothing.
class EchoEndpoint final : public vboard::RemoteEndpoint {
 public:
  void on_data(vboard::RemoteLink& link, const std::string& bytes) override { link.send(bytes); }
};

struct Call {
  vboard::Board board;
  vboard::PmuModel& pmu = board.add_device<vboard::PmuModel>("/dev/pmu");
  vboard::GsmModem modem{board, pmu};
  std::shared_ptr<EchoEndpoint> echo = std::make_shared<EchoEndpoint>();

  Call() {
    orv::pm::open_pmu_descriptor();
    modem.set_call_endpoint(echo);
    modem.set_dial_outcome({vboard::GsmModem::DialResult::kConnect, 1s, "9600"});
    static bool task = false;
    if (!task) API_Task_Create(API_TASK_GSM, 30);
    task = true;
    // The start-up's own lines stay out of the report.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    const bool up = API_GSM_Initialize() == API_ERR_NO_ERROR && API_GSM_CSD_Dial("1") == 0;
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(null);
    if (!up) std::fprintf(stderr, "the call did not connect\n");
  }
  ~Call() {
    API_GSM_Cleanup();
    orv::pm::close_pmu_descriptor();
  }
};

std::string chunk_bytes() {
  std::string chunk(kChunk, '\0');
  for (std::size_t i = 0; i < kChunk; ++i) chunk[i] = static_cast<char>(i * 7 + 1);
  return chunk;
}

void gsm_echo_throughput(benchmark::State& state) {
  Call call;
  const std::string chunk = chunk_bytes();
  std::vector<char> in(kChunk * 4);
  std::uint64_t allocations = 0;
  std::uint64_t chunks = 0;
  for (auto _ : state) {
    g_allocations = 0;
    g_task_counted = 1;
    const auto start = Clock::now();
    std::thread writer([&] {
      t_counted = true;
      for (std::size_t sent = 0; sent < kTotal; sent += kChunk) {
        std::int32_t written = 0;
        API_GSM_CSD_Write(chunk.data(), static_cast<std::int32_t>(kChunk), &written);
      }
    });
    t_counted = true;
    std::size_t got = 0;
    while (got < kTotal) {
      std::int32_t n = 0;
      if (API_GSM_CSD_Read(in.data(), static_cast<std::int32_t>(in.size()), &n) != 0) break;
      got += static_cast<std::size_t>(n);
    }
    t_counted = false;
    writer.join();
    const double run = std::chrono::duration<double>(Clock::now() - start).count();
    g_gsm_runs.push_back(run);
    g_task_counted = 0;
    allocations += g_allocations.load();
    chunks += kTotal / kChunk;
    if (got < kTotal) state.SkipWithError("data lost");
  }
  g_allocations_per_chunk = static_cast<double>(allocations) / static_cast<double>(chunks);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kTotal));
}
BENCHMARK(gsm_echo_throughput)->Unit(benchmark::kMillisecond)->UseRealTime();

void raw_pty_echo_throughput(benchmark::State& state) {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    state.SkipWithError("no pty");
    return;
  }
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    std::vector<char> buffer(4096);
    while (!stop.load()) {
      const ssize_t n = ::read(master, buffer.data(), buffer.size());
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const ssize_t w = ::write(master, buffer.data() + at, static_cast<std::size_t>(n - at));
        if (w <= 0) break;
        at += w;
      }
    }
  });
  const std::string chunk = chunk_bytes();
  std::vector<char> in(kChunk * 4);
  for (auto _ : state) {
    const auto start = Clock::now();
    std::thread writer([&] {
      for (std::size_t sent = 0; sent < kTotal; sent += kChunk) {
        if (::write(slave, chunk.data(), kChunk) != static_cast<ssize_t>(kChunk)) break;
      }
    });
    std::size_t got = 0;
    while (got < kTotal) {
      const ssize_t n = ::read(slave, in.data(), in.size());
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    writer.join();
    g_raw_runs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  stop = true;
  ::close(slave);  // ends the echo's read
  echo.join();
  ::close(master);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kTotal));
}
BENCHMARK(raw_pty_echo_throughput)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same chunks through the same modem model and its echo, by a raw client of the line (no
// API): what the model and the board cost, so that the API's own share shows.
void model_echo_throughput(benchmark::State& state) {
  Call call;
  API_GSM_Cleanup();  // the port closes; the modem stays in the call
  const int fd = orv::sys::open("/dev/ttyS1", O_RDWR | O_NOCTTY);
  termios t{};
  orv::sys::tcgetattr(fd, &t);
  cfmakeraw(&t);
  orv::sys::tcsetattr(fd, TCSANOW, &t);
  const std::string chunk = chunk_bytes();
  std::vector<char> in(kChunk * 4);
  for (auto _ : state) {
    const auto start = Clock::now();
    std::thread writer([&] {
      for (std::size_t sent = 0; sent < kTotal; sent += kChunk) {
        if (orv::sys::write(fd, chunk.data(), kChunk) != static_cast<ssize_t>(kChunk)) break;
      }
    });
    std::size_t got = 0;
    while (got < kTotal) {
      const ssize_t n = orv::sys::read(fd, in.data(), in.size());
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    writer.join();
    g_model_runs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (got < kTotal) state.SkipWithError("data lost");
  }
  orv::sys::close(fd);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kTotal));
}
BENCHMARK(model_echo_throughput)->Unit(benchmark::kMillisecond)->UseRealTime();

// The GSM task's thread id, found by its name.
pid_t gsm_task_tid() {
  DIR* dir = ::opendir("/proc/self/task");
  pid_t found = 0;
  while (dir != nullptr) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == "gsm_task") found = std::atoi(entry->d_name);
  }
  if (dir != nullptr) ::closedir(dir);
  return found;
}

// Context switches and CPU ticks of a thread, from /proc.
struct ThreadUse {
  long switches = 0;
  long ticks = 0;
};
ThreadUse thread_use(pid_t tid) {
  ThreadUse use;
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
        line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
      use.switches += std::atol(line.substr(line.find(':') + 1).c_str());
    }
  }
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close != std::string::npos) {
    long utime = 0;
    long stime = 0;
    char state_char = 0;
    // Fields after the name: state, then 10 others, then utime and stime (fields 14 and 15).
    std::sscanf(text.c_str() + close + 2, "%c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld",
                &state_char, &utime, &stime);
    use.ticks = utime + stime;
  }
  return use;
}

void idle_call(benchmark::State& state) {
  Call call;
  const pid_t task = gsm_task_tid();
  long switches = 0;
  long ticks = 0;
  for (auto _ : state) {
    const ThreadUse before = thread_use(task);
    std::this_thread::sleep_for(1s);
    const ThreadUse after = thread_use(task);
    switches += after.switches - before.switches;
    ticks += after.ticks - before.ticks;
  }
  state.counters["task_wakeups_per_s"] =
      static_cast<double>(switches) / static_cast<double>(state.iterations());
  state.counters["task_cpu_ticks_per_s"] =
      static_cast<double>(ticks) / static_cast<double>(state.iterations());
  if (task == 0) state.SkipWithError("no GSM task found");
}
BENCHMARK(idle_call)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void escape_in_a_call(benchmark::State& state) {
  Call call;
  double board_seconds = 0;
  for (auto _ : state) {
    const std::int64_t before = call.board.time().now_ns();
    if (API_GSM_SendCommand("AT\r") != API_ERR_NO_ERROR) state.SkipWithError("no answer");
    board_seconds += static_cast<double>(call.board.time().now_ns() - before) / 1e9;
  }
  // The escape waits 1 s of silence before "+++" and the modem 1 s after it; then "AT", the
  // command and "ATO" each need one 100 ms look at the answer.
  state.counters["board_s"] = board_seconds / static_cast<double>(state.iterations());
  state.counters["mandated_s"] = 1.0 + 1.0 + 0.1 + 0.1 + 0.1;
}
BENCHMARK(escape_in_a_call)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double g_gsm_seconds = median(g_gsm_runs);
  const double g_raw_seconds = median(g_raw_runs);
  const double g_model_seconds = median(g_model_runs);
  if (g_gsm_seconds > 0 && g_raw_seconds > 0) {
    std::printf(
        "median call echo of %zu KiB in %zu-byte chunks: %.1f ms; raw pty echo: %.1f ms; "
        "throughput %.2f x the raw pty's (goal >= 0.9)\n",
        kTotal / 1024, kChunk, g_gsm_seconds * 1e3, g_raw_seconds * 1e3,
        g_raw_seconds / g_gsm_seconds);
  }
  if (g_gsm_seconds > 0 && g_model_seconds > 0) {
    std::printf(
        "the same chunks through the modem model by a raw client: %.1f ms; the API's "
        "call path %.2f x that\n",
        g_model_seconds * 1e3, g_model_seconds / g_gsm_seconds);
  }
  if (g_allocations_per_chunk >= 0) {
    std::printf("allocations per chunk on the writer, the reader and the GSM task: %.3f\n",
                g_allocations_per_chunk);
  }
  return 0;
}
