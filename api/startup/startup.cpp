// Start-up and shut-down of the device API by module mask.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "board/nor.h"
#include "board/nor_defaults.h"
#include "board/usb_serial.h"
#include "core/device_table.h"
#include "core/pps_device.h"
#include "core/uart_ports.h"
#include "orv/api_core.h"
#include "orv/api_debug.h"
#include "orv/api_errors.h"
#include "orv/api_uart.h"
#include "orv/api_usb.h"
#include "orv/api_version.h"
#include "platform/sys.h"
#include "startup/module_table.h"

namespace orv::startup {

namespace {

constexpr const char* kPidPath = "/var/orv.pid";
constexpr mode_t kPidMode = 0644;
constexpr const char* kFivePortPath = "/sys/class/tty/ttyUSB4";
// Clean-up switches the mirror and log off for every serial port of the device table, the
// twelfth (row 11) included: a mirror left on would keep the debug port open.
constexpr std::uint32_t kSerialPorts = API_UART_PORT_COUNT;

// The union of the masks started since the last clean-up. Read by any thread.
std::atomic<std::uint32_t> g_module_mask{0};

bool has(std::uint32_t mask, std::int32_t bit) {
  return (mask & static_cast<std::uint32_t>(bit)) != 0;
}

// The configuration file into the device table and the missing nodes made. A file that can be
// neither read nor written (a read-only "/etc") leaves the built-in table in force: start-up
// goes on and reports 5.
std::int32_t load_device_table() {
  std::int32_t result = API_ERR_NO_ERROR;
  if (!core::read_device_config() && core::write_device_config() == 0) result = API_ERR_CREATE_FILE;
  core::make_device_descriptors();
  return result;
}

std::int32_t write_pid_file(std::int32_t result) {
  const int fd = sys::open(kPidPath, O_CREAT | O_RDWR | O_TRUNC, kPidMode);
  if (fd < 0) {
    std::printf("Unable to create lock file '%s'\n", kPidPath);
    return API_ERR_CREATE_FILE;
  }
  char text[24];
  const int length = std::snprintf(text, sizeof text, "%d\n", static_cast<int>(::getpid()));
  sys::write(fd, text, static_cast<size_t>(length));
  sys::close(fd);
  return result;
}

}  // namespace

}  // namespace orv::startup

namespace startup = orv::startup;
namespace core = orv::core;

int32_t API_Initialize(int32_t mask_argument) {
  // Started with standard input, output or error closed, the first opens below would take
  // those numbers, and every message printed later would go to a driver.
  orv::sys::keep_standard_descriptors_open();
  const auto mask = static_cast<std::uint32_t>(mask_argument);
  std::printf("orv_api %s\n", ORV_API_VERSION_TEXT);

  struct stat st {};
  if (orv::sys::stat(startup::kFivePortPath, &st) == 0) orv::serialusb::set_five_port_serial();
  startup::g_module_mask.fetch_or(mask);

  std::int32_t result = API_ERR_NO_ERROR;
  if (startup::has(mask, API_MODULE_DEVICES)) {
    result = startup::load_device_table();
  } else {
    std::puts("make_device_descriptors skipped");
  }

  result = startup::start_phase(startup::module_rows(), startup::StartPhase::kMount, mask, result);
  result =
      startup::start_phase(startup::module_rows(), startup::StartPhase::kModules, mask, result);

  if (const std::int32_t rc = core::open_pps_device(); rc != API_ERR_NO_ERROR) result = rc;
  if (const std::int32_t rc = API_USB_Initialize(); rc != API_ERR_NO_ERROR) {
    std::printf("API_USB_Initialize error (%d)\n", rc);
    result = rc;
  }

  result = startup::start_phase(startup::module_rows(), startup::StartPhase::kLinks, mask, result);

  // Without the NOR module started these two fail without touching anything.
  orv::nor::nor_write_init_flag(startup::has(mask, API_MODULE_NOR_FLAG_OFF) ? 0 : 1);
  if (startup::has(mask, API_MODULE_NOR_DEFAULTS)) orv::nor::write_default_image();

  result = startup::start_phase(startup::module_rows(), startup::StartPhase::kLate, mask, result);
  return startup::write_pid_file(result);
}

void API_Cleanup(void) {
  startup::stop_modules(startup::module_rows(), startup::g_module_mask.load());
  startup::close_shared_descriptors();
  for (std::uint32_t port = 0; port < startup::kSerialPorts; ++port) {
    API_Debug_SetPortLog(port, 0);
    API_Debug_SetPortMirror(port, 0);
  }
  startup::g_module_mask.store(0);
  orv::sys::unlink(startup::kPidPath);
}

int32_t API_IsInitialized(int32_t mask) {
  const auto wanted = static_cast<std::uint32_t>(mask);
  return (startup::g_module_mask.load() & wanted) == wanted ? 1 : 0;
}
