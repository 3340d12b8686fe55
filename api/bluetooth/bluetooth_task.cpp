// The Bluetooth task. It waits in poll on the port and on its wake descriptor, so shut-down can
// always end it; each read goes through the chunk scanner into the answer buffer or the ring.
// When the ring is full it stops reading the port until the reader makes room: the line's flow
// control then holds the module, and no payload is lost.
#include "bluetooth/bluetooth_task.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "bluetooth/bluetooth_state.h"
#include "bluetooth/chunk_scanner.h"
#include "core/uart_ports.h"
#include "orv/api_uart.h"
#include "platform/sys.h"

namespace orv::bluetooth {

namespace {

// How long bytes that may begin a marker are held back when nothing follows them: a module's
// line comes at once, so what is still alone after this was payload.
constexpr int kMarkerWaitMs = 250;

void drain_wake(int fd) {
  std::uint64_t count = 0;
  while (::read(fd, &count, sizeof count) > 0) {
  }
}

// Waits until the wake descriptor fires; false when shut-down asked the task to end.
bool wait_for_wake(int wake_fd) {
  BluetoothState& s = state();
  while (!s.stopping.load()) {
    pollfd p{wake_fd, POLLIN, 0};
    const int rc = sys::poll(&p, 1, -1);
    if (rc < 0 && errno != EINTR) return false;
    if (rc > 0) drain_wake(wake_fd);
    return !s.stopping.load();
  }
  return false;
}

class TaskSink final : public ChunkSink {
 public:
  explicit TaskSink(int wake_fd) : wake_fd_(wake_fd) {}

  void answer(const char* data, std::size_t size) override { state().answer.append(data, size); }

  bool payload(const char* data, std::size_t size) override {
    DataRing& ring = state().ring;
    while (size > 0) {
      {
        std::lock_guard<std::mutex> lock(ring.mutex);
        if (ring.closing) return false;
        const std::size_t put = ring.put(data, size);
        data += put;
        size -= put;
        // Asked under the lock the reader takes with: a reader that makes room sees it.
        ring.task_waits = size > 0;
      }
      ring.changed.notify_all();
      if (size > 0 && !wait_for_wake(wake_fd_)) return false;
    }
    return true;
  }

  void restart_ring() override {
    DataRing& ring = state().ring;
    std::lock_guard<std::mutex> lock(ring.mutex);
    ring.restart();
  }

  void data_ended() override {
    BluetoothState& s = state();
    {
      std::lock_guard<std::mutex> lock(s.ring.mutex);
      // Nothing left to read: the link is over at once; otherwise once the reader drained it.
      if (s.ring.count() == 0) {
        s.ring.restart();
        s.link.connected.store(0);
      }
    }
    s.ring.changed.notify_all();
  }

  void link_changed() override { state().ring.wake_waiters(); }

  void notify_link() override {
    if (const BluetoothCallback callback = state().callback.load(); callback != nullptr) {
      callback();
    }
  }

 private:
  int wake_fd_;
};

// The port went away under the task (hung up, closed): the link cannot go on.
void port_lost(ChunkSink& sink) {
  LinkFlags& link = state().link;
  link.escaped.store(0);
  link.data_ending.store(1);
  sink.data_ended();
}

void run(ChunkScanner& scanner, TaskSink& sink, int port_fd, int wake_fd) {
  BluetoothState& s = state();
  int port = port_fd;  // -1 once the port is gone: poll leaves it out
  while (!s.stopping.load()) {
    pollfd fds[2] = {{port, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int rc = sys::poll(fds, 2, scanner.holding() ? kMarkerWaitMs : -1);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (s.stopping.load()) return;
    if (fds[1].revents != 0) drain_wake(wake_fd);
    if (rc == 0) {
      if (!scanner.release_held()) return;
      continue;
    }
    if (fds[0].revents == 0) continue;
    const bool data_mode = s.link.data_mode();
    const std::int32_t n =
        API_UART_Read(kPort, scanner.input(), static_cast<std::int32_t>(ChunkScanner::kReadSize));
    if (s.link.debug.load() == 1) {
      std::puts(data_mode ? "BT task in data mode receive data"
                          : "BT task in command mode receive data");
    }
    if (n <= 0) {
      // Readable but nothing to read: the line hung up. Never spin on it.
      port = -1;
      port_lost(sink);
      continue;
    }
    if (!scanner.handle(static_cast<std::size_t>(n))) return;
  }
}

}  // namespace

void TaskStart::wait() {
  std::unique_lock<std::mutex> lock(mutex);
  changed.wait(lock, [&] { return looked; });
}

void* bluetooth_task(void* argument) {
  BluetoothState& s = state();
  auto* start = static_cast<TaskStart*>(argument);
  const int wake_fd = s.wake.load();
  const int port_fd = core::uart_descriptor(kPort);
  TaskSink sink(wake_fd);
  // The receive buffer lives in the scanner, allocated once for the task's life.
  const std::unique_ptr<ChunkScanner> scanner(new (std::nothrow) ChunkScanner(s.link, sink));
  {
    // The first look at the port, then start-up may go on: from here to the task's wait on
    // the port nothing blocks.
    pollfd p{port_fd, POLLIN, 0};
    sys::poll(&p, 1, 0);
    std::lock_guard<std::mutex> lock(start->mutex);
    start->looked = true;
    start->changed.notify_all();
  }
  if (scanner != nullptr) run(*scanner, sink, port_fd, wake_fd);
  return nullptr;
}

}  // namespace orv::bluetooth
