/*
 * Emulates the display driver: on_ioctl sets the mode (commands or data) for the next write, and
 * on_write feeds each byte through take_command or take_data, which move the page and column and
 * fill the glass. Every call also updates counters and, when enabled, a transcript. One mutex
 * guards all state; on_write drops it while sleeping for the configured latency and takes it again
 * to record the event, so the recorded end time includes the latency. Fault switches checked at
 * each call decide refusals and failures.
 */
#include "vboard/display_model.h"

#include <fcntl.h>

#include <cstring>
#include <ostream>
#include <random>
#include <thread>

#include "vboard/glass_png.h"

namespace vboard {

namespace {

constexpr std::uint8_t kPageAddress = 0xB0;  // B0..B7
constexpr std::uint8_t kColumnLow = 0x00;    // 00..0F
constexpr std::uint8_t kColumnHigh = 0x10;   // 10..17 on a 128-column glass
constexpr std::uint8_t kContrast = 0x81;     // the next command byte is the value
// Command bytes are split by this mask: the high nibble picks the command family, the low nibble
// is its argument.
constexpr std::uint8_t kNibble = 0x0F;

}  // namespace

// Every column byte of every page is filled from a fixed-seed generator, so one seed gives the
// same garbage on each run; with noisy_glass off the glass stays dark.
DisplayModel::DisplayModel(Options options) : keep_transcript_(options.keep_transcript) {
  if (!options.noisy_glass) return;
  std::mt19937 noise(options.noise_seed);
  for (int p = 0; p < Glass::kPages; ++p) {
    for (auto& column : glass_.page(p)) column = static_cast<std::uint8_t>(noise());
  }
}

Glass DisplayModel::glass() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return glass_;
}

bool DisplayModel::pixel(int x, int y) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return glass_.pixel(x, y);
}

Glass::Page DisplayModel::page(int p) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return glass_.page(p);
}

// glass() copies under the lock; the copy is rendered without holding it.
std::string DisplayModel::ascii() const { return glass().ascii(); }

#if ORV_HAVE_PNG
bool DisplayModel::write_png(const std::string& path, std::string& error) const {
  return write_glass_png({glass()}, path, error);
}
#endif

std::optional<std::uint8_t> DisplayModel::contrast() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return contrast_;
}

std::vector<DisplayModel::Event> DisplayModel::transcript() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return transcript_;
}

std::vector<std::vector<std::uint8_t>> DisplayModel::selected_writes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::vector<std::uint8_t>> out;
  for (const Event& e : transcript_) {
    if (e.kind != Event::kWrite) continue;
    std::vector<std::uint8_t> entry{static_cast<std::uint8_t>(e.select)};
    entry.insert(entry.end(), e.bytes.begin(), e.bytes.end());
    out.push_back(std::move(entry));
  }
  return out;
}

// Copying and resetting under one lock means no traffic is lost between the read and the reset.
DisplayModel::Traffic DisplayModel::take_traffic() {
  std::lock_guard<std::mutex> lock(mutex_);
  const Traffic taken = traffic_;
  traffic_ = {};
  return taken;
}

DisplayModel::Breaches DisplayModel::breaches() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return breaches_;
}

int DisplayModel::opens() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opens_;
}

void DisplayModel::fail_next_open(int error) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_error_ = error;
}

void DisplayModel::short_data_writes(unsigned count) {
  std::lock_guard<std::mutex> lock(mutex_);
  short_writes_ = count;
}

void DisplayModel::fail_writes(bool fail) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_writes_ = fail;
}

void DisplayModel::fail_selects(bool fail) {
  std::lock_guard<std::mutex> lock(mutex_);
  fail_selects_ = fail;
}

void DisplayModel::set_write_latency(std::chrono::microseconds latency) {
  std::lock_guard<std::mutex> lock(mutex_);
  write_latency_ = latency;
}

int DisplayModel::on_open(int fd, int flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The injected error hits one open only: it is cleared before returning, and that open is
  // neither counted nor numbered.
  if (open_error_ != 0) {
    const int error = open_error_;
    open_error_ = 0;
    return -error;
  }
  // The driver only takes bytes: a reader would wait forever.
  if ((flags & O_ACCMODE) != O_WRONLY) {
    ++breaches_.opens_not_write_only;
    return -EACCES;
  }
  // Successful opens are numbered from 1 in order; refused or failed opens take no number.
  open_of_fd_[fd] = ++opens_;
  return 0;
}

int DisplayModel::on_close(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_of_fd_.erase(fd);
  return 0;
}

// 0 for a descriptor that is not open now.
int DisplayModel::open_of(int fd) const {
  const auto found = open_of_fd_.find(fd);
  return found == open_of_fd_.end() ? 0 : found->second;
}

