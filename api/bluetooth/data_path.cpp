// The application's side of the link: its reader empties the ring, its writer sends payload
// straight to the port, and both wait while a configuration operation holds the link.
#include <mutex>

#include "bluetooth/bluetooth_state.h"
#include "orv/api_bluetooth.h"
#include "orv/api_errors.h"
#include "orv/api_uart.h"

namespace orv::bluetooth {

namespace {

// Whether a reader with nothing to read must go on waiting. Under the ring's mutex.
bool link_paused(const LinkFlags& link) {
  return link.paused.load() == 1 || link.reselect_pending.load() == 1;
}

// Payload may go to the module: it is in data mode on an open link (or re-selected and about to
// be), never in command mode, where payload would be taken as commands.
bool module_takes_payload(const LinkFlags& link) {
  return link.connected.load() == 1 &&
         (link.data_ending.load() == 0 || link.reselect_pending.load() == 1);
}

// One reader inside: counted, so that shut-down frees the ring only once it has left.
class ReaderInside {
 public:
  explicit ReaderInside(DataRing& ring) : ring_(ring) { ++ring_.readers; }
  ~ReaderInside() {
    if (--ring_.readers == 0 && ring_.closing) ring_.changed.notify_all();
  }
  ReaderInside(const ReaderInside&) = delete;
  ReaderInside& operator=(const ReaderInside&) = delete;

 private:
  DataRing& ring_;
};

int32_t read_payload(void* buffer, int32_t capacity, int32_t* length) {
  BluetoothState& s = state();
  DataRing& ring = s.ring;
  LinkFlags& link = s.link;
  std::unique_lock<std::mutex> lock(ring.mutex);
  *length = 0;
  if (!ring.allocated() || ring.closing) return API_ERR_BT_DISCONNECTED;
  const ReaderInside inside(ring);
  for (;;) {
    if (ring.closing) return API_ERR_BT_DISCONNECTED;
    if (ring.count() > 0) {
      *length = static_cast<int32_t>(ring.take(buffer, static_cast<std::size_t>(capacity)));
      if (ring.task_waits) {
        ring.task_waits = false;
        wake_task();
      }
      return API_ERR_NO_ERROR;
    }
    if (!link_paused(link)) {
      if (link.connected.load() != 1) return API_ERR_BT_DISCONNECTED;
      if (link.data_ending.load() == 1) {
        // The ended link's payload is all read: the link is over.
        link.connected.store(0);
        ring.restart();
        return API_ERR_BT_DISCONNECTED;
      }
    }
    ring.changed.wait(lock);
  }
}

int32_t write_payload(const void* data, int32_t length, int32_t* written) {
  BluetoothState& s = state();
  DataRing& ring = s.ring;
  LinkFlags& link = s.link;
  {
    std::unique_lock<std::mutex> lock(ring.mutex);
    // Held back while an escape or a configuration operation has the module.
    ring.changed.wait(lock, [&] {
      return ring.closing || (link.escape_pending.load() == 0 && link.paused.load() == 0);
    });
    if (ring.closing || !ring.allocated() || !module_takes_payload(link)) {
      *written = 0;
      return API_ERR_BT_DISCONNECTED;
    }
    ++ring.writers;
  }
  const int32_t n = API_UART_Write(kPort, data, length);
  {
    std::lock_guard<std::mutex> lock(ring.mutex);
    --ring.writers;
  }
  ring.changed.notify_all();
  *written = n;
  return n == length ? API_ERR_NO_ERROR : API_ERR_BT_WRITE;
}

}  // namespace

}  // namespace orv::bluetooth

namespace bluetooth = orv::bluetooth;

int32_t API_Bluetooth_SetCallback(BluetoothCallback callback) {
  if (callback == nullptr) return API_ERR_BT_NULL_CALLBACK;
  bluetooth::state().callback.store(callback);
  return API_ERR_NO_ERROR;
}

int32_t API_Bluetooth_IsConnected(void) { return bluetooth::state().link.connected.load(); }

int32_t API_Bluetooth_Write(const void* data, int32_t length, int32_t* written) {
  if (data == nullptr || length < 0 || written == nullptr) return API_ERR_INVALID_PARAMETERS;
  return bluetooth::write_payload(data, length, written);
}

int32_t API_Bluetooth_Read(void* buffer, int32_t capacity, int32_t* length) {
  if (buffer == nullptr || capacity < 0 || length == nullptr) return API_ERR_INVALID_PARAMETERS;
  return bluetooth::read_payload(buffer, capacity, length);
}
