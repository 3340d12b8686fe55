// What the controller's answers say during a download, judged over every byte as it arrives:
// answers are not matched to lines (one that comes late is read with the next line's), and one
// read may bring several answers or part of one.
#pragma once

#include <array>
#include <cstddef>

namespace orv::loader {

class AnswerJudge {
 public:
  // Takes the next `length` bytes the controller sent.
  void feed(const char* bytes, std::size_t length);

  // A line beginning with "X" came: a record was refused. It stays refused.
  bool rejected() const { return rejected_; }
  // "$PVRTR,ACK" came since the last expect_acknowledgement().
  bool acknowledged() const { return acknowledged_; }
  // The end record goes out now: only an acknowledgement that follows it counts.
  void expect_acknowledgement() { acknowledged_ = false; }

 private:
  static constexpr char kAcknowledgement[] = "$PVRTR,ACK";
  static constexpr std::size_t kAcknowledgementLength = sizeof kAcknowledgement - 1;

  bool at_line_start_ = true;
  bool rejected_ = false;
  bool acknowledged_ = false;
  // How many bytes of the acknowledgement the last bytes received match.
  std::size_t matched_ = 0;
};

}  // namespace orv::loader
