/*
 * Models the controller's side of a serial line. A model thread polls the pty master and a stop
 * descriptor and gathers bytes into lines. It hands each complete line to handle_line under
 * mutex_, which answers the identity query, calls start_programming or passes the line to
 * handle_record, whose apply_record and program edit flash_ and stats_. The reply then leaves
 * through answer, which holds it to the emulated wire timing outside the lock. Other threads copy
 * state under the same mutex, and wait_for_lines wakes on changed_, notified after each handled
 * line.
 */
#include "vboard/kxpmu_controller.h"

#include <poll.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "vboard/intel_hex.h"

namespace vboard {

namespace {

constexpr char kIdentityQuery[] = "$PVRTQ,RID";
constexpr char kProgramRequest[] = "$PVRTS,PMU,PRG";
constexpr char kProgramReady[] = "$PVRTR,PRG,READY\r\n";
// Only count, offset and type, with no checksum pair, so apply_record matches it as text before
// decoding.
constexpr char kShortEndRecord[] = "00000001";
constexpr char kAccepted[] = "OK\r\n";
constexpr char kAcknowledged[] = "$PVRTR,ACK\r\n";
constexpr char kNotAcknowledged[] = "$PVRTR,NAK\r\n";
// First character of every rejection answer; handle_record sorts accepted from rejected records by
// it.
constexpr char kRejectMark = 'X';
constexpr char kBadDigits[] = "XHEX\r\n";
constexpr char kBadLength[] = "XLEN\r\n";
constexpr char kBadChecksum[] = "XCHK\r\n";
constexpr char kBadType[] = "XTYPE\r\n";
constexpr char kBadAddress[] = "XADDR\r\n";
constexpr char kNeedsErase[] = "XPROG\r\n";
constexpr char kRejectInjected[] = "XREJ\r\n";
constexpr std::uint8_t kErased = 0xFF;
constexpr std::int64_t kBitsPerByte = 10;  // start bit, 8 data bits, stop bit
constexpr std::int64_t kNanosPerSecond = 1000000000;

// Rejection answers by decode result (kOk has none).
constexpr std::array<const char*, 4> kDecodeRejections{{"", kBadDigits, kBadLength, kBadChecksum}};

struct LineSpeed {
  speed_t code;
  std::int64_t baud;
};
// Maps the termios speed codes that cfgetospeed returns to bits per second; a code missing here
// means no emulated timing.
constexpr std::array<LineSpeed, 13> kLineSpeeds{{{B1200, 1200},
                                                 {B2400, 2400},
                                                 {B4800, 4800},
                                                 {B9600, 9600},
                                                 {B19200, 19200},
                                                 {B38400, 38400},
                                                 {B57600, 57600},
                                                 {B115200, 115200},
                                                 {B230400, 230400},
                                                 {B460800, 460800},
                                                 {B576000, 576000},
                                                 {B921600, 921600},
                                                 {B1152000, 1152000}}};

// Reads the bytes as one big-endian number, e.g. {0x08, 0x00} gives 0x0800; callers allow only 2
// or 4 bytes, so nothing shifts out.
std::uint32_t big_endian_value(const std::vector<std::uint8_t>& data) {
  std::uint32_t value = 0;
  for (const std::uint8_t b : data) value = value << 8 | b;
  return value;
}

// Sleeps until `deadline` unless the stop descriptor becomes readable first (then false).
bool sleep_until(std::chrono::steady_clock::time_point deadline, int stop_fd) {
  // Recomputes the time left on each pass, so a ppoll that timed out early or was interrupted
  // simply waits again; only a readable stop descriptor ends the wait early.
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return true;
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec wait{};
    wait.tv_sec = static_cast<time_t>(nanos / kNanosPerSecond);
    wait.tv_nsec = static_cast<long>(nanos % kNanosPerSecond);
    pollfd stop{stop_fd, POLLIN, 0};
    const int rc = ::ppoll(&stop, 1, &wait, nullptr);
    if (rc > 0) return false;
  }
}

// Loops over partial writes and retries on EINTR; a zero or failed write returns false, and serve
// then ends the model thread.
bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// flash_ is sized from options_, which is declared before it and so is already set; the thread
// starts last, once every member it touches exists.
KxPmuController::KxPmuController(SerialLine& line, Options options)
    : line_(line), options_(std::move(options)), flash_(options_.flash_size, kErased) {
  thread_ = std::make_unique<ModelThread>([this](int stop_fd) { serve(stop_fd); });
}

// Destroys the model thread first, ahead of every other member.
KxPmuController::~KxPmuController() { thread_.reset(); }

// Each accessor copies under mutex_, so callers get a consistent snapshot while the model thread
// goes on.
KxPmuController::Statistics KxPmuController::statistics() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stats_;
}

std::vector<std::uint8_t> KxPmuController::flash() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return flash_;
}

std::vector<std::string> KxPmuController::records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

