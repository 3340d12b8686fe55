// The Bluetooth module's one state record, shared by its files: the link flags, the answer
// buffer, the payload ring, the settings read from the module, and the task.
//
// Locks, in the order they may be taken: the lifecycle lock (start-up and shut-down), the
// command lock (one command exchange at a time; guards the settings), the PMU lock (the module's
// reset), then the leaves: the ring's mutex and the answer buffer's lock. The task takes only the
// leaves, so a configuration operation waiting for an answer never waits for itself.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "bluetooth/answer_buffer.h"
#include "bluetooth/data_ring.h"
#include "bluetooth/link_flags.h"
#include "core/descriptor.h"
#include "orv/api_bluetooth.h"

namespace orv::bluetooth {

inline constexpr std::uint32_t kPort = 3;  // "bt_iface"

// What the module told about itself, and what the setters made it take. Under the command lock.
struct Settings {
  char name[API_BT_NAME_SIZE] = {};
  std::int32_t name_length = 0;
  char firmware_version[API_BT_VERSION_SIZE] = {};
  std::int32_t version_length = 0;
  char device_class[API_BT_CLASS_SIZE] = {};
  std::int32_t class_length = 0;
  std::uint8_t device_address[API_BT_ADDRESS_SIZE] = {};
  char pin[API_BT_PIN_SIZE] = {'8', '6', '4', '2'};  // the module's default PIN
  std::int32_t pin_length = 4;
  bool name_known = false;
  bool address_known = false;
  bool class_known = false;
  bool pin_known = false;
  bool auth_enabled = false;
  bool spp_profile_seen = false;
  bool settings_cached = false;
};

struct BluetoothState {
  LinkFlags link;
  AnswerBuffer answer;
  DataRing ring;
  std::atomic<BluetoothCallback> callback{nullptr};

  std::mutex command_lock;
  Settings settings;  // under command_lock

  std::mutex lifecycle;       // start-up and shut-down
  bool task_running = false;  // under lifecycle
  pthread_t task{};           // under lifecycle
  core::DescriptorSlot wake;  // an eventfd: shut-down, or room in the ring
  std::atomic<bool> stopping{false};
};

BluetoothState& state();

// Wakes the task (shut-down, room in the ring).
void wake_task();

}  // namespace orv::bluetooth
