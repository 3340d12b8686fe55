#include "loader/answer_judge.h"

namespace orv::loader {

namespace {

constexpr char kRejectMark = 'X';

}  // namespace

void AnswerJudge::feed(const char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const char byte = bytes[i];
    if (at_line_start_ && byte == kRejectMark) rejected_ = true;
    at_line_start_ = byte == '\n';
    // The acknowledgement has no repeated prefix ("$" opens it and comes nowhere else in it):
    // after a mismatch, a match can only start again at this byte.
    if (byte == kAcknowledgement[matched_]) {
      ++matched_;
    } else {
      matched_ = byte == kAcknowledgement[0] ? 1 : 0;
    }
    if (matched_ == kAcknowledgementLength) {
      acknowledged_ = true;
      matched_ = 0;
    }
  }
}

}  // namespace orv::loader
