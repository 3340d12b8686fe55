// The firmware download against its wire-time floor, and the loader's peak memory.
//
//  - DownloadAgainstWireFloor: the sample firmware into the controller model emulating 115200
//    baud with a 1 ms answer latency. The floor is every byte sent and answered at 10 bits per
//    byte plus the latency of every answer, plus the board's mandated waits; "ratio" is the
//    download time over it. In the same run a trivial loop makes the same sleeps and pty round
//    trips ("platform_s"): "ratio_to_platform" is the download time over that, the figure the
//    target (1.05) applies to, since it leaves out what the machine itself adds.
//  - LoaderPeakMemory: the loader downloads a 1 MiB image into the model over a pty, in a
//    process of its own: kxpmu_sim with that pty as its external port, so the process holds the
//    loader and the virtual board's other models but not the controller model (which holds the
//    image twice over). "above_image_MiB" is its peak resident size less the image size (target
//    under 4). The plain kxpmu_loader program is never run here: on a PC it would reach the
//    machine's own /dev and /etc.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>
#include <algorithm>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "loader/loader.h"
#include "platform_floor.h"
#include "vboard/intel_hex.h"
#include "vboard/loader_board.h"
#include "vboard/serial_line.h"

namespace {

using namespace std::chrono_literals;

constexpr double kBaud = 115200.0;
constexpr double kBitsPerByte = 10.0;
constexpr double kMiB = 1024.0 * 1024.0;

// Keeps the loader's progress dots out of the benchmark's table.
class QuietStdout {
 public:
  QuietStdout() : saved_(::dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_;
};

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int run_loader_entry(std::vector<std::string> arguments) {
  std::string program = "kxpmu_loader";
  std::vector<char*> argv{program.data()};
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  return orv::loader::run_loader(static_cast<int>(argv.size() - 1), argv.data());
}

void DownloadAgainstWireFloor(benchmark::State& state) {
  const auto latency = 1ms;
  for (auto _ : state) {
    vboard::LoaderBoard::Options options;
    options.controller.latency = latency;
    options.controller.emulate_line_speed = true;
    vboard::LoaderBoard board(options);
    board.use_real_file(ORV_SAMPLE_FIRMWARE);

    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    {
      const QuietStdout quiet;
      status = run_loader_entry({ORV_SAMPLE_FIRMWARE, "/dev/ttyUSB4", "115200"});
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    const auto stats = board.controller()->statistics();
    const double wire_bytes = static_cast<double>(stats.bytes_received + stats.bytes_sent);
    // The run also makes the board's mandated waits (PMU exchanges, the wait for the USB
    // serial port after the ECP power): they belong to the floor as asked, not as slept.
    const double board_waits =
        static_cast<double>(board.board().time().waited_ns(pthread_self())) / 1e9;
    const double floor =
        wire_bytes * kBitsPerByte / kBaud +
        static_cast<double>(stats.answers_sent) * std::chrono::duration<double>(latency).count() +
        board_waits;
    // The same waits and round trips by a trivial loop, on this machine, now.
    std::vector<std::chrono::nanoseconds> board_sleeps;
    for (const auto& sleep : board.board().time().sleeps_of(pthread_self())) {
      if (!sleep.resumed) board_sleeps.emplace_back(sleep.nanoseconds);
    }
    const std::size_t answer_size =
        stats.answers_sent > 0 ? stats.bytes_sent / stats.answers_sent : 1;
    const double platform =
        bench_floor::sleeps(board_sleeps) +
        bench_floor::pty_download(bench_floor::loader_lines(read_file(ORV_SAMPLE_FIRMWARE)),
                                  answer_size, kBaud, latency);
    state.SetIterationTime(elapsed.count());
    state.counters["status"] = status;
    state.counters["lines"] = static_cast<double>(stats.answers_sent);
    state.counters["wire_bytes"] = wire_bytes;
    state.counters["board_waits_s"] = board_waits;
    state.counters["floor_s"] = floor;
    state.counters["elapsed_s"] = elapsed.count();
    state.counters["ratio"] = elapsed.count() / floor;
    state.counters["platform_s"] = platform;
    state.counters["ratio_to_platform"] = elapsed.count() / platform;
    if (status != 0 || !stats.end_acknowledged) state.SkipWithError("download failed");
  }
}
BENCHMARK(DownloadAgainstWireFloor)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The peak resident size of process `pid` so far, in bytes (0 when it has no memory left). Its
// rusage would not do: a spawned child's maximum includes its parent's size before the exec.
double resident_peak(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      double kib = 0.0;
      status >> kib;
      return kib * 1024.0;
    }
    status.ignore(1 << 16, '\n');
  }
  return 0.0;
}

// Runs the loader on a virtual board of its own process with `arguments`, its output thrown
// away; returns its exit status and its peak resident size, sampled until it exits (the image is
// held from its load to the end).
bool run_loader_program(const std::vector<std::string>& arguments, int& status, double& peak) {
  std::vector<std::string> storage{ORV_SIM_PROGRAM, "--external-port", "--time-scale", "0"};
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (std::string& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  peak = 0.0;
  int wait_status = 0;
  for (;;) {
    peak = std::max(peak, resident_peak(pid));
    const pid_t done = ::waitpid(pid, &wait_status, WNOHANG);
    if (done == pid) break;
    if (done < 0) return false;
    std::this_thread::sleep_for(2ms);
  }
  status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return peak > 0.0;
}

void LoaderPeakMemory(benchmark::State& state) {
  char dir_template[] = "/tmp/loader_bench.XXXXXX";
  const std::string dir = ::mkdtemp(dir_template);
  const std::string path = dir + "/fw_1mib.hex";
  vboard::intel_hex::FirmwareLayout layout;
  constexpr std::size_t kLineLength = 45;                           // a 16-byte record and CR LF
  layout.data_bytes = std::size_t{1024} * 1024 / kLineLength * 16;  // a file of about 1 MiB
  const std::string file = vboard::intel_hex::make_firmware(layout);
  std::ofstream(path, std::ios::binary) << file;

  for (auto _ : state) {
    vboard::SerialLine line("/dev/ttyUSB4");
    vboard::KxPmuController::Options options;
    options.flash_size = 1024 * 1024;
    vboard::KxPmuController controller(line, options);

    int status = 0;
    double peak = 0.0;
    if (!run_loader_program({path, line.slave_name(), "115200"}, status, peak)) {
      state.SkipWithError("cannot run " ORV_SIM_PROGRAM);
      break;
    }
    const auto stats = controller.statistics();
    state.counters["status"] = status;
    state.counters["image_MiB"] = static_cast<double>(file.size()) / kMiB;
    state.counters["peak_MiB"] = peak / kMiB;
    state.counters["above_image_MiB"] = (peak - static_cast<double>(file.size())) / kMiB;
    if (status != 0 || !stats.end_acknowledged) state.SkipWithError("download failed");
  }
  ::unlink(path.c_str());
  ::rmdir(dir.c_str());
}
BENCHMARK(LoaderPeakMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
