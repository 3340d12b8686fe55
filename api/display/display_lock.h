// The display lock and what it guards: the framebuffer, the dirty mask, the descriptor of
// "/dev/display" and the user-defined characters. Every public display operation except the
// backlight pair holds it for its whole run, so a drawing thread never sees a framebuffer that a
// reset is replacing, and no command lands between another thread's data select and its page.
//
// Lock order: the display lock first, then the PMU lock around each device write (taken inside
// the protocol functions); never the other way. Not recursive; never in signal context.
#pragma once

#include <mutex>

#include "display/framebuffer.h"

namespace orv::display {

class LockedDisplay {
 public:
  LockedDisplay();
  LockedDisplay(const LockedDisplay&) = delete;
  LockedDisplay& operator=(const LockedDisplay&) = delete;

  // The framebuffer to draw on, or nullptr when there is none: before the first reset, after a
  // failed open or a failed allocation.
  Framebuffer* framebuffer() const;

 private:
  std::lock_guard<std::mutex> lock_;
};

// Shut-down's part of the device: "/dev/display" closed and the framebuffer and dirty pages
// dropped, as before the first reset, so that shut-down leaves no descriptor of the API open.
// The caller holds the display lock (`locked`).
void release_device(const LockedDisplay& locked);

}  // namespace orv::display
