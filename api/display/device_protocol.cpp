/*
 * Turns the controller's protocol into writes on the display descriptor. Each write is preceded by
 * a select request that names it as commands or data, and each write holds the PMU lock while the
 * select does not. send_page addresses a page, then writes its bytes; flush_dirty_pages walks the
 * dirty mask in page order through send_page.
 */
#include "display/device_protocol.h"

#include <array>

#include "orv/api_errors.h"
#include "platform/sys.h"
#include "pm/pmu_link.h"

namespace orv::display {
namespace {

// The page address command, then both column nibbles at zero, which together mean column 0.
constexpr std::size_t kPageAddressBytes = 3;

bool select(int fd, std::int32_t what) {
  std::int32_t argument = what;
  return sys::ioctl(fd, kSelectRequest, &argument) >= 0;
}

ssize_t write_locked(int fd, const std::uint8_t* bytes, std::size_t count) {
  pm::PmuLockGuard bus;  // the display shares the PMU's bus
  return sys::write(fd, bytes, count);
}

}  // namespace

bool select_page(int fd, std::int32_t page) {
  // For page 3 this sends 0xB3, 0x00, 0x10.
  const std::array<std::uint8_t, kPageAddressBytes> address = {
      static_cast<std::uint8_t>(kPageAddressCommand + page), kColumnLowCommand, kColumnHighCommand};
  return write_commands(fd, address.data(), address.size());
}

ssize_t write_data(int fd, const std::uint8_t* bytes, std::size_t count) {
  std::int32_t argument = kSelectData;
  // This is the same select as select(), but its negative result is returned as it is rather than
  // turned into false.
  const int selected = sys::ioctl(fd, kSelectRequest, &argument);
  if (selected < 0) return selected;
  return write_locked(fd, bytes, count);
}

bool write_commands(int fd, const std::uint8_t* bytes, std::size_t count) {
  if (!select(fd, kSelectCommands)) return false;
  return write_locked(fd, bytes, count) == static_cast<ssize_t>(count);
}

bool send_page(int fd, std::int32_t p, const Page& page) {
  if (!select_page(fd, p)) return false;
  return write_data(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
}

std::int32_t flush_dirty_pages(int fd, const Framebuffer& framebuffer, DirtyPages& dirty_pages) {
  std::int32_t result = API_ERR_NO_ERROR;
  for (std::int32_t p = 0; p < kPageCount; ++p) {
    // Bit p of the mask picks page p: a mask of 0x05 sends pages 0 and 2.
    if ((dirty_pages & (1u << static_cast<unsigned>(p))) == 0) continue;
    if (!send_page(fd, p, framebuffer.page(p))) result = API_ERR_DISPLAY_COORDINATES;
  }
  dirty_pages = 0;
  return result;
}

}  // namespace orv::display
