#include "loader/loader.h"

#include <cstdint>

#include "loader/arguments.h"
#include "loader/board_steps.h"
#include "loader/download.h"
#include "loader/image_file.h"
#include "loader/loader_context.h"
#include "loader/loader_log.h"
#include "loader/serial_link.h"
#include "platform/sys.h"

namespace orv::loader {

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitShown = 1;
constexpr int kExitFailure = -1;

LoaderContext g_context;

// Closes the port on every path that opened it, before the clean-up releases the board.
class OpenPort {
 public:
  explicit OpenPort(LoaderContext& context) : context_(context) {}
  ~OpenPort() { close_serial_port(context_); }
  OpenPort(const OpenPort&) = delete;
  OpenPort& operator=(const OpenPort&) = delete;

 private:
  LoaderContext& context_;
};

void loader_cleanup(LoaderContext& context) {
  release_board();
  context.image.reset();
  context.image_size = 0;
}

// The steps that need the prepared board; every failure has been logged when it returns -1.
std::int32_t load_and_download(LoaderContext& context) {
  if (load_image(context) != 0) {
    loader_log(1, "Error in loading file %s\n", context.file_path);
    return -1;
  }
  if (open_serial_port(context) < 0) {
    loader_log(1, "Open Serial Port %s failed\n", context.port_path);
    return -1;
  }
  const OpenPort port(context);
  if (identify_controller(context) != 0) {
    loader_log(1, "Check KX_PMU identifier failed\n");
    return -1;
  }
  loader_log(4, "Start Downloading File %s\n", context.file_path);
  if (download_image(context) < 0) {
    loader_log(1, "Download File failed\n");
    return -1;
  }
  loader_log(4, "End Downloading\n");
  return 0;
}

}  // namespace

int run_loader(int argc, char* argv[]) {
  // With standard input, output or error closed, the API's first opens would take their numbers
  // and every message printed afterwards would go to a driver.
  sys::keep_standard_descriptors_open();
  g_context = LoaderContext{};
  set_log_threshold(kDefaultLogThreshold);
  if (parse_arguments(g_context, argc, argv) != ArgumentsOutcome::kProceed) return kExitShown;
  loader_log(1, "\nFile %s, port=%s, baudRate=%s\n", g_context.file_path, g_context.port_path,
             g_context.baud_text);

  // A file that is no image is refused before the board is touched: reading it might never end.
  if (check_image_file(g_context) != 0) {
    loader_log(1, "Error in loading file %s\n", g_context.file_path);
    return kExitFailure;
  }
  if (prepare_board() != 0) return kExitFailure;  // it released the board itself
  // From here the board is released exactly once, whichever step fails.
  const std::int32_t result = load_and_download(g_context);
  loader_cleanup(g_context);
  return result == 0 ? kExitSuccess : kExitFailure;
}

}  // namespace orv::loader
