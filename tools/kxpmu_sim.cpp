// kxpmu_sim: runs the firmware loader, unchanged, on a virtual board whose KX_PMU controller
// model takes the download, then reports what the controller saw.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "loader/loader.h"
#include "tools/sim_options.h"
#include "vboard/loader_board.h"

namespace {

constexpr int kExitBadOptions = 2;

void print_summary(vboard::LoaderBoard& board, const std::string& port, int status,
                   double elapsed_s) {
  std::printf("\n---- kxpmu_sim ----\n");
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
  if (options.board.board.keep_sandbox) {
    std::printf("kxpmu_sim: sandbox %s\n", board.board().sandbox().c_str());
  }

  std::vector<char*> loader_argv{argv[0]};
  std::vector<std::string> arguments = options.loader_arguments;
  for (std::string& a : arguments) loader_argv.push_back(a.data());
  loader_argv.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  const int status =
      orv::loader::run_loader(static_cast<int>(loader_argv.size() - 1), loader_argv.data());
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (file.empty()) return status;  // version or usage: nothing reached the board

  print_summary(board, port, status, elapsed.count());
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
