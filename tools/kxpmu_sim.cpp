// kxpmu_sim: runs the firmware loader, unchanged, on a virtual board whose KX_PMU controller
// model takes the download, then reports what the controller saw.
#include <ftw.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "loader/loader.h"
#include "platform/sys.h"
#include "tools/sim_options.h"
#include "vboard/loader_board.h"

namespace {

constexpr int kExitBadOptions = 2;
constexpr std::array<int, 3> kEndingSignals = {SIGINT, SIGTERM, SIGHUP};

// The sandbox to remove when the run is interrupted. A signal that comes while the board is
// being made waits until its sandbox is known.
enum BoardState { kNoBoard, kMakingBoard, kBoardMade };
std::atomic<int> g_board_state{kNoBoard};
char g_sandbox[4096];  // written before kBoardMade; empty when the sandbox is kept

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

// Waits for SIGINT, SIGTERM or SIGHUP (blocked in every thread), removes the sandbox and ends
// the process by the signal, as it would have ended without the handling: the usual 128+signal
// status.
void* end_on_signal(void*) {
  sigset_t ending;
  sigemptyset(&ending);
  for (const int s : kEndingSignals) sigaddset(&ending, s);
  int signal_number = 0;
  while (sigwait(&ending, &signal_number) != 0) {
  }
  while (g_board_state.load() == kMakingBoard) sched_yield();
  if (g_board_state.load() == kBoardMade && g_sandbox[0] != '\0') {
    // The run goes on while the sandbox goes: out of its way first, under another name, so that
    // nothing the run still makes lands in it; then removed, again if the run slipped one in.
    char renamed[sizeof g_sandbox + 8];
    std::snprintf(renamed, sizeof renamed, "%s.ending", g_sandbox);
    const char* doomed = ::rename(g_sandbox, renamed) == 0 ? renamed : g_sandbox;
    for (int pass = 0; pass < 3 && ::access(doomed, F_OK) == 0; ++pass) {
      ::nftw(doomed, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
  }
  ::signal(signal_number, SIG_DFL);
  pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);
}

// Blocks the ending signals in this thread (and so in every thread it starts) and hands them to
// a thread of their own.
void handle_ending_signals() {
  sigset_t ending;
  sigemptyset(&ending);
  for (const int s : kEndingSignals) sigaddset(&ending, s);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  pthread_t waiter;
  if (pthread_create(&waiter, nullptr, end_on_signal, nullptr) == 0) pthread_detach(waiter);
}

using Clock = std::chrono::steady_clock;

long long ms_since(Clock::time_point start, Clock::time_point at) {
  return static_cast<long long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(at - start).count());
}

// What the board saw around the download: power, USB lines, NOR, devices, display, shell, waits.
void print_board(vboard::LoaderBoard& board, Clock::time_point start) {
  using Event = vboard::Peripherals::Event;
  const auto events = board.peripherals().events();
  std::string ecp;
  std::string usb;
  for (const Event& e : events) {
    const std::string when = " at +" + std::to_string(ms_since(start, e.at)) + " ms";
    if (e.kind == Event::kEcpOn) ecp += (ecp.empty() ? "" : ", ") + std::string("on") + when;
    if (e.kind == Event::kEcpOff) ecp += (ecp.empty() ? "" : ", ") + std::string("off") + when;
    if (e.kind == Event::kUsbSerialUp) {
      usb += (usb.empty() ? "" : ", ") +
             std::string(e.at < start ? "present from the start" : "up" + when);
    }
    if (e.kind == Event::kUsbSerialDown)
      usb += (usb.empty() ? "" : ", ") + std::string("down") + when;
  }
  std::printf("ECP power         %s\n", ecp.empty() ? "never on" : ecp.c_str());
  std::printf("USB serial lines  %s\n", usb.empty() ? "never came up" : usb.c_str());

  const std::uint8_t uhf = board.core().nor.contents(0x39197, 1).at(0);
  if (uhf == '0' || uhf == '1') {
    std::printf("UHF serial mode   '%c' recorded in NOR at 0x39197\n", uhf);
  } else {
    std::printf("UHF serial mode   not recorded (NOR byte 0x%02X)\n", uhf);
  }
  std::string devices;
  for (const std::string& d : board.board().opened_devices())
    devices += (devices.empty() ? "" : " ") + d;
  std::printf("devices opened    %s\n", devices.empty() ? "none" : devices.c_str());
  const vboard::DisplayModel& display = board.display();
  std::printf("display           opened %d time(s), %d of %d pixels lit, %d protocol breach(es)\n",
              display.opens(), display.glass().lit_pixels(),
              vboard::Glass::kWidth * vboard::Glass::kHeight, display.breaches().total());
  const vboard::BtModuleModel& bluetooth = board.bluetooth();
  std::printf("bluetooth         module on %s: %zu command(s), %d reset(s), profile %s\n",
              vboard::BtModuleModel::kLinePath, bluetooth.commands().size(), bluetooth.resets(),
              bluetooth.settings().profile ? "on" : "off");
  const auto commands = board.board().shell().commands();
  std::printf("shell commands    %zu%s\n", commands.size(), commands.empty() ? "" : ":");
  for (const std::string& c : commands) std::printf("                  %s\n", c.c_str());
  std::int64_t waited_ns = 0;
  for (const auto& sleep : board.board().time().sleeps_of(pthread_self()))
    waited_ns += sleep.nanoseconds;
  std::printf("waits asked       %.3f s (sleeps of the loader's thread, board time)\n",
              static_cast<double>(waited_ns) / 1e9);
  std::string pid;
  std::printf("API stopped       %s\n", board.board().read_file("/var/orv.pid", pid)
                                            ? "no (/var/orv.pid still there)"
                                            : "yes (/var/orv.pid removed)");
}

void print_summary(vboard::LoaderBoard& board, const vboard::LoaderBoard::Options& options,
                   const std::string& port, long baud, int status, double elapsed_s,
                   Clock::time_point start) {
  std::printf("\n---- kxpmu_sim ----\n");
  print_board(board, start);
  if (const vboard::KxPmuController* controller = board.controller()) {
    const auto s = controller->statistics();
    std::printf("controller        KX_PMU model on %s\n", vboard::LoaderBoard::kControllerPort);
    std::printf("identity queries  %d\n", s.identity_queries);
    std::printf("records           %zu received, %zu accepted, %zu rejected\n", s.records_received,
                s.records_accepted, s.records_rejected);
    std::printf("bytes programmed  %zu\n", s.bytes_programmed);
    if (s.bytes_programmed != 0) {
      std::printf("address range     0x%08" PRIX32 "-0x%08" PRIX32 "\n", s.lowest_address,
                  s.highest_address);
      std::printf("image CRC-32      0x%08" PRIX32 "\n", controller->programmed_crc32());
    }
    if (s.has_start_address) std::printf("start address     0x%08" PRIX32 "\n", s.start_address);
    std::printf("end acknowledged  %s\n", s.end_acknowledged ? "yes" : "no");
    if (options.controller.emulate_line_speed && baud > 0) {
      // Every byte on the line costs its 10 bits, every answer its latency.
      const double wire_s =
          static_cast<double>(s.bytes_received + s.bytes_sent) * 10.0 / static_cast<double>(baud);
      const double latency_s = static_cast<double>(s.answers_sent) *
                               std::chrono::duration<double>(options.controller.latency).count();
      std::printf("download floor    %.3f s (%zu bytes at %ld baud, %zu answers after %.3f ms)\n",
                  wire_s + latency_s, s.bytes_received + s.bytes_sent, baud, s.answers_sent,
                  std::chrono::duration<double, std::milli>(options.controller.latency).count());
    }
    if (s.hung_up) std::printf("line              hung up\n");
  } else {
    std::printf("controller        external, on %s\n", port.c_str());
  }
  std::printf("elapsed           %.3f s\n", elapsed_s);
  std::printf("exit status       %d\n", status & 0xFF);
}

int run(int argc, char* argv[]) {
  orv::sim::SimOptions options;
  std::string error;
  if (!orv::sim::parse_sim_options(argc, argv, options, error)) {
    std::fprintf(stderr, "kxpmu_sim: %s\n\n%s", error.c_str(), orv::sim::kSimUsage);
    return kExitBadOptions;
  }
  if (options.help) {
    std::printf("%s", orv::sim::kSimUsage);
    return 0;
  }
  const std::string file = orv::sim::loader_file_argument(options.loader_arguments);
  const std::string port = orv::sim::loader_port_argument(options.loader_arguments);
  if (options.external_port) options.board.external_port = port;

  g_board_state.store(kMakingBoard);
  vboard::LoaderBoard board(options.board);
  if (!options.board.board.keep_sandbox && board.board().sandbox().size() < sizeof g_sandbox) {
    std::strcpy(g_sandbox, board.board().sandbox().c_str());
  }
  g_board_state.store(kBoardMade);
  board.use_real_file(file);
  if (options.extender_missing) board.board().set_device_missing("/dev/extender", true);
  if (options.ecp_pin_input) {
    board.peripherals().extender().force_inputs(vboard::ExtenderModel::kEcpPowerBit, 0);
  }
  if (options.board.board.keep_sandbox) {
    std::printf("kxpmu_sim: sandbox %s\n", board.board().sandbox().c_str());
  }

  std::vector<char*> loader_argv{argv[0]};
  std::vector<std::string> arguments = options.loader_arguments;
  for (std::string& a : arguments) loader_argv.push_back(a.data());
  loader_argv.push_back(nullptr);

  const auto start = Clock::now();
  const int status =
      orv::loader::run_loader(static_cast<int>(loader_argv.size() - 1), loader_argv.data());
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  if (file.empty()) return status;  // version or usage: nothing reached the board

  const long baud =
      std::strtol(orv::sim::loader_baud_argument(options.loader_arguments).c_str(), nullptr, 10);
  print_summary(board, options.board, port, baud, status, elapsed.count(), start);
  return status;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Before the board opens anything: with standard output closed, a pty of the board would
  // take its number and the loader's messages would fill that line until it blocks.
  orv::sys::keep_standard_descriptors_open();
  handle_ending_signals();
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    g_board_state.store(kNoBoard);  // a board that failed to be made has nothing to remove
    std::fprintf(stderr, "kxpmu_sim: %s\n", e.what());
    return kExitBadOptions;
  }
}
