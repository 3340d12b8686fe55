// Fuzz target of the GSM task's chunk handling and the answer it collects for the waits.
//
// The input's first bytes choose the start mode and how the rest is cut into reads; the rest is
// the modem's output. Each read goes through the stream as the task feeds it; between reads the
// fuzzer may switch modes as a caller does (an escape, a dial's outcome), flip the escape and
// resume flags, owe a late answer, or let held bytes go as data. The answer goes into the
// driver's real answer buffer, which the waits search after every read.
//
// Checked: nothing is read or written out of bounds (the sanitizers); every byte fed comes out
// exactly once (as answer, data, a late answer dropped, an end line's frame, or the LF after a
// line that started data mode); call data are the input's bytes in order; held bytes stay
// within their bound; and a stream fed in data mode that reports no line hands on its bytes
// unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gsm/gsm_state.h"
#include "gsm/modem_stream.h"

namespace {

namespace gsm = orv::gsm;

class FuzzSink final : public gsm::StreamSink {
 public:
  void answer(const char* bytes, std::size_t count) override {
    answered += count;
    gsm::append_response(bytes, count);
  }
  void data(const char* bytes, std::size_t count) override { received.append(bytes, count); }
  bool line(gsm::ModemLine kind, gsm::ModemLine ended, const char* text, std::size_t length,
            std::size_t answer_bytes, std::size_t unsent) override {
    (void)ended;
    if (length > gsm::ModemStream::kLineKept || unsent > answer_bytes) std::abort();
    if (length > 0 && text == nullptr) std::abort();
    ++lines;
    if ((kind == gsm::ModemLine::kOk || kind == gsm::ModemLine::kError) && owed) {
      owed = false;
      gsm::take_back_response(answer_bytes - unsent);
      dropped += unsent;
      return false;
    }
    if (kind == gsm::ModemLine::kConnect || kind == gsm::ModemLine::kOnline) ++connects;
    if (kind == gsm::ModemLine::kDataEnded || kind == gsm::ModemLine::kEscapeOk) ++end_lines;
    return true;
  }
  bool escape_pending() const override { return escaping; }
  bool resuming() const override { return resume; }

  std::string received;
  std::size_t answered = 0;
  std::size_t dropped = 0;  // bytes of late answers never handed on
  std::size_t lines = 0;
  std::size_t connects = 0;   // each may skip the LF of its line end
  std::size_t end_lines = 0;  // each drops its leading CR LF
  bool escaping = false;
  bool resume = false;
  bool owed = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool start_in_data = (data[0] & 1) != 0;
  const bool callers_act = (data[0] & 2) != 0;
  const std::size_t cut_seed = data[1];
  const char* bytes = reinterpret_cast<const char*>(data) + 2;
  const std::size_t count = size - 2;

  gsm::clear_response();
  FuzzSink sink;
  gsm::ModemStream stream(sink);
  stream.reset(start_in_data);

  std::size_t at = 0;
  std::size_t step = 0;
  while (at < count) {
    // Read sizes from 1 to 64, chosen by the seed and the bytes themselves.
    const std::size_t n = std::min<std::size_t>(
        count - at, 1 + (cut_seed * 31 + step * 7 + static_cast<unsigned char>(bytes[at])) % 64);
    if (callers_act) {
      const unsigned action = static_cast<unsigned char>(bytes[at]) % 11;
      if (action == 0) stream.set_data_mode(!stream.data_mode());
      if (action == 1) sink.escaping = !sink.escaping;
      if (action == 2) sink.resume = !sink.resume;
      if (action == 3) sink.owed = true;
      if (action == 4) stream.release_held();
    }
    stream.feed(bytes + at, n);
    if (stream.held() >= gsm::ModemStream::kHeldMax) std::abort();
    // The waits' look at the answer, and the bounded copy of it.
    gsm::response_contains("OK");
    gsm::response_contains("ERROR");
    char copy[64];
    if (gsm::copy_response(copy, sizeof copy) > gsm::kResponseSize) std::abort();
    at += n;
    ++step;
  }
  stream.release_held();

  // Every byte is accounted for: answer, data, a late answer's, an end line's leading CR LF, or
  // an LF skipped after a line that started data mode.
  const std::size_t accounted =
      sink.answered + sink.received.size() + sink.dropped + 2 * sink.end_lines;
  if (accounted > count || count - accounted > sink.connects) std::abort();
  // Data come out in the order they went in: a subsequence of the input.
  std::size_t scan = 0;
  for (const char c : sink.received) {
    while (scan < count && bytes[scan] != c) ++scan;
    if (scan == count) std::abort();
    ++scan;
  }
  // In data mode all along, without a single line, the data are the input unchanged.
  if (start_in_data && !callers_act && sink.lines == 0 &&
      (sink.received.size() != count || std::memcmp(sink.received.data(), bytes, count) != 0)) {
    std::abort();
  }
  return 0;
}
