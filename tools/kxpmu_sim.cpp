// kxpmu_sim: runs the firmware loader, unchanged, on a virtual board whose KX_PMU controller
// model takes the download, then reports what the controller saw.
#include <pthread.h>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "loader/loader.h"
#include "tools/sim_options.h"
#include "vboard/loader_board.h"

namespace {

constexpr int kExitBadOptions = 2;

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

  vboard::LoaderBoard board(options.board);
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
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kxpmu_sim: %s\n", e.what());
    return kExitBadOptions;
  }
}
