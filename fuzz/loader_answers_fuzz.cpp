// Fuzz target of the loader's answer collection and judging. The first bytes choose the
// collection's limits; the rest is what the controller sends, in pieces of the script's choice.
// The collection must stop inside its buffer by its rules; the judge, fed the answers in those
// pieces, must say what the whole text says: a refusal when any line begins with "X", an
// acknowledgement when "$PVRTR,ACK" appears.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "loader/answer_judge.h"
#include "loader/loader_context.h"
#include "loader/loader_log.h"
#include "loader/serial_link.h"
#include "scripted_board.h"

namespace {

namespace ld = orv::loader;

constexpr std::size_t kLimits = 3;
constexpr std::size_t kLargestAnswer = 300;

bool refused(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == 'X' && (i == 0 || text[i - 1] == '\n')) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kLimits) return 0;
  const std::size_t buffer_size = 1 + data[0] % kLargestAnswer;
  const std::int32_t line_limit = data[1] % 4;
  const std::uint32_t timeout_ms = data[2] % 8 * 100;
  fuzz_support::ScriptedBoard board(data + kLimits, size - kLimits);
  ld::set_log_threshold(ld::kDefaultLogThreshold);
  ld::LoaderContext context;
  context.port_fd = fuzz_support::ScriptedBoard::kDescriptor;

  ld::AnswerJudge judge;
  std::string received;
  std::vector<char> buffer(buffer_size + 1);
  // Collections until the script is spent; each must end by one of its rules.
  for (int round = 0; round < 64 && !board.exhausted(); ++round) {
    std::memset(buffer.data(), 'Z', buffer.size());
    const std::int32_t got =
        ld::collect_answer(context, buffer.data(), buffer_size, line_limit, timeout_ms);
    if (got < 0 || static_cast<std::size_t>(got) > (buffer_size < 2 ? 0 : buffer_size - 1)) {
      std::abort();
    }
    if (buffer_size >= 1 && buffer[static_cast<std::size_t>(got)] != '\0') std::abort();
    judge.feed(buffer.data(), static_cast<std::size_t>(got));
    received.append(buffer.data(), static_cast<std::size_t>(got));
  }
  if (judge.rejected() != refused(received)) std::abort();
  if (judge.acknowledged() != (received.find("$PVRTR,ACK") != std::string::npos)) std::abort();
  return 0;
}