int DisplayModel::on_ioctl(int fd, unsigned long request, void* arg) {
  const Clock::time_point began = Clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  std::int32_t value = -1;
  // The argument is read only for the select request with a non-null pointer; otherwise value
  // stays -1 and is recorded as such.
  if (request == kSelectRequest && arg != nullptr) std::memcpy(&value, arg, sizeof value);
  int result = 0;
  // A different request is refused with ENOTTY; the select request with any value other than 0 or
  // 1, a null pointer included, gets EINVAL. Both count as refused selects. An injected select
  // failure returns EIO without a breach and without changing the mode.
  if (request != kSelectRequest || (value != kSelectCommands && value != kSelectData)) {
    ++breaches_.refused_selects;
    result = request != kSelectRequest ? -ENOTTY : -EINVAL;
  } else if (fail_selects_) {
    result = -EIO;
  } else {
    mode_ = value;
    selected_since_write_ = true;
    ++traffic_.selects;
  }
  record({Event::kSelect, fd, open_of(fd), value, {}, result, began, Clock::now(), pthread_self()});
  return result;
}

ssize_t DisplayModel::on_write(int fd, const void* buf, std::size_t count) {
  const Clock::time_point began = Clock::now();
  const auto* bytes = static_cast<const std::uint8_t*>(buf);
  std::chrono::microseconds latency{0};
  std::int32_t mode = kSelectCommands;
  ssize_t result = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    latency = write_latency_;
    mode = mode_;
    // Every write uses up the select, even one that fails, so two writes after one select count
    // one breach.
    if (!selected_since_write_) ++breaches_.writes_without_select;
    selected_since_write_ = false;
    if (fail_writes_) {
      result = -EIO;
    } else {
      std::size_t taken = count;
      // A short write takes count / 2 bytes, e.g. 7 of 15. A 1-byte write takes 0 but still uses
      // up one short write. Only data-mode writes with a nonzero count are shortened.
      if (mode == kSelectData && short_writes_ > 0 && count > 0) {
        --short_writes_;
        taken = count / 2;
      }
      for (std::size_t i = 0; i < taken; ++i) {
        if (mode == kSelectData) {
          take_data(bytes[i]);
        } else {
          take_command(bytes[i]);
        }
      }
      // Failed writes leave the traffic counters untouched.
      ++traffic_.writes;
      traffic_.bytes += taken;
      result = static_cast<ssize_t>(taken);
    }
  }
  // The sleep runs outside the lock, so selects and inspection from other threads go on during the
  // latency.
  if (latency.count() > 0) std::this_thread::sleep_for(latency);
  std::lock_guard<std::mutex> lock(mutex_);
  // Without a transcript a write costs no allocation of the model's own, so a benchmark of the
  // API sees only the API's.
  if (keep_transcript_) {
    // The entry holds all count bytes the caller passed, not only those taken; its result tells
    // how many were taken.
    record({Event::kWrite, fd, open_of(fd), mode, std::vector<std::uint8_t>(bytes, bytes + count),
            result, began, Clock::now(), pthread_self()});
  }
  return result;
}

void DisplayModel::take_command(std::uint8_t byte) {
  // The byte after 0x81 is always the contrast value, even if it looks like another command.
  if (contrast_value_next_) {
    contrast_value_next_ = false;
    contrast_ = byte;
    return;
  }
  if (byte == kContrast) {
    contrast_value_next_ = true;
  } else if ((byte & ~kNibble) == kPageAddress && (byte & kNibble) < Glass::kPages) {
    page_ = byte & kNibble;
  } else if ((byte & ~kNibble) == kColumnLow) {
    // The nibbles are set separately and each keeps the other; e.g. 0x17 then 0x03 gives column
    // 0x73 = 115. Any byte 10..1F is taken as the high nibble, and a high nibble of 8 or more puts
    // the column past 127, where data is dropped.
    column_ = (column_ & ~kNibble) | (byte & kNibble);
  } else if ((byte & ~kNibble) == kColumnHigh) {
    column_ = (column_ & kNibble) | ((byte & kNibble) << 4);
  } else {
    ++breaches_.unknown_commands;
  }
}

void DisplayModel::take_data(std::uint8_t byte) {
  // The column never wraps to the next page: bytes past it are dropped and counted, and the column
  // stays where it is.
  if (column_ >= Glass::kWidth) {
    ++breaches_.data_past_last_column;
    return;
  }
  glass_.page(page_)[static_cast<std::size_t>(column_)] = byte;
  ++column_;
}

void DisplayModel::record(Event event) {
  // Without a transcript selects are not kept either; only the counters record them.
  if (keep_transcript_) transcript_.push_back(std::move(event));
}

std::ostream& operator<<(std::ostream& out, const DisplayModel::Event& event) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (event.kind == DisplayModel::Event::kSelect) {
    return out << "select " << event.select << " on fd " << event.fd << " (open " << event.open
               << ") -> " << event.result;
  }
  out << "write " << event.bytes.size() << " byte(s) on fd " << event.fd << " (open " << event.open
      << ") -> " << event.result << ":";
  // Each byte is printed as two uppercase hex digits, e.g. 0xB3 as " B3".
  for (const std::uint8_t b : event.bytes) out << ' ' << kHex[b >> 4] << kHex[b & 0x0F];
  return out;
}

}  // namespace vboard
