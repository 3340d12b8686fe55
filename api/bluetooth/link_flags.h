// The state of the link to the remote device, shared by the Bluetooth task, the configuration
// operations and the application's reader and writer. Each flag is an atomic; whoever changes
// one that the data path's waits look at wakes them afterwards (DataRing::wake_waiters).
#pragma once

#include <atomic>

namespace orv::bluetooth {

struct LinkFlags {
  // 1 while a link is open and the module is in data mode (set by the task on "RFCOMM " and at
  // a re-selection, by return_to_data_mode; cleared after an escape, on "NO CARRIER", and by the
  // reader once the payload of an ended link is drained).
  std::atomic<int> connected{0};
  // The data stream of the current link has ended ("NO CARRIER", or the escape's "READY."): the
  // task is in command mode while the reader drains what is left.
  std::atomic<int> data_ending{0};
  // From just before "+++" until its "READY." was found: the task hands a "READY." seen in data
  // mode to the answer buffer.
  std::atomic<int> escape_pending{0};
  // A command interrupted the link with the escape: data mode is to be re-selected.
  std::atomic<int> escaped{0};
  // "SELECT 0" was sent: the task takes the next read as the link's payload again.
  std::atomic<int> reselect_pending{0};
  // A configuration operation holds the link in command mode and will re-select data mode: the
  // reader keeps waiting and the writer is held back until it ends.
  std::atomic<int> paused{0};
  // Set by the "DEBUG" command: the task prints a line for each read.
  std::atomic<int> debug{0};

  bool data_mode() const { return connected.load() == 1 && data_ending.load() == 0; }
};

}  // namespace orv::bluetooth
