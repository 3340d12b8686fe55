/*
 * Writes an override as a short phrase for the transcript notes.
 */
#include "vboard/text_override.h"

#include "vboard/text_transcript.h"

namespace vboard {

std::string Override::describe() const {
  std::string out;
  switch (kind) {
    case Kind::kUsual:
      out = "the usual answer";
      break;
    case Kind::kSilence:
      // Silence returns at once, so any noise, delay or cuts set on it are not shown.
      return "silence";
    case Kind::kText:
      out = "the answer " + quoted(text);
      break;
    case Kind::kLine:
      out = "the line " + quoted(text);
      break;
  }
  if (!noise.empty()) out += ", after noise " + quoted(noise);
  // The delay is truncated to whole milliseconds, so 1500 µs shows as "1 ms later" and 300 µs as
  // "0 ms later".
  if (delay.count() != 0) {
    out += ", " +
           std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()) +
           " ms later";
  }
  // Byte by byte takes precedence over cuts, and the cuts are listed as given, unsorted.
  if (every_byte) {
    out += ", byte by byte";
  } else if (!cuts.empty()) {
    out += ", split at";
    for (const std::size_t at : cuts) out += " " + std::to_string(at);
  }
  if (piece_gap.count() != 0) {
    out +=
        ", pieces " +
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(piece_gap).count()) +
        " ms apart";
  }
  return out;
}

}  // namespace vboard
