#include "bluetooth/chunk_scanner.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/find_text.h"

namespace orv::bluetooth {

namespace {

constexpr std::string_view kLinkOpened = "RFCOMM ";
constexpr std::string_view kNoCarrier = "NO CARRIER";
constexpr std::string_view kReady = "READY.";
// The payload of a new link starts this far from the start of "RFCOMM ".
constexpr std::size_t kPayloadOffset = 9;

// The lowest start of a match of `marker` that still ends after `fresh` (the bytes before it
// were searched already) and starts no earlier than `after`.
std::size_t first_start(std::size_t fresh, std::size_t after, std::string_view marker) {
  const std::size_t overlap = std::min(fresh, marker.size() - 1);
  return std::max(fresh - overlap, after);
}

std::size_t find_from(const char* data, std::size_t size, std::size_t from,
                      std::string_view marker) {
  if (from >= size) return core::kTextNotFound;
  const std::size_t at = core::find_text(data + from, size - from, marker);
  return at == core::kTextNotFound ? at : from + at;
}

// The length of the longest end of data[0, size) that is a proper start of `marker`.
std::size_t marker_start_at_end(const char* data, std::size_t size, std::string_view marker) {
  for (std::size_t n = std::min(size, marker.size() - 1); n > 0; --n) {
    if (std::memcmp(data + size - n, marker.data(), n) == 0) return n;
  }
  return 0;
}

}  // namespace

bool ChunkScanner::handle(std::size_t size) {
  const char* data = input();
  if (held_ > 0) {  // the held bytes go back in front of the read, where they came from
    char* joined = input() - held_;
    std::memcpy(joined, held_bytes_, held_);
    data = joined;
    size += held_;
    held_ = 0;
  }
  if (flags_.reselect_pending.exchange(0) == 1) {
    // "SELECT 0" went out before this read: the module is in data mode again.
    sink_.restart_ring();
    flags_.data_ending.store(0);
    flags_.connected.store(1);
    sink_.link_changed();
    carry_size_ = 0;
    skip_ = 0;
    ++opened_;
  }
  Mode mode = flags_.data_mode() ? Mode::kData : Mode::kCommand;
  std::size_t skip_marker = 0;
  while (size > 0) {
    if (mode == Mode::kData) {
      if (!data_segment(data, size, mode, skip_marker)) return false;
    } else {
      command_segment(data, size, skip_marker, mode);
      skip_marker = 0;
    }
  }
  for (; opened_ > 0; --opened_) sink_.notify_link();
  return true;
}

bool ChunkScanner::release_held() {
  if (held_ == 0) return true;
  const std::size_t size = held_;
  held_ = 0;
  if (!flags_.data_mode()) {
    sink_.answer(held_bytes_, size);
    return true;
  }
  previous_was_data_ = true;
  return sink_.payload(held_bytes_, size);
}

std::size_t ChunkScanner::possible_marker_start(const char* data, std::size_t size) const {
  std::size_t held = marker_start_at_end(data, size, kNoCarrier);
  if (flags_.escape_pending.load() == 1) {
    held = std::max(held, marker_start_at_end(data, size, kReady));
  }
  return held;
}

bool ChunkScanner::data_segment(const char*& data, std::size_t& size, Mode& mode,
                                std::size_t& skip_marker) {
  if (skip_ > 0) {  // the rest of the link event's line
    const std::size_t n = std::min(skip_, size);
    sink_.answer(data, n);
    data += n;
    size -= n;
    skip_ -= n;
    if (size == 0) return true;
  }
  const std::size_t end = core::find_text(data, size, kNoCarrier);
  const std::size_t ready =
      flags_.escape_pending.load() == 1 ? core::find_text(data, size, kReady) : core::kTextNotFound;
  if (end != core::kTextNotFound && (ready == core::kTextNotFound || end < ready)) {
    if (end == 0) {
      previous_was_data_ = false;
    } else if (previous_was_data_ && !sink_.payload(data, end)) {
      return false;
    }
    flags_.escaped.store(0);  // the link is gone: nothing to return to
    flags_.data_ending.store(1);
    sink_.data_ended();
    data += end;
    size -= end;
    skip_marker = kNoCarrier.size();  // the marker itself ends nothing more
    carry_size_ = 0;
    mode = Mode::kCommand;
    return true;
  }
  if (ready != core::kTextNotFound) {
    previous_was_data_ = false;
    flags_.data_ending.store(1);
    sink_.data_ended();
    data += ready;
    size -= ready;
    carry_size_ = 0;
    mode = Mode::kCommand;
    return true;
  }
  const std::size_t held = possible_marker_start(data, size);
  previous_was_data_ = true;
  if (size > held && !sink_.payload(data, size - held)) return false;
  std::memcpy(held_bytes_, data + size - held, held);
  held_ = held;
  data += size;
  size = 0;
  return true;
}

void ChunkScanner::command_segment(const char*& data, std::size_t& size, std::size_t skip_marker,
                                   Mode& mode) {
  // Searched together with the end of the previous command-mode read.
  const std::size_t fresh = carry_size_;
  std::memcpy(scratch_, carry_, carry_size_);
  std::memcpy(scratch_ + fresh, data, size);
  const std::size_t total = fresh + size;
  // After a data-mode "NO CARRIER" the carry is empty and the marker itself is skipped.
  std::size_t after = skip_marker;
  for (;;) {
    const std::size_t end =
        find_from(scratch_, total, first_start(fresh, after, kNoCarrier), kNoCarrier);
    const std::size_t open =
        find_from(scratch_, total, first_start(fresh, after, kLinkOpened), kLinkOpened);
    if (end == core::kTextNotFound && open == core::kTextNotFound) break;
    if (end != core::kTextNotFound && (open == core::kTextNotFound || end < open)) {
      flags_.connected.store(0);
      flags_.escaped.store(0);  // nothing to return to
      sink_.link_changed();
      after = end + kNoCarrier.size();
      continue;
    }
    // A link opened: its payload follows the event line.
    const std::size_t payload = open + kPayloadOffset;
    const std::size_t line_end = std::min(payload, total);
    sink_.answer(data, line_end - fresh);
    flags_.connected.store(1);
    flags_.data_ending.store(0);
    sink_.restart_ring();
    sink_.link_changed();
    ++opened_;
    carry_size_ = 0;
    skip_ = payload - line_end;
    data += line_end - fresh;
    size -= line_end - fresh;
    mode = Mode::kData;
    return;
  }
  sink_.answer(data, size);
  carry_size_ = std::min(kCarry, total);
  std::memcpy(carry_, scratch_ + total - carry_size_, carry_size_);
  data += size;
  size = 0;
}

}  // namespace orv::bluetooth
