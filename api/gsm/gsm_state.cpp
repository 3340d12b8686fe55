/*
 * Holds the driver's single shared state and the operations on its parts. The task pushes call
 * data into the ring and a reader pops them; the task appends to the command answer while senders
 * clear, take back or copy it, each part under its own mutex. The task and the operations change
 * the link flags under ring_mutex. end_link marks a connection over and wakes readers blocked on
 * data_ready, and start_link_data empties the ring for a new connection. find_text and gsm_digit
 * are plain helpers for parsing answers.
 */
#include "gsm/gsm_state.h"

#include <algorithm>
#include <cstring>

#include "orv/api_errors.h"

namespace orv::gsm {

GsmState& state() {
  // Never destroyed: the task, which outlives everything, waits on its locks at exit.
  static GsmState* const g_gsm = new GsmState;
  return *g_gsm;
}

// ---- The ring ------------------------------------------------------------------------------

std::size_t DataRing::push(const char* bytes, std::size_t count, bool use_reserve) {
  // With the reserve the limit is all free capacity; without it, only what is left below
  // kRingSize, e.g. count_ 4000 leaves 96 bytes.
  const std::size_t limit = use_reserve ? kCapacity - count_ : room();
  const std::size_t taken = std::min(count, limit);
  // The write position wraps: the part past the end of bytes_ goes to its start, e.g. a write at
  // kCapacity - 80 with 200 taken copies 80 bytes there and then 120 at the front.
  std::size_t write = (read_ + count_) % kCapacity;
  const std::size_t first = std::min(taken, kCapacity - write);
  std::memcpy(bytes_ + write, bytes, first);
  std::memcpy(bytes_, bytes + first, taken - first);
  count_ += taken;
  return taken;
}

std::size_t DataRing::pop(char* out, std::size_t maximum) {
  const std::size_t taken = std::min(maximum, count_);
  const std::size_t first = std::min(taken, kCapacity - read_);
  std::memcpy(out, bytes_ + read_, first);
  std::memcpy(out + first, bytes_, taken - first);
  read_ = (read_ + taken) % kCapacity;
  count_ -= taken;
  // An empty ring restarts at 0, so the next push begins at the front of bytes_.
  if (count_ == 0) read_ = 0;
  return taken;
}

// ---- The answer ----------------------------------------------------------------------------

void clear_response() {
  GsmState& gsm = state();
  std::lock_guard<std::mutex> lock(gsm.response_mutex);
  std::memset(gsm.response, 0, sizeof gsm.response);
  gsm.response_length = 0;
}

void append_response(const char* bytes, std::size_t count) {
  GsmState& gsm = state();
  std::lock_guard<std::mutex> lock(gsm.response_mutex);
  // An answer that does not fit starts the buffer again; one larger than the buffer keeps its
  // end, where the result line is.
  if (count > kResponseSize) {
    bytes += count - kResponseSize;
    count = kResponseSize;
  }
  // A count beyond the room left discards the whole earlier answer rather than part of it.
  if (count > kResponseSize - gsm.response_length) {
    std::memset(gsm.response, 0, sizeof gsm.response);
    gsm.response_length = 0;
  }
  std::memcpy(gsm.response + gsm.response_length, bytes, count);
  gsm.response_length += count;
}

void take_back_response(std::size_t count) {
  GsmState& gsm = state();
  std::lock_guard<std::mutex> lock(gsm.response_mutex);
  // Clamped, so taking back more than was stored empties the buffer instead of wrapping the
  // unsigned length.
  count = std::min(count, gsm.response_length);
  gsm.response_length -= count;
  std::memset(gsm.response + gsm.response_length, 0, count);
}

bool response_contains(const char* pattern) {
  GsmState& gsm = state();
  std::lock_guard<std::mutex> lock(gsm.response_mutex);
  return find_text(gsm.response, gsm.response_length, pattern, std::strlen(pattern)) >= 0;
}

std::size_t copy_response(char* out, std::size_t size) {
  GsmState& gsm = state();
  std::lock_guard<std::mutex> lock(gsm.response_mutex);
  std::memcpy(out, gsm.response, std::min(size, gsm.response_length));
  // The full length is returned even when it exceeds size, so callers clamp it before using it as
  // a byte count.
  return gsm.response_length;
}

long find_text(const char* data, std::size_t length, const char* pattern,
               std::size_t pattern_length) {
  if (pattern_length > length) return -1;
  if (pattern_length == 0) return 0;
  for (std::size_t i = 0; i + pattern_length <= length; ++i) {
    // The first-byte test skips most memcmp calls.
    if (data[i] == pattern[0] && std::memcmp(data + i, pattern, pattern_length) == 0) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

std::int32_t gsm_digit(char character, std::int32_t* value) {
  if (character < '0' || character > '9') return API_ERR_CHAR_CONVERSION;
  *value = character - '0';
  return API_ERR_NO_ERROR;
}

// ---- The link ------------------------------------------------------------------------------

void end_link() {
  GsmState& gsm = state();
  {
    std::lock_guard<std::mutex> lock(gsm.ring_mutex);
    // The exchange makes ends count each connection once, however often end_link runs before
    // start_link_data clears the flag.
    if (gsm.link_ended.exchange(1) == 0) gsm.ends.fetch_add(1);
    // With nothing left to read the connection is over at once; else the reader ends it.
    if (gsm.ring.empty()) {
      gsm.csd_active.store(0);
      gsm.psd_active.store(0);
    }
  }
  // Readers are notified after the lock is released; they recheck their condition under
  // ring_mutex.
  gsm.data_ready.notify_all();
}

void start_link_data() {
  GsmState& gsm = state();
  std::lock_guard<std::mutex> lock(gsm.ring_mutex);
  gsm.ring.clear();
  gsm.link_ended.store(0);
  gsm.csd_active.store(0);
  gsm.psd_active.store(0);
}

void wake_readers() { state().data_ready.notify_all(); }

void run_callback() {
  const GsmEventCallback callback = state().event_callback.load();
  if (callback != nullptr) callback();
}

}  // namespace orv::gsm
