#include "gsm/modem_stream.h"

#include <array>
#include <cstring>
#include <string_view>

namespace orv::gsm {

namespace {

struct LineKind {
  std::string_view text;
  bool prefix;  // the line starts with the text (else it is the text)
  ModemLine kind;
};

// Command-mode lines that mean something to the driver; any other line is kOther.
constexpr std::array<LineKind, 9> kCommandLines = {{
    {"OK", false, ModemLine::kOk},
    {"ERROR", false, ModemLine::kError},
    {"+CME ERROR:", true, ModemLine::kError},
    {"CONNECT", true, ModemLine::kConnect},
    {"NO CARRIER", true, ModemLine::kNoCarrier},
    {"RING", false, ModemLine::kRing},
    {"SHUTDOWN", false, ModemLine::kShutdown},
    {"+WIPPEERCLOSE:", true, ModemLine::kPeerClose},
    {"+CMS ERROR:", true, ModemLine::kError},
}};

struct EndLine {
  std::string_view text;
  bool arguments;    // text, then up to kEndArgumentMax bytes before the line end
  bool escape_only;  // counts only while an escape is pending
  ModemLine kind;
};

// Result lines that end data mode when framed "\r\n" text "\r\n", in the order they are tried.
constexpr std::array<EndLine, 5> kEndLines = {{
    {"NO CARRIER", false, false, ModemLine::kNoCarrier},
    {"SHUTDOWN", false, false, ModemLine::kShutdown},
    {"ERROR", false, false, ModemLine::kError},
    {"+WIPPEERCLOSE:", true, false, ModemLine::kPeerClose},
    {"OK", false, true, ModemLine::kEscapeOk},
}};

constexpr std::string_view kFrame = "\r\n";

}  // namespace

void ModemStream::reset(bool data_mode) {
  data_mode_ = data_mode;
  skip_lf_ = false;
  line_length_ = 0;
  line_answer_bytes_ = 0;
  held_length_ = 0;
}

void ModemStream::set_data_mode(bool data_mode) {
  if (data_mode == data_mode_) return;
  if (data_mode) {
    data_mode_ = true;
    skip_lf_ = false;
    line_length_ = 0;
    line_answer_bytes_ = 0;
    return;
  }
  // The bytes held as a possible end line were the start of command mode's first line.
  char held[kHeldMax];
  const std::size_t count = held_length_;
  std::memcpy(held, held_, count);
  held_length_ = 0;
  data_mode_ = false;
  skip_lf_ = false;
  feed(held, count);
}

void ModemStream::feed(const char* bytes, std::size_t count) {
  std::size_t at = 0;
  while (at < count) {
    at += data_mode_ ? feed_data(bytes + at, count - at) : feed_command(bytes + at, count - at);
  }
}

void ModemStream::release_held() {
  if (held_length_ == 0) return;
  const std::size_t count = held_length_;
  held_length_ = 0;
  sink_.data(held_, count);
}

void ModemStream::flush_answer(const char* bytes, std::size_t& run_start, std::size_t end) {
  if (end > run_start) sink_.answer(bytes + run_start, end - run_start);
  run_start = end;
}

// ---- Command mode -----------------------------------------------------------------------

std::size_t ModemStream::feed_command(const char* bytes, std::size_t count) {
  std::size_t run_start = 0;  // the current line's bytes in this chunk start here
  for (std::size_t i = 0; i < count; ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') {
      if (line_length_ < kLineKept) line_[line_length_++] = c;
      ++line_answer_bytes_;
      continue;
    }
    // The line is reported before its last bytes reach the answer: a waiter that sees the whole
    // line sees what the line changed, and a late answer never shows.
    if (end_command_line(i - run_start)) flush_answer(bytes, run_start, i);
    run_start = i;
    flush_answer(bytes, run_start, i + 1);  // the line end
    if (data_mode_) {
      skip_lf_ = c == '\r';
      return i + 1;
    }
  }
  flush_answer(bytes, run_start, count);
  return count;
}

