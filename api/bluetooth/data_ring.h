// The received payload on its way from the Bluetooth task to the application's reader: 4096
// bytes in a circle, with a count, so that a full ring and an empty one differ. The task never
// writes past unread bytes; when the ring is full it waits for room instead.
//
// Its mutex guards the ring and the data path's waits: a reader waiting for payload, a writer
// held back while a command phase runs, shut-down waiting for the reader to leave. Whoever
// changes a link flag those waits look at calls `wake_waiters` afterwards, so no wait misses it.
// The mutex is a leaf: no other lock is taken while it is held, and nothing blocks under it but
// the condition variable's wait.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace orv::bluetooth {

class DataRing {
 public:
  static constexpr std::size_t kSize = 4096;

  // Everything below is under `mutex`.
  std::mutex mutex;
  std::condition_variable changed;  // payload, room, link state, shut-down

  // Allocates the storage (false when that fails); empty afterwards.
  bool allocate();
  // Frees it: only once no reader is inside (see `readers`).
  void release();
  bool allocated() const { return storage_ != nullptr; }

  std::size_t count() const { return count_; }
  std::size_t room() const { return storage_ == nullptr ? 0 : kSize - count_; }
  // Copies as much of `data` as fits; returns how much.
  std::size_t put(const char* data, std::size_t size);
  // Copies up to `capacity` of the oldest bytes out; returns how many.
  std::size_t take(void* out, std::size_t capacity);
  // Empty, from position 0 (a new link's payload starts afresh).
  void restart() {
    read_at_ = 0;
    count_ = 0;
  }

  int readers = 0;          // threads inside API_Bluetooth_Read
  int writers = 0;          // threads inside a payload write
  bool closing = false;     // shut-down: readers leave with "disconnected"
  bool task_waits = false;  // the task waits for room: a reader that takes bytes wakes it

  // Wakes every wait on the ring after a change of the link flags.
  void wake_waiters();

 private:
  std::unique_ptr<std::uint8_t[]> storage_;
  std::size_t read_at_ = 0;
  std::size_t count_ = 0;
};

}  // namespace orv::bluetooth
