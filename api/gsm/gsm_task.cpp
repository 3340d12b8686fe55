#include "gsm/gsm_task.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "core/task.h"
#include "core/uart_ports.h"
#include "gsm/gsm_state.h"
#include "gsm/modem_stream.h"
#include "orv/api_errors.h"
#include "orv/api_gsm.h"
#include "orv/api_uart.h"
#include "platform/sys.h"

namespace orv::gsm {

namespace {

constexpr std::size_t kTaskStackBytes = 50000;
constexpr std::size_t kReadSize = 4096;
// Bytes that may be the start of an end line are held this long when the line goes quiet,
// then handed on as data: a modem writes its result line in one go.
constexpr int kHeldReleaseMs = 100;

struct TaskControl {
  std::mutex mutex;
  std::condition_variable changed;
  bool exists = false;   // guarded by mutex
  bool parked = true;    // guarded by mutex
  bool reading = false;  // guarded: the task has looked at the port since it was released
  pthread_t handle{};    // written once, before `exists`
  int wake_fd = -1;      // an eventfd made with the task; it lives as long as the task
};
// Never destroyed: the task waits on it at exit.
TaskControl& g_task = *new TaskControl;

void drain(int event_fd) {
  std::uint64_t count = 0;
  while (::read(event_fd, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

// What the stream hands on, into the driver's state.
class TaskSink final : public StreamSink {
 public:
  void answer(const char* bytes, std::size_t count) override { append_response(bytes, count); }

  void data(const char* bytes, std::size_t count) override {
    GsmState& gsm = state();
    std::size_t stored = 0;
    {
      std::lock_guard<std::mutex> lock(gsm.ring_mutex);
      // While a command waits, its answer comes after the data still on their way: they go
      // into the reserve rather than being lost.
      stored = gsm.ring.push(bytes, count, gsm.commands_waiting.load() > 0);
      wake_reader_ = wake_reader_ || gsm.readers_waiting > 0;
    }
    if (stored < count) {
      // Only while a command waits for its answer does the task read on a full ring, and only
      // more than the reserve holds is lost.
      gsm.lost_bytes.fetch_add(static_cast<std::uint32_t>(count - stored));
      std::printf("###### Overflow on GSM ########\n");
      std::fflush(stdout);
    }
  }

  bool line(ModemLine kind, ModemLine ended, const char* text, std::size_t length,
            std::size_t answer_bytes, std::size_t unsent) override {
    (void)text;
    (void)length;
    GsmState& gsm = state();
    switch (kind) {
      case ModemLine::kOk:
      case ModemLine::kError:
        if (gsm.late_answer_owed.exchange(0) != 0) {
          gsm.late_answer_taken.store(1);
          take_back_response(answer_bytes - unsent);
          return false;
        }
        return true;
      case ModemLine::kConnect:
        connected();
        return true;
      case ModemLine::kOnline:
        gsm.command_mode.store(0);
        return true;
      case ModemLine::kNoCarrier:
        gsm.command_mode.store(1);
        end_link();
        return true;
      case ModemLine::kRing:
        gsm.call_connected.store(0);
        return true;
      case ModemLine::kPeerClose:
        gsm.channels[0].state.store(1);
        return true;
      case ModemLine::kEscapeOk:
        gsm.command_mode.store(1);
        return true;
      case ModemLine::kDataEnded:
        // A result line of the modem: it is in command mode, so no escape is needed later.
        gsm.command_mode.store(1);
        if (ended == ModemLine::kPeerClose) gsm.channels[0].state.store(1);
        end_link();
        return true;
      default:
        return true;
    }
  }

  bool escape_pending() const override { return state().escape_sent.load() != 0; }
  bool resuming() const override { return state().resuming.load() != 0; }

  // After the chunk: the callback of a new connection, outside every lock.
  void after_chunk() {
    // One wake-up for all the data of a burst: the reader takes them in one go.
    if (wake_reader_) {
      wake_reader_ = false;
      state().data_ready.notify_all();
    }
    if (callback_due_) {
      callback_due_ = false;
      run_callback();
    }
  }

 private:
  void connected() {
    GsmState& gsm = state();
    const bool live =
        (gsm.csd_active.load() != 0 || gsm.psd_active.load() != 0) && gsm.link_ended.load() == 0;
    gsm.command_mode.store(0);
    gsm.call_connected.store(1);
    if (live) return;  // a paused connection resumed: its data and its callback stay
    start_link_data();
    gsm.connects.fetch_add(1);
    const bool call = gsm.csd_dial_out.load() != 0 || gsm.bearer_class.load() == 0;
    (call ? gsm.csd_active : gsm.psd_active).store(1);
    callback_due_ = true;
  }

  bool callback_due_ = false;
  bool wake_reader_ = false;
};

char g_read_buffer[kReadSize];  // the task's own

// How much the task may read now: nothing when call data would find the ring full, unless a
// command waits for its answer (which then comes first; data that do not fit are counted). So
// the ring always has room for the bytes the stream holds back.
std::size_t read_limit(const ModemStream& stream) {
  GsmState& gsm = state();
  if (!stream.data_mode() || gsm.commands_waiting.load() > 0) return kReadSize;
  std::lock_guard<std::mutex> lock(gsm.ring_mutex);
  // Bytes the stream holds back are data still to come: they need their room too.
  const std::size_t room = gsm.ring.room() > stream.held() ? gsm.ring.room() - stream.held() : 0;
  gsm.task_held_back = room == 0;
  return room < kReadSize ? room : kReadSize;
}

bool more_waiting(int fd) {
  pollfd look{fd, POLLIN, 0};
  return sys::poll(&look, 1, 0) == 1;
}

void read_port(ModemStream& stream, TaskSink& sink) {
  GsmState& gsm = state();
  const int fd = core::uart_descriptor(kGsmPort);
  bool line_lost = fd < 0;
  // A first look at the port before the start-up goes on: from now on the task is the port's
  // reader (a virtual board waits for a known reader before its time goes on).
  pollfd look{fd, POLLIN, 0};
  if (!line_lost) sys::poll(&look, 1, 0);
  {
    std::lock_guard<std::mutex> lock(g_task.mutex);
    g_task.reading = true;
  }
  g_task.changed.notify_all();
  bool more = false;  // the last read left bytes on the line
  while (gsm.modem_on.load() != 0) {
    // A caller switched modes (an escape, a dial's outcome): the next bytes are read so.
    stream.set_data_mode(gsm.command_mode.load() == 0);
    const std::size_t limit = line_lost ? 0 : read_limit(stream);
    // The reader is woken (and a callback run) once the line has nothing more for now, or the
    // ring is full: one wake-up for a burst.
    if (!more || limit == 0) sink.after_chunk();
    more = false;
    pollfd fds[2] = {{limit > 0 ? fd : -1, POLLIN, 0}, {g_task.wake_fd, POLLIN, 0}};
    // Held bytes wait for the line to go quiet, not for a reader to make room.
    const int ready = sys::poll(fds, 2, stream.holding() && limit > 0 ? kHeldReleaseMs : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      line_lost = true;
      end_link();
      continue;
    }
    if (ready == 0) {
      stream.release_held();
      continue;
    }
    if (fds[1].revents != 0) drain(g_task.wake_fd);
    if (fds[0].fd < 0 || fds[0].revents == 0) continue;
    const std::int32_t n = API_UART_Read(kGsmPort, g_read_buffer, static_cast<std::int32_t>(limit));
    if (n > 0) {
      stream.feed(g_read_buffer, static_cast<std::size_t>(n));
      more = more_waiting(fd);
      continue;
    }
    // Readable but nothing read: the line went away (or fails). Stop reading it, so the task
    // neither spins nor reads a descriptor that may close; a call on it has ended.
    line_lost = true;
    end_link();
  }
  stream.release_held();
  sink.after_chunk();
  // The modem was switched off or the module stops: no call goes on without the reader, and a
  // reader blocked on it must not wait for ever.
  if (gsm.csd_active.load() != 0 || gsm.psd_active.load() != 0) end_link();
}

void* gsm_task(void*) {
  pthread_setname_np(pthread_self(), "gsm_task");  // for whoever looks at the threads
  TaskSink sink;
  ModemStream stream(sink);
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(g_task.mutex);
      g_task.parked = true;
      g_task.reading = false;
      g_task.changed.notify_all();
      g_task.changed.wait(lock, [] { return state().modem_on.load() != 0; });
      g_task.parked = false;
    }
    stream.reset(state().command_mode.load() == 0);
    read_port(stream, sink);
  }
  return nullptr;
}

}  // namespace

void start_task_reading() {
  std::unique_lock<std::mutex> lock(g_task.mutex);
  state().modem_on.store(1);
  g_task.changed.notify_all();
  // Until the task reads, no answer would be collected.
  g_task.changed.wait(lock, [] { return !g_task.exists || g_task.reading; });
}

void wake_task() {
  if (g_task.wake_fd < 0) return;
  const std::uint64_t one = 1;
  while (::write(g_task.wake_fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void park_task() {
  std::unique_lock<std::mutex> lock(g_task.mutex);
  state().modem_on.store(0);
  if (!g_task.exists) return;
  lock.unlock();
  wake_task();
  lock.lock();
  g_task.changed.wait(lock, [] { return g_task.parked; });
}

bool task_exists() {
  std::lock_guard<std::mutex> lock(g_task.mutex);
  return g_task.exists;
}

bool on_task_thread() {
  std::lock_guard<std::mutex> lock(g_task.mutex);
  return g_task.exists && pthread_equal(g_task.handle, pthread_self()) != 0;
}

}  // namespace orv::gsm

namespace gsm = orv::gsm;

int32_t API_Task_Create(int32_t task_id, int32_t priority) {
  orv::core::TaskAttributes attributes;
  switch (attributes.prepare(gsm::kTaskStackBytes, priority)) {
    case orv::core::TaskAttributeStep::kOk:
      break;
    case orv::core::TaskAttributeStep::kInit:
      return API_ERR_TASK_INIT_ATTRIBUTES;
    case orv::core::TaskAttributeStep::kStackSize:
      return API_ERR_TASK_SET_STACK;
    case orv::core::TaskAttributeStep::kPolicy:
      return API_ERR_TASK_SET_SCHEDULING;
    case orv::core::TaskAttributeStep::kGetParameters:
      return API_ERR_TASK_GET_SCHEDULING;
    case orv::core::TaskAttributeStep::kSetParameters:
      return API_ERR_TASK_SET_SCHEDULER;
  }
  if (task_id != API_TASK_GSM) return API_ERR_TASK_INVALID_ID;

  std::lock_guard<std::mutex> lock(gsm::g_task.mutex);
  if (gsm::g_task.exists) return API_ERR_NO_ERROR;  // one reader of the port
  if (gsm::g_task.wake_fd < 0) gsm::g_task.wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (gsm::g_task.wake_fd < 0) return API_ERR_TASK_CREATE;
  pthread_t handle{};
  if (orv::core::create_task(attributes.get(), &gsm::gsm_task, nullptr, &handle) != 0) {
    return API_ERR_TASK_CREATE;
  }
  gsm::g_task.handle = handle;
  gsm::g_task.exists = true;
  if (orv::core::set_fifo_priority(handle, priority)) {
    std::printf("Priority of GSM task set to %d and policy FIFO\n", priority);
  }
  return API_ERR_NO_ERROR;
}