bool ModemStream::end_command_line(std::size_t unsent) {
  const std::size_t answer_bytes = line_answer_bytes_;
  const std::size_t length = line_length_;
  line_length_ = 0;
  line_answer_bytes_ = 0;
  if (answer_bytes == 0) return true;  // the empty line between a line's CR and LF

  ModemLine kind = ModemLine::kOther;
  const std::string_view text(line_, length);
  for (const LineKind& known : kCommandLines) {
    const bool matches = known.prefix ? text.substr(0, known.text.size()) == known.text
                                      : answer_bytes == known.text.size() && text == known.text;
    if (matches) {
      kind = known.kind;
      break;
    }
  }
  if (kind == ModemLine::kOk && sink_.resuming()) kind = ModemLine::kOnline;
  if (kind == ModemLine::kConnect || kind == ModemLine::kOnline) data_mode_ = true;
  return sink_.line(kind, ModemLine::kOther, line_, length, answer_bytes, unsent);
}

// ---- Data mode --------------------------------------------------------------------------

std::size_t ModemStream::feed_data(const char* bytes, std::size_t count) {
  std::size_t i = 0;
  if (skip_lf_) {
    skip_lf_ = false;
    if (bytes[0] == '\n') i = 1;
  }
  while (i < count) {
    if (held_length_ == 0) {
      const void* cr = std::memchr(bytes + i, '\r', count - i);
      const std::size_t end =
          cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - bytes) : count;
      if (end > i) sink_.data(bytes + i, end - i);
      if (cr == nullptr) return count;
      i = end;
    }
    held_[held_length_++] = bytes[i++];
    for (;;) {
      ModemLine ended = ModemLine::kOther;
      const Match match = match_end_line(ended);
      if (match == Match::kPartial) break;
      if (match == Match::kComplete) {
        const std::size_t text_length = held_length_ - 2 * kFrame.size();
        const ModemLine kind =
            ended == ModemLine::kEscapeOk ? ModemLine::kEscapeOk : ModemLine::kDataEnded;
        held_length_ = 0;
        data_mode_ = false;
        sink_.line(kind, ended, held_ + kFrame.size(), text_length, 0, 0);
        sink_.answer(held_ + kFrame.size(), text_length + kFrame.size());
        return i;
      }
      // No end line: the first held byte is data; another may start at the next CR.
      std::size_t next = 1;
      while (next < held_length_ && held_[next] != '\r') ++next;
      sink_.data(held_, next);
      std::memmove(held_, held_ + next, held_length_ - next);
      held_length_ -= next;
      if (held_length_ == 0) break;
    }
  }
  return count;
}

ModemStream::Match ModemStream::match_end_line(ModemLine& ended) const {
  const std::string_view held(held_, held_length_);
  bool partial = false;
  for (const EndLine& end : kEndLines) {
    if (end.escape_only && !sink_.escape_pending()) continue;
    const std::size_t head = kFrame.size() + end.text.size();
    const std::size_t compared = held.size() < head ? held.size() : head;
    bool fits = true;
    for (std::size_t k = 0; k < compared && fits; ++k) {
      const char expected = k < kFrame.size() ? kFrame[k] : end.text[k - kFrame.size()];
      fits = held[k] == expected;
    }
    if (!fits) continue;
    if (held.size() <= head) {
      partial = true;
      continue;
    }
    std::size_t at = head;
    if (end.arguments) {
      while (at < held.size() && held[at] != '\r' && held[at] != '\n' &&
             at - head < kEndArgumentMax) {
        ++at;
      }
      if (at == held.size()) {
        partial = partial || at - head < kEndArgumentMax;
        continue;
      }
    }
    if (held[at] != '\r') continue;
    if (at + 1 == held.size()) {
      partial = true;
      continue;
    }
    if (held[at + 1] != '\n') continue;
    if (at + 2 == held.size()) {
      ended = end.kind;
      return Match::kComplete;
    }
  }
  return partial ? Match::kPartial : Match::kNo;
}

}  // namespace orv::gsm