std::uint32_t KxPmuController::programmed_crc32() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // first and last are offsets into flash_; e.g. lowest 0x08000000 and highest 0x08007FFF with the
  // default base give 0x8000 bytes, erased gaps between them included.
  if (stats_.bytes_programmed == 0) return 0;
  const std::size_t first = stats_.lowest_address - options_.flash_base;
  const std::size_t last = stats_.highest_address - options_.flash_base;
  return intel_hex::crc32(flash_.data() + first, last - first + 1);
}

bool KxPmuController::wait_for_lines(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked under the lock, and serve notifies changed_ after every handled line.
  return changed_.wait_for(lock, timeout, [&] { return stats_.lines_received >= count; });
}

KxPmuController::Clock::duration KxPmuController::byte_time() const {
  // Zero per byte, so answers go out at once, when emulation is off, no settings were ever
  // requested, or the speed is not in the table.
  if (!options_.emulate_line_speed || !line_.has_requested_settings()) return {};
  const termios settings = line_.last_requested_settings();
  const speed_t code = ::cfgetospeed(&settings);
  for (const LineSpeed& s : kLineSpeeds) {
    if (s.code == code) {
      // Whole nanoseconds per byte: at 115200 that is 10 * 1000000000 / 115200 = 86805 ns.
      return std::chrono::duration_cast<Clock::duration>(
          std::chrono::nanoseconds(kBitsPerByte * kNanosPerSecond / s.baud));
    }
  }
  return {};
}

void KxPmuController::serve(int stop_fd) {
  // Answers keep their emulated wire timing to the microsecond, not the default 50 us slack.
  ::prctl(PR_SET_TIMERSLACK, 1UL);
  const int master = line_.master_fd();
  if (master < 0) return;
  char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{master, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop descriptor is checked before reading, so a pending stop wins over input waiting on
    // the master.
    if (fds[1].revents != 0) return;
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // End of file or a read error ends the thread.
    if (n <= 0) return;
    const Clock::time_point arrival = Clock::now();
    const Clock::duration per_byte = byte_time();
    // The bytes come in one after another from when the line is free.
    const Clock::time_point start = std::max(arrival, receive_free_);
    // Example: at 115200, a 20-byte read arriving while the line is free ends its last byte about
    // 1.74 ms later, and the next read's bytes cannot start before that.
    receive_free_ = start + per_byte * n;
    for (ssize_t i = 0; i < n; ++i) {
      pending_.push_back(buffer[i]);
      if (buffer[i] != '\n') continue;
      // A line is handled only when its LF arrives; bytes after it stay in pending_ for the next
      // line, even across reads.
      Answer reply;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        stats_.bytes_received += pending_.size();
        reply = handle_line(pending_);
      }
      // Notified after the lock is released, so woken waiters can take it at once.
      changed_.notify_all();
      pending_.clear();
      if (reply.hang_up) {
        line_.hang_up();
        return;
      }
      // Each answer is timed from when its own LF crossed the wire; answer sleeps here, so later
      // lines of the same read wait until it is sent.
      if (!reply.text.empty() && !answer(reply, start + per_byte * (i + 1), stop_fd)) return;
    }
  }
}

bool KxPmuController::answer(const Answer& reply, Clock::time_point line_end, int stop_fd) {
  const std::string& text = reply.text;
  // An answer begins after the latency and its extra delay, and never before the previous answer's
  // last byte left, so answers never overlap on the wire.
  const Clock::time_point begin = std::max(line_end + options_.latency + reply.delay, send_free_);
  const Clock::time_point done = begin + byte_time() * static_cast<Clock::rep>(text.size());
  send_free_ = done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stats_.bytes_sent += text.size();
    ++stats_.answers_sent;
  }
  // The whole answer appears when its last byte would have arrived, as one burst.
  if (!sleep_until(done, stop_fd)) return false;
  return write_all(line_.master_fd(), text);
}

KxPmuController::Answer KxPmuController::handle_line(const std::string& received) {
  // serve passes only lines that end in LF, so dropping the last character removes it; a CR before
  // it goes too, and records_ holds records without line ends.
  std::string line = received.substr(0, received.size() - 1);  // without the LF
  if (!line.empty() && line.back() == '\r') line.pop_back();
  ++stats_.lines_received;
  Answer reply;
  // Other lines before a programming request are counted but not answered; kAfterIdentity answers
  // this query but not READY.
  if (line == kIdentityQuery) {
    ++stats_.identity_queries;
    if (options_.silence != Silence::kAll) reply.text = options_.version_line;
  } else if (line == kProgramRequest) {
    // A repeated request erases and restarts, while records_ and the received, accepted and
    // rejected counters carry on.
    start_programming();
    if (options_.silence == Silence::kNone) reply.text = kProgramReady;
  } else if (stats_.programming) {
    reply = handle_record(line);
  }
  return reply;
}

void KxPmuController::start_programming() {
  std::fill(flash_.begin(), flash_.end(), kErased);
  address_base_ = 0;
  record_number_ = 0;
  rejected_since_start_ = false;
  stats_.programming = true;
  stats_.end_acknowledged = false;
  stats_.bytes_programmed = 0;
  stats_.lowest_address = 0;
  stats_.highest_address = 0;
  stats_.has_start_address = false;
  stats_.start_address = 0;
}

