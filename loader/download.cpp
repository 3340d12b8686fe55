#include "loader/download.h"

#include <termios.h>

#include <cstddef>
#include <cstring>

#include "loader/answer_judge.h"
#include "loader/image_file.h"
#include "loader/loader_log.h"
#include "loader/serial_link.h"
#include "platform/sys.h"

namespace orv::loader {

namespace {

constexpr char kIdentityQuery[] = "$PVRTQ,RID\r\n";
constexpr char kProgramRequest[] = "$PVRTS,PMU,PRG\r\n";
constexpr char kEndRecord[] = ":00000001";
constexpr std::size_t kEndRecordLength = sizeof kEndRecord - 1;
constexpr std::size_t kAnswerSize = 127;  // at most 126 answer bytes and the NUL
constexpr std::uint32_t kAnswerTimeoutMs = 100;
// After the end record the controller may still be answering earlier lines (an answer that
// came late is read with a later line's): its acknowledgement is awaited through that many
// answers, until this much silence in a row.
constexpr int kEndAnswers = 64;
constexpr int kEndSilentCollections = 10;     // of kAnswerTimeoutMs each
constexpr std::size_t kLineBufferSize = 512;  // a line without its mark, CR LF and the NUL
static_assert(kMaxLineLength - 1 + 3 == kLineBufferSize, "the longest line fills the buffer");

// One answer, up to its line end, fed to the judge; its length.
std::size_t collect_judged(LoaderContext& context, AnswerJudge& judge) {
  char answer[kAnswerSize + 1] = {};
  const auto got =
      static_cast<std::size_t>(collect_answer(context, answer, kAnswerSize, 1, kAnswerTimeoutMs));
  judge.feed(answer, got);
  return got;
}

// After the end record: answers until the acknowledgement, a refusal, or a second of silence.
void await_acknowledgement(LoaderContext& context, AnswerJudge& judge) {
  judge.expect_acknowledgement();
  for (int answers = 0, silent = 0; answers < kEndAnswers && silent < kEndSilentCollections;) {
    if (collect_judged(context, judge) == 0) {
      ++silent;
      continue;
    }
    if (judge.acknowledged() || judge.rejected()) return;
    silent = 0;
    ++answers;
  }
}

// Where the CR LF ending the line that starts at `position` is; `size` when there is none.
std::size_t find_line_end(const char* image, std::size_t size, std::size_t position) {
  for (std::size_t i = position; i + 1 < size; ++i) {
    if (image[i] == '\r' && image[i + 1] == '\n') return i;
  }
  return size;
}

}  // namespace

std::int32_t identify_controller(LoaderContext& context) {
  if (context.port_fd == -1) return -1;
  sys::tcflush(context.port_fd, TCIOFLUSH);
  send_string(context, kIdentityQuery);
  char answer[kAnswerSize + 1] = {};
  if (collect_answer(context, answer, kAnswerSize, 1, kAnswerTimeoutMs) == 0) return -1;
  loader_log(2, "KX_PMU Controler Version : %s\n", answer);
  return 0;
}

std::int32_t download_image(LoaderContext& context) {
  loader_log(2, "DOWNLOAD ");
  loader_log(2, " BEG ");
  send_string(context, kProgramRequest);
  char answer[kAnswerSize + 1] = {};
  collect_answer(context, answer, kAnswerSize, 1, kAnswerTimeoutMs);  // not examined

  const char* image = context.image.get();
  const std::size_t size = context.image_size;
  char outgoing[kLineBufferSize];
  AnswerJudge judge;
  std::size_t position = 0;
  do {
    const std::size_t end = find_line_end(image, size, position);
    const std::size_t length = end - position;
    // A checked image never fails here; an unchecked one must not overrun the buffers.
    if (end == size || length == 0 || length > kMaxLineLength) {
      loader_log(2, " BAD_END\n");
      return -1;
    }
    // The record mark stays behind: the controller takes the record's digits alone.
    const std::size_t out_length = length - 1 + 2;
    std::memcpy(outgoing, image + position + 1, length - 1);
    std::memcpy(outgoing + length - 1, "\r\n", 3);
    loader_log(4, "%s", outgoing);
    loader_log(2, ".");
    send_bytes(context, outgoing, out_length);

    const bool end_record =
        length == kEndRecordLength && std::memcmp(image + position, kEndRecord, length) == 0;
    if (end_record) {
      await_acknowledgement(context, judge);
      if (!judge.acknowledged() || judge.rejected()) {
        loader_log(2, " BAD_END at last line\n");
        return -1;
      }
    } else {
      // Every answer line counts, the late ones too: a refusal in any of them fails.
      collect_judged(context, judge);
      if (judge.rejected()) {
        loader_log(2, " BAD_END\n");
        return -1;
      }
    }
    position = end + 2;
  } while (position < size);
  loader_log(2, " END\n");
  return 0;
}

}  // namespace orv::loader
