/*
 * Turns a module's log into readable text. Each added entry keeps a bounded copy of its bytes. The
 * oldest entries are dropped once the kept bytes pass the limit. to_string prints one line per
 * entry, with the times, a direction marker and the bytes run through quoted, so control and high
 * bytes show as escapes.
 */
#include "vboard/text_transcript.h"

#include <cstdio>
#include <utility>

namespace vboard {

namespace {

const char* direction(TranscriptEntry::Kind kind) {
  switch (kind) {
    case TranscriptEntry::Kind::kFromApi:
      return "api>";
    case TranscriptEntry::Kind::kToApi:
      return "<api";
    case TranscriptEntry::Kind::kEvent:
      break;
  }
  // Event entries, and any kind not named above, get a marker padded to the same four characters.
  return "  --";
}

}  // namespace

std::string quoted(const std::string& bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default: {
        // The cast to unsigned char keeps bytes of 0x80 and above from being negative, so 0xFF
        // prints as \xFF, not as a sign-extended value.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) {
          out += c;
        } else {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", u);
          out += hex;
        }
      }
    }
  }
  return out + "\"";
}

Transcript::Transcript(std::string name, std::size_t limit)
    : name_(std::move(name)), limit_(limit) {}

void Transcript::add(TranscriptEntry::Kind kind, std::int64_t board_ns,
                     std::chrono::nanoseconds real, const std::string& text) {
  // Only kMaxEntryBytes of the text are kept, while size records the full length. kept_ counts
  // kept bytes only.
  TranscriptEntry entry{kind, board_ns, real, text.substr(0, kMaxEntryBytes), text.size()};
  kept_ += entry.text.size();
  entries_.push_back(std::move(entry));
  // Oldest entries go until the total fits, but the newest entry always stays, even when it alone
  // passes the limit, for example with a limit of 0.
  while (kept_ > limit_ && entries_.size() > 1) {
    kept_ -= entries_.front().text.size();
    entries_.pop_front();
    ++dropped_;
  }
}

std::string Transcript::bytes(TranscriptEntry::Kind kind) const {
  std::string out;
  for (const TranscriptEntry& e : entries_) {
    if (e.kind == kind) out += e.text;
  }
  return out;
}

std::string Transcript::to_string() const {
  std::string out = "transcript of " + name_ + ": " + std::to_string(entries_.size()) + " entries";
  if (dropped_ > 0) out += " (" + std::to_string(dropped_) + " earlier ones dropped)";
  out += "\n   board s    real ms\n";
  for (const TranscriptEntry& e : entries_) {
    char times[64];
    std::snprintf(times, sizeof times, "%10.3f %10.3f %s ", static_cast<double>(e.board_ns) / 1e9,
                  static_cast<double>(e.real.count()) / 1e6, direction(e.kind));
    out += times;
    if (e.kind == TranscriptEntry::Kind::kEvent) {
      out += e.text;
    } else {
      out += quoted(e.text);
      // The full count is shown only for cut byte entries; event descriptions are printed as they
      // are, without quotes.
      if (e.size > e.text.size()) out += " ... (" + std::to_string(e.size) + " bytes in all)";
    }
    out += '\n';
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const Transcript& transcript) {
  return out << transcript.to_string();
}

void PrintTo(const Transcript& transcript, std::ostream* out) { *out << transcript.to_string(); }

}  // namespace vboard
