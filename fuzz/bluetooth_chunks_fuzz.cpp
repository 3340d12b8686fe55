// Fuzz target of the Bluetooth task's read handling and of the settings listing's reader. One
// input drives three checks:
//  - any reads, cut anywhere, in any mode, with escapes and re-selections coming and going: the
//    scanner stays inside its buffers (the sanitizer sees every byte past them);
//  - a link's stream ("RING ... RFCOMM ", payload, perhaps "NO CARRIER ...") cut at arbitrary
//    points: the payload comes out unchanged, whatever the cuts;
//  - the answer buffer and the listing's words on any bytes: bounded, terminated, no more than
//    the field holds.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth/answer_buffer.h"
#include "bluetooth/chunk_scanner.h"
#include "bluetooth/settings_listing.h"
#include "core/find_text.h"

namespace {

namespace bluetooth = orv::bluetooth;

struct Recorder final : bluetooth::ChunkSink {
  explicit Recorder(bluetooth::LinkFlags& link) : flags(link) {}
  bluetooth::LinkFlags& flags;
  std::string ring;
  bluetooth::AnswerBuffer answers;
  void answer(const char* data, std::size_t size) override { answers.append(data, size); }
  bool payload(const char* data, std::size_t size) override {
    ring.append(data, size);
    return true;
  }
  void restart_ring() override { ring.clear(); }
  void data_ended() override {
    if (ring.empty()) flags.connected.store(0);
  }
  void link_changed() override {}
  void notify_link() override {}
};

void feed(bluetooth::ChunkScanner& scanner, const std::string& bytes) {
  std::memcpy(scanner.input(), bytes.data(), bytes.size());
  if (!scanner.handle(bytes.size())) std::abort();
}

void any_reads(FuzzedDataProvider& in) {
  bluetooth::LinkFlags flags;
  Recorder sink(flags);
  bluetooth::ChunkScanner scanner(flags, sink);
  flags.connected.store(in.ConsumeBool() ? 1 : 0);
  for (int reads = in.ConsumeIntegralInRange(0, 16); reads > 0; --reads) {
    flags.escape_pending.store(in.ConsumeBool() ? 1 : 0);
    if (in.ConsumeIntegralInRange(0, 7) == 0) flags.reselect_pending.store(1);
    if (in.ConsumeIntegralInRange(0, 7) == 0) {
      if (!scanner.release_held()) std::abort();
    }
    const auto size = in.ConsumeIntegralInRange<std::size_t>(0, bluetooth::ChunkScanner::kReadSize);
    feed(scanner, in.ConsumeBytesAsString(size));
  }
}

// A link's stream, cut where the input says: the payload (with every "NO CARRIER" broken up, as
// that text ends a link) must come out as it went in.
void one_link(FuzzedDataProvider& in) {
  const bool ended = in.ConsumeBool();
  std::vector<std::size_t> cuts;
  for (int n = in.ConsumeIntegralInRange(0, 24); n > 0; --n) {
    cuts.push_back(in.ConsumeIntegralInRange<std::size_t>(0, 12000));
  }
  std::string payload = in.ConsumeRandomLengthString(12000);
  for (std::size_t at = payload.find("NO CARRIER"); at != std::string::npos;
       at = payload.find("NO CARRIER")) {
    payload[at] = 'n';
  }
  const std::string event = "RING 0 00:1a:7d:da:71:13 1 RFCOMM \r\n";
  const std::string stream = event + payload + (ended ? "NO CARRIER 0 ERROR 0\r\n" : "");

  bluetooth::LinkFlags flags;
  Recorder sink(flags);
  bluetooth::ChunkScanner scanner(flags, sink);
  std::size_t at = 0;
  for (const std::size_t cut : cuts) {
    if (cut <= at || cut >= stream.size()) continue;
    for (; cut - at > bluetooth::ChunkScanner::kReadSize;
         at += bluetooth::ChunkScanner::kReadSize) {
      feed(scanner, stream.substr(at, bluetooth::ChunkScanner::kReadSize));
    }
    feed(scanner, stream.substr(at, cut - at));
    at = cut;
  }
  for (; at < stream.size(); at += bluetooth::ChunkScanner::kReadSize) {
    feed(scanner, stream.substr(at, bluetooth::ChunkScanner::kReadSize));
  }
  if (!scanner.release_held()) std::abort();
  if (sink.ring != payload) std::abort();
  if (flags.data_ending.load() != (ended ? 1 : 0)) std::abort();
}

template <std::size_t N>
void word(const std::string& text, std::string_view prefix) {
  char out[N];
  std::memset(out, 'X', sizeof out);
  std::size_t length = 0;
  if (bluetooth::read_word_after(text.data(), text.size(), prefix, out, N, &length) ==
      bluetooth::WordRead::kFound) {
    if (length >= N || out[length] != '\0' || std::strlen(out) != length) std::abort();
  }
}

void listing(FuzzedDataProvider& in) {
  const std::string text = in.ConsumeRemainingBytesAsString();
  bluetooth::AnswerBuffer buffer;
  for (std::size_t at = 0; at < text.size(); at += 1000) {
    buffer.append(text.data() + at, std::min<std::size_t>(1000, text.size() - at));
  }
  buffer.inspect([&](const char* data, std::size_t size) {
    if (size > bluetooth::AnswerBuffer::kSize) std::abort();
    const std::string held(data, size);
    word<64>(held, "SET BT NAME ");
    word<16>(held, "SET BT CLASS ");
    word<16>(held, "SET BT AUTH * ");
    word<16>(held, "Firmware version ");
    std::uint8_t address[6];
    bluetooth::read_address_after(data, size, "SET BT BDADDR ", address);
    return 0;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
      any_reads(in);
      break;
    case 1:
      one_link(in);
      break;
    default:
      listing(in);
      break;
  }
  return 0;
}