KxPmuController::Answer KxPmuController::handle_record(const std::string& digits) {
  // Numbers start at 1 after each request, so a fault option left at 0 never matches.
  const std::size_t number = ++record_number_;
  ++stats_.records_received;
  records_.push_back(digits);
  Answer reply;
  // A hang-up record is stored and counted as received, but neither applied nor answered.
  if (number == options_.hang_up_record) {
    stats_.hung_up = true;
    reply.hang_up = true;
    return reply;
  }
  const std::string text =
      number == options_.reject_record ? kRejectInjected : apply_record(digits);
  // OK, ACK and NAK do not start with X, so an end record counts as accepted even when answered
  // NAK.
  if (text[0] == kRejectMark) {
    ++stats_.records_rejected;
    rejected_since_start_ = true;
  } else {
    ++stats_.records_accepted;
  }
  // A dropped or silenced answer still leaves the record applied and counted; end_acknowledged is
  // set only when an ACK is actually sent.
  if (number == options_.drop_answer_record || options_.silence != Silence::kNone) return reply;
  reply.text = text;
  reply.delay = options_.record_latency;
  if (text == kAcknowledged) stats_.end_acknowledged = true;
  return reply;
}

std::string KxPmuController::apply_record(const std::string& digits) {
  if (digits == kShortEndRecord) return end_of_download();
  intel_hex::Record record;
  const intel_hex::DecodeResult decoded = intel_hex::decode(digits, record);
  if (decoded != intel_hex::DecodeResult::kOk) {
    // Indexed by the enum value (kBadDigits 1, kBadLength 2, kBadChecksum 3); only failures reach
    // here, so index 0 is never used.
    return kDecodeRejections[static_cast<std::size_t>(decoded)];
  }
  using intel_hex::RecordType;
  const std::size_t size = record.data.size();
  switch (static_cast<RecordType>(record.type)) {
    case RecordType::kData:
      // Widened to 64 bits so that a base of 0xFFFF0000 plus offset and length cannot wrap past
      // the range check in program.
      return program(std::uint64_t{address_base_} + record.offset, record.data);
    case RecordType::kEndOfFile:
      return size == 0 ? end_of_download() : kBadLength;
    case RecordType::kExtendedSegmentAddress:
      if (size != 2) return kBadLength;
      // The segment base is the value times 16, e.g. 0x1000 gives 0x10000.
      address_base_ = big_endian_value(record.data) << 4;
      return kAccepted;
    case RecordType::kExtendedLinearAddress:
      if (size != 2) return kBadLength;
      // The linear base gives the upper 16 bits, e.g. 0x0800 gives 0x08000000.
      address_base_ = big_endian_value(record.data) << 16;
      return kAccepted;
    case RecordType::kStartSegmentAddress:
    case RecordType::kStartLinearAddress:
      if (size != 4) return kBadLength;
      stats_.has_start_address = true;
      stats_.start_address = big_endian_value(record.data);
      return kAccepted;
  }
  // Type bytes above 5 match no case and are rejected here.
  return kBadType;
}

std::string KxPmuController::program(std::uint64_t address, const std::vector<std::uint8_t>& data) {
  const std::uint64_t flash_end = std::uint64_t{options_.flash_base} + options_.flash_size;
  // The whole record must fit below flash_end; e.g. with the defaults, 16 bytes at 0x0807FFF8 end
  // past 0x08080000 and get XADDR.
  if (address < options_.flash_base || address + data.size() > flash_end) return kBadAddress;
  const std::size_t first = static_cast<std::size_t>(address - options_.flash_base);
  // Programming only clears bits: a byte that needs a set bit back needs an erase first.
  for (std::size_t i = 0; i < data.size(); ++i) {
    // Example: flash 0xF0 and data 0x0F give 0x00, not 0x0F, so XPROG; any byte fits onto erased
    // 0xFF. Every byte is checked before the copy, so a rejected record leaves flash_ untouched.
    if ((flash_[first + i] & data[i]) != data[i]) return kNeedsErase;
  }
  std::copy(data.begin(), data.end(), flash_.begin() + static_cast<std::ptrdiff_t>(first));
  // An empty data record that passes the range check is accepted without moving the address
  // bounds.
  if (data.empty()) return kAccepted;
  const auto low = static_cast<std::uint32_t>(address);
  const auto high = static_cast<std::uint32_t>(address + data.size() - 1);
  // bytes_programmed 0 means the bounds are unset, so the first data bytes set both.
  if (stats_.bytes_programmed == 0 || low < stats_.lowest_address) stats_.lowest_address = low;
  if (stats_.bytes_programmed == 0 || high > stats_.highest_address) stats_.highest_address = high;
  stats_.bytes_programmed += data.size();
  return kAccepted;
}

std::string KxPmuController::end_of_download() {
  // Once a record is rejected, NAK remains the answer until the next programming request clears
  // the flag.
  return rejected_since_start_ ? kNotAcknowledged : kAcknowledged;
}

}  // namespace vboard
