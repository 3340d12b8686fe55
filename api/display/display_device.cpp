// The display device: opening and re-opening "/dev/display", the framebuffer's life, refresh,
// clear and contrast. The descriptor and the framebuffer change only under the display lock.
#include <fcntl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

#include "core/descriptor.h"
#include "display/device_protocol.h"
#include "display/display_lock.h"
#include "display/framebuffer.h"
#include "orv/api_display.h"
#include "orv/api_errors.h"
#include "platform/sys.h"

namespace orv::display {
namespace {

constexpr const char* kDisplayDevice = "/dev/display";
constexpr std::int32_t kAllocationFailed = -1;  // the reset's own code, documented in the header
constexpr std::uint8_t kContrastMask = 0xFF;

// A page of zeros for the clear, so that it needs no allocation.
constexpr Page kBlankPage{};

struct DisplayState {
  std::mutex lock;  // the display lock; every field below is guarded by it
  // Only used under the lock; a slot all the same, so "not open" is never descriptor 0.
  core::DescriptorSlot fd;
  std::unique_ptr<Framebuffer> framebuffer;
  // Outlives the framebuffer: pages drawn on before a reset are sent blank by the reset.
  DirtyPages dirty_pages = 0;
};
DisplayState g_display;

int device() { return g_display.fd.load(std::memory_order_relaxed); }

// With the device open: a fresh, dark framebuffer, and the pages still marked dirty sent blank.
std::int32_t replace_framebuffer() {
  g_display.framebuffer.reset();
  g_display.framebuffer.reset(new (std::nothrow) Framebuffer(g_display.dirty_pages));
  if (!g_display.framebuffer) return kAllocationFailed;
  flush_dirty_pages(device(), *g_display.framebuffer, g_display.dirty_pages);
  return API_ERR_NO_ERROR;
}

}  // namespace

LockedDisplay::LockedDisplay() : lock_(g_display.lock) {}

Framebuffer* LockedDisplay::framebuffer() const { return g_display.framebuffer.get(); }

void release_device(const LockedDisplay&) {
  core::close_descriptor(g_display.fd);
  g_display.framebuffer.reset();
  g_display.dirty_pages = 0;
}

}  // namespace orv::display

namespace display = orv::display;
namespace core = orv::core;

int32_t API_Display_Reset(void) {
  const display::LockedDisplay locked;
  auto& state = display::g_display;
  // Closed before the new open: a driver may allow only one open at a time.
  core::close_descriptor(state.fd);
  const int fd = orv::sys::open(display::kDisplayDevice, O_WRONLY);
  if (fd < 0) {
    // Nothing to send the picture to: it goes, and so do the pages waiting for a refresh.
    state.framebuffer.reset();
    state.dirty_pages = 0;
    return API_ERR_OPEN_FILE;
  }
  core::replace_descriptor(state.fd, fd);
  return display::replace_framebuffer();
}

int32_t API_Display_Initialize(void) { return API_ERR_NO_ERROR; }

int32_t API_Display_Refresh(void) {
  const display::LockedDisplay locked;
  display::Framebuffer* framebuffer = locked.framebuffer();
  if (framebuffer == nullptr) return API_ERR_DISPLAY_RESET;
  return display::flush_dirty_pages(display::device(), *framebuffer,
                                    display::g_display.dirty_pages);
}

int32_t API_Display_Clear(void) {
  const display::LockedDisplay locked;
  display::Framebuffer* framebuffer = locked.framebuffer();
  if (framebuffer == nullptr) return API_ERR_DISPLAY_RESET;
  framebuffer->blank();
  const int fd = display::device();
  int32_t result = API_ERR_NO_ERROR;
  // Every page, drawn on or not: the glass may show what was there before the reset.
  for (int32_t p = 0; p < display::kPageCount; ++p) {
    if (!display::send_page(fd, p, display::kBlankPage)) result = API_ERR_DISPLAY_COORDINATES;
  }
  if (display::flush_dirty_pages(fd, *framebuffer, display::g_display.dirty_pages) !=
      API_ERR_NO_ERROR) {
    result = API_ERR_DISPLAY_COORDINATES;
  }
  return result;
}

int32_t API_Display_SetContrast(int32_t value) {
  const display::LockedDisplay locked;
  if (!core::is_open(display::g_display.fd)) return API_ERR_DISPLAY_OPEN;
  const std::array<std::uint8_t, 2> command = {
      display::kContrastCommand, static_cast<std::uint8_t>(value & display::kContrastMask)};
  if (!display::write_commands(display::device(), command.data(), command.size())) {
    return API_ERR_DISPLAY_COORDINATES;
  }
  return API_ERR_NO_ERROR;
}
