// The transcript of a text module: what crossed its line in both directions and what happened
// on it (data mode, escapes, overrides, faults), each with the board time and the real time
// since the module started. A failing test prints it: stream it into an assertion's message,
// or let GoogleTest print it as a value (PrintTo).
//
// Bounded: an entry keeps at most kMaxEntryBytes of its bytes (and says how many it had), and
// the oldest entries go once the kept bytes pass the transcript's limit (their count is shown).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <ostream>
#include <string>

namespace vboard {

struct TranscriptEntry {
  enum class Kind {
    kFromApi,  // bytes the API wrote to the line, as the module read them
    kToApi,    // bytes the module wrote to the line
    kEvent,    // what the module did: a description
  };
  Kind kind = Kind::kEvent;
  std::int64_t board_ns = 0;
  std::chrono::nanoseconds real{0};  // since the module started
  std::string text;                  // the bytes (perhaps cut), or the description
  std::size_t size = 0;              // the bytes' full count (the description's length)
};

class Transcript {
 public:
  static constexpr std::size_t kMaxEntryBytes = 512;
  static constexpr std::size_t kDefaultLimit = std::size_t{64} * 1024;

  explicit Transcript(std::string name = "module", std::size_t limit = kDefaultLimit);

  void add(TranscriptEntry::Kind kind, std::int64_t board_ns, std::chrono::nanoseconds real,
           const std::string& text);

  const std::string& name() const { return name_; }
  const std::deque<TranscriptEntry>& entries() const { return entries_; }
  std::size_t dropped() const { return dropped_; }  // oldest entries let go
  // Every kept byte of one direction in order (cut entries contribute what they kept).
  std::string bytes(TranscriptEntry::Kind kind) const;

  // One line per entry: board time in seconds, real time in milliseconds, the direction
  // ("api>" the API wrote, "<api" the module wrote, "--" an event) and the bytes quoted with
  // C escapes.
  std::string to_string() const;

 private:
  std::string name_;
  std::size_t limit_;
  std::size_t kept_ = 0;
  std::size_t dropped_ = 0;
  std::deque<TranscriptEntry> entries_;
};

std::ostream& operator<<(std::ostream& out, const Transcript& transcript);
void PrintTo(const Transcript& transcript, std::ostream* out);  // GoogleTest's printer

// `bytes` in double quotes with C escapes: \r \n \t \" \\ and \xNN for the rest.
std::string quoted(const std::string& bytes);

}  // namespace vboard
