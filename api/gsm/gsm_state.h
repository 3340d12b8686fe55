// The GSM driver's one state record, shared by the module's files: the mode flags that the
// callers and the GSM task share (atomics), the answer to the command in progress and the ring
// of call data (each under its own short lock), and the GSM lock of the public operations.
//
// Lock order: gsm_lock, then the PMU lock (power operations inside an exchange); response_mutex
// and ring_mutex are leaves, held only for a copy (response_mutex before ring_mutex where both
// are held). No callback runs under any of them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "orv/api_gsm.h"

namespace orv::gsm {

inline constexpr std::uint32_t kGsmPort = 1;
inline constexpr std::size_t kResponseSize = API_GSM_RESPONSE_SIZE;
inline constexpr std::size_t kRingSize = 4096;
// Room beyond the ring for the call data still on their way when a command interrupts a call:
// what the line and the modem held before the escape reached it (the line's buffers in both
// directions and a modem's chunk), read because the command's answer comes after them.
inline constexpr std::size_t kCommandReserve = 16384;
inline constexpr std::size_t kChannelCount = 23;

// The bytes of a call on their way from the task to the reader. Full and empty differ (a count,
// not two equal indices), so 4096 bytes never look like none. The task stops reading the line
// when the ring holds kRingSize bytes; only while a command waits for its answer may it store
// into the reserve beyond. Not thread-safe: ring_mutex.
class DataRing {
 public:
  static constexpr std::size_t kCapacity = kRingSize + kCommandReserve;

  std::size_t size() const { return count_; }
  // Room before the back-pressure threshold (0 once the reserve is in use).
  std::size_t room() const { return count_ < kRingSize ? kRingSize - count_ : 0; }
  bool empty() const { return count_ == 0; }
  bool full() const { return count_ >= kRingSize; }
  // Stores as many of `count` bytes as fit below the threshold, or, with `use_reserve`, in the
  // whole capacity; returns how many.
  std::size_t push(const char* bytes, std::size_t count, bool use_reserve = false);
  // Takes up to `maximum` bytes, oldest first; returns how many.
  std::size_t pop(char* out, std::size_t maximum);
  void clear() {
    read_ = 0;
    count_ = 0;
  }

 private:
  char bytes_[kCapacity] = {};
  std::size_t read_ = 0;
  std::size_t count_ = 0;
};

// A WIP channel: its state, -1 never opened, 0 open, 1 closed by the peer or the driver.
struct ChannelRecord {
  std::int32_t index;
  std::int32_t reserved;
  std::atomic<std::int32_t> state;
};

struct GsmState {
  // ---- Modes and the link, shared by the callers and the task.
  std::atomic<int> command_mode{1};    // 1 command mode, 0 data mode
  std::atomic<int> escape_pending{0};  // an escape is in progress
  // "+++" is out: from now on a framed "OK" in data mode is the modem's answer to it (before,
  // the remote's data may hold one).
  std::atomic<int> escape_sent{0};
  std::atomic<int> close_pending{0};       // an IP channel is being closed
  std::atomic<int> resuming{0};            // "ATO" is out: its "OK" resumes the call
  std::atomic<int> psd_active{0};          // an IP connection is open
  std::atomic<int> csd_active{0};          // a circuit-switched call is connected
  std::atomic<int> link_ended{0};          // the connection ended; the reader drains, then 89
  std::atomic<int> call_connected{1};      // 1 after "CONNECT", 0 after "RING"
  std::atomic<int> bearer_class{1};        // 1 class "B" (CONNECT opens IP), 0 "CC" (a call)
  std::atomic<int> ip_protocol{1};         // 1 UDP, 0 TCP
  std::atomic<int> csd_dial_out{0};        // a CSD dial is out: its CONNECT is a call
  std::atomic<std::uint32_t> connects{0};  // connections established, counted by the task
  std::atomic<std::uint32_t> ends{0};      // connections ended
  std::atomic<GsmEventCallback> event_callback{nullptr};
  std::atomic<int> initialised{0};
  std::atomic<int> modem_on{0};  // the task may read the port

  // ---- The answer waits.
  std::atomic<int> commands_waiting{0};      // a caller waits for an answer: read even when full
  std::atomic<int> late_answer_owed{0};      // a command timed out: its answer may still come
  std::atomic<int> late_answer_taken{0};     // a late answer was taken out during this wait
  std::atomic<std::uint32_t> lost_bytes{0};  // call data that found the ring full

  // The public operations' exchanges with the modem. Before the PMU lock.
  std::mutex gsm_lock;
  // Writes to the port: one command or one data write at a time.
  std::mutex port_write;

  // The answer to the command in progress: appended by the task, cleared by the sender.
  std::mutex response_mutex;
  char response[kResponseSize] = {};
  std::size_t response_length = 0;  // guarded by response_mutex

  // Call data. The reader waits on data_ready (its condition checked under ring_mutex, so no
  // wake-up is lost between its look and its wait).
  std::mutex ring_mutex;
  std::condition_variable data_ready;
  DataRing ring;                // guarded by ring_mutex
  int readers_waiting = 0;      // guarded by ring_mutex
  bool task_held_back = false;  // guarded: the task stopped reading on a full ring

  ChannelRecord channels[kChannelCount] = {};
};

GsmState& state();

// ---- The answer (response_mutex inside).
void clear_response();
void append_response(const char* bytes, std::size_t count);
// Removes the last `count` bytes appended (a late answer taken back).
void take_back_response(std::size_t count);
bool response_contains(const char* pattern);
// Copies the answer into `out` (at most `size` bytes); returns the answer's length.
std::size_t copy_response(char* out, std::size_t size);

// The position of the first occurrence of `pattern` (length `pattern_length`) in the first
// `length` bytes of `data`, or -1. Zero bytes are ordinary bytes; a pattern longer than the
// data is never found.
long find_text(const char* data, std::size_t length, const char* pattern,
               std::size_t pattern_length);

// '0' to '9' into *value: API_ERR_NO_ERROR, else API_ERR_CHAR_CONVERSION.
std::int32_t gsm_digit(char character, std::int32_t* value);

// ---- The link, as the task and the operations change it.
// A connection ended (remote hang-up, hang-up, cleanup): the reader drains, then gets 89.
void end_link();
// The call data start afresh for a new connection (ring emptied, link not ended).
void start_link_data();
// Wakes a reader blocked on data_ready.
void wake_readers();
// Runs the connection callback, if any. Never with a GSM lock held.
void run_callback();
// Takes up to `maximum` bytes of call data into `destination`, blocking until some came:
// API_ERR_NO_ERROR with *count; API_ERR_GSM_CONNECTION (*count 0) once the connection ended
// and its data were read. Not from the task.
std::int32_t gsm_read_data(void* destination, std::int32_t maximum, std::int32_t* count);

}  // namespace orv::gsm
