#include "loader/download.h"

#include <termios.h>

#include <cstddef>
#include <cstring>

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
constexpr char kAcknowledgement[] = "$PVRTR,ACK";
constexpr char kRejectMark = 'X';
constexpr std::size_t kAnswerSize = 127;  // at most 126 answer bytes and the NUL
constexpr std::uint32_t kAnswerTimeoutMs = 100;
constexpr std::size_t kLineBufferSize = 512;  // a line without its mark, CR LF and the NUL
static_assert(kMaxLineLength - 1 + 3 == kLineBufferSize, "the longest line fills the buffer");

// Byte-exact search: answers may hold NULs and are not examined beyond their length.
bool contains(const char* data, std::size_t length, const char* pattern) {
  const std::size_t n = std::strlen(pattern);
  for (std::size_t i = 0; i + n <= length; ++i) {
    if (std::memcmp(data + i, pattern, n) == 0) return true;
  }
  return false;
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

    std::memset(answer, 0, sizeof answer);
    const auto got =
        static_cast<std::size_t>(collect_answer(context, answer, kAnswerSize, 0, kAnswerTimeoutMs));
    const bool end_record =
        length == kEndRecordLength && std::memcmp(image + position, kEndRecord, length) == 0;
    if (end_record && !contains(answer, got, kAcknowledgement)) {
      loader_log(2, " BAD_END at last line\n");
      return -1;
    }
    if (!end_record && answer[0] == kRejectMark) {
      loader_log(2, " BAD_END\n");
      return -1;
    }
    position = end + 2;
  } while (position < size);
  loader_log(2, " END\n");
  return 0;
}

}  // namespace orv::loader
