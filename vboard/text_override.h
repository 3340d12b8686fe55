// Which command lines a handler or an override applies to, and how a test makes a text module
// answer a command otherwise than its handler would (see text_module.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace vboard {

// A command line, exactly or by its start. Byte-exact, case included.
struct Match {
  std::string text;
  bool prefix = false;

  static Match exact(std::string text) { return {std::move(text), false}; }
  static Match starting(std::string text) { return {std::move(text), true}; }
  bool matches(const std::string& line) const {
    return prefix ? line.compare(0, text.size(), text) == 0 : line == text;
  }
};

// How a command is answered instead of (or around) its handler's answer. Start from one of the
// named constructors and add to it:
//
//   Override::silence()                                 nothing at all; the handler does not run
//   Override::answer("\r\nERROR\r\n")                   these bytes instead; the handler does not
//   run Override::answer_line("BUSY")                       this line, framed as the module frames
//   lines Override::usual().split_at({3, 7})                  the usual answer in three separate
//   reads Override::usual().byte_by_byte()                    ... one read per byte
//   Override::usual().delayed(std::chrono::seconds(15)) the usual answer, later
//   Override::usual().noise_before("\x00\xFF")          bytes of noise first
//
// "The answer" is every byte the command makes the module send (noise included), in order,
// with the handler's delays. A split answer goes out piece by piece, each piece written only
// once the API has read everything before it, so each reaches the API as a read of its own;
// `pieces_apart` also puts board time between the pieces.
struct Override {
  enum class Kind { kUsual, kSilence, kText, kLine };
  Kind kind = Kind::kUsual;
  std::string text;  // for kText (raw) and kLine (framed)
  std::string noise;
  std::chrono::nanoseconds delay{0};
  std::vector<std::size_t> cuts;  // offsets into the answer where a new piece starts
  bool every_byte = false;
  std::chrono::nanoseconds piece_gap{0};

  static Override usual() { return {}; }
  static Override silence() { return {Kind::kSilence, {}, {}, {}, {}, false, {}}; }
  static Override answer(std::string bytes) {
    return {Kind::kText, std::move(bytes), {}, {}, {}, false, {}};
  }
  static Override answer_line(std::string line) {
    return {Kind::kLine, std::move(line), {}, {}, {}, false, {}};
  }

  Override& delayed(std::chrono::nanoseconds by) {
    delay = by;
    return *this;
  }
  Override& noise_before(std::string bytes) {
    noise = std::move(bytes);
    return *this;
  }
  Override& split_at(std::vector<std::size_t> offsets) {
    cuts = std::move(offsets);
    return *this;
  }
  Override& byte_by_byte() {
    every_byte = true;
    return *this;
  }
  Override& pieces_apart(std::chrono::nanoseconds gap) {
    piece_gap = gap;
    return *this;
  }

  bool splits() const { return every_byte || !cuts.empty(); }
  // A short description for the transcript.
  std::string describe() const;
};

}  // namespace vboard
