// The text-module engine: how a command is taken up and its answer built, with the tests'
// overrides applied.
#include <algorithm>
#include <iterator>
#include <utility>

#include "vboard/text_module.h"

namespace vboard {

namespace {

// Consecutive writes of one moment become one, so a split counts offsets in the answer as the
// API will see it, not in the handler's calls.
template <class Step>
std::vector<Step> merged(std::vector<Step> steps) {
  // Builds a new list and appends each step to the last one only when both are writes at the same
  // offset and neither has own_read set. Calls and own-read pieces are never joined. For example,
  // writes "OK" and "\r\n" both at offset 0 become one write "OK\r\n".
  std::vector<Step> out;
  for (Step& step : steps) {
    const bool joins =
        !out.empty() && step.kind == Step::Kind::kWrite && out.back().kind == Step::Kind::kWrite &&
        out.back().offset_ns == step.offset_ns && !out.back().own_read && !step.own_read;
    if (joins) {
      out.back().bytes += step.bytes;
    } else {
      out.push_back(std::move(step));
    }
  }
  return out;
}

}  // namespace

void TextModule::take_up(const std::string& line, const Moment& at) {
  commands_.push_back(line);
  changed_.notify_all();

  const Handler* handler = nullptr;
  std::string argument;
  // An exact match wins outright and leaves the argument empty.
  if (const auto exact = exact_.find(line); exact != exact_.end()) {
    handler = &exact->second;
  } else {
    std::size_t longest = 0;
    for (const auto& [prefix, prefix_handler] : prefixes_) {
      // The first matching prefix is taken even when it is empty. After that, only a strictly
      // longer prefix replaces it, so for two equal-length matches the first one found stays. For
      // example, with prefixes "AT" and "ATD" and the line "ATDT5", "ATD" is chosen and the
      // argument is "T5".
      if (line.compare(0, prefix.size(), prefix) == 0 &&
          (handler == nullptr || prefix.size() > longest)) {
        handler = &prefix_handler;
        longest = prefix.size();
      }
    }
    // When no prefix matches, longest is still 0, so the whole line becomes the argument passed to
    // the unknown_ handler.
    argument = line.substr(longest);
    if (handler == nullptr && unknown_) handler = &unknown_;
  }
  // A copy: the handler may register handlers itself.
  const Handler chosen = handler != nullptr ? *handler : Handler{};
  // The true lets the tests' overrides apply to a command.
  std::vector<Step> steps = answer(line, chosen, argument, true);

  // Each matching rule appends a call at the latest offset among the answer's steps, so its text
  // is sent after the answer's last step. A rule whose times is positive counts down and is erased
  // at zero. A times of zero or less keeps the rule for every later command.
  for (auto rule = after_rules_.begin(); rule != after_rules_.end();) {
    if (!rule->match.matches(line)) {
      ++rule;
      continue;
    }
    std::int64_t end_ns = 0;
    // With no steps, end_ns stays 0, so the rule's text still goes out, right at the command's
    // moment.
    for (const Step& step : steps) end_ns = std::max(end_ns, step.offset_ns);
    Step unsolicited;
    unsolicited.kind = Step::Kind::kCall;
    unsolicited.offset_ns = end_ns;
    unsolicited.call = [text = rule->text, delay = rule->delay](Context& c) {
      c.module().send_line(text, delay);
    };
    steps.push_back(std::move(unsolicited));
    if (rule->times > 0 && --rule->times == 0) {
      rule = after_rules_.erase(rule);
    } else {
      ++rule;
    }
  }
  // A silenced command with no matching after-rule queues nothing and leaves command_running_
  // unchanged.
  if (steps.empty()) return;
  add_chain(std::move(steps), at, true, 0, line, argument);
  command_running_ = true;
}

std::vector<TextModule::Step> TextModule::answer(const std::string& line, const Handler& handler,
                                                 const std::string& argument, bool overridable) {
  Override how;
  bool overridden = false;
  if (overridable) {
    // Walks from the newest override back, so a later rule shadows an earlier one; only the first
    // match is used.
    for (auto rule = overrides_.rbegin(); rule != overrides_.rend(); ++rule) {
      if (!rule->match.matches(line)) continue;
      how = rule->how;
      overridden = true;
      // std::next(rule).base() is the forward iterator to the same element, as erase needs it. The
      // loop breaks right after, so the invalidated rule is never touched again.
      if (rule->times > 0 && --rule->times == 0) overrides_.erase(std::next(rule).base());
      break;
    }
  }
  if (overridden) note("override for " + quoted(line) + ": " + how.describe());

  std::vector<Step> steps;
  switch (how.kind) {
    // Silence returns at once, so noise, delay and splitting are skipped as well.
    case Override::Kind::kSilence:
      return steps;
    case Override::Kind::kText:
    case Override::Kind::kLine: {
      Step step;
      step.bytes = how.kind == Override::Kind::kLine ? frame(how.text) : how.text;
      steps.push_back(std::move(step));
      break;
    }
    case Override::Kind::kUsual:
      // A missing handler leaves the answer empty, but any noise is still sent.
      if (!handler) {
        note("no handler for " + quoted(line));
        break;
      }
      Context context(*this, line, argument);
      handler(context);
      steps = std::move(context.steps_);
      break;
  }
  // The noise goes in first, at offset 0, before the delay is added, so the delay shifts the noise
  // too.
  if (!how.noise.empty()) {
    Step noise;
    noise.bytes = how.noise;
    steps.insert(steps.begin(), std::move(noise));
  }
  for (Step& step : steps) step.offset_ns += how.delay.count();
  if (how.splits()) steps = split(std::move(steps), how);
  return steps;
}

std::vector<TextModule::Step> TextModule::split(std::vector<Step> steps,
                                                const Override& how) const {
  // Offsets count bytes in the merged answer, so cuts are measured against what the API will read.
  steps = merged(std::move(steps));
  std::size_t total = 0;
  for (const Step& step : steps) total += step.bytes.size();
  std::vector<std::size_t> cuts;
  if (how.every_byte) {
    for (std::size_t at = 1; at < total; ++at) cuts.push_back(at);
  } else {
    // Only cuts strictly inside the answer are kept, then sorted and deduplicated. For example,
    // with 10 bytes, {7, 3, 3, 0, 12} becomes {3, 7}.
    for (const std::size_t at : how.cuts) {
      if (at > 0 && at < total) cuts.push_back(at);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  }

  std::vector<Step> pieces;
  std::size_t position = 0;  // of the current step's first byte in the answer
  std::int64_t piece = 0;
  auto cut = cuts.begin();
  for (Step& step : steps) {
    // Calls pass through whole; they neither advance position nor take a piece number.
    if (step.kind == Step::Kind::kCall) {
      pieces.push_back(std::move(step));
      continue;
    }
    std::size_t begin = 0;
    while (begin < step.bytes.size()) {
      while (cut != cuts.end() && *cut <= position + begin) ++cut;
      std::size_t end = step.bytes.size();
      // end converts the absolute cut to an index within this step. A step's own end is also a
      // piece boundary. For example, "AB" then "CDE" at different offsets with cuts {1, 3} give
      // "A", "B", "C", "DE".
      if (cut != cuts.end() && *cut < position + end) end = *cut - position;
      Step part;
      // Piece n is delayed by n gaps on top of its step's own offset. own_read keeps merged from
      // joining the pieces again.
      part.offset_ns = step.offset_ns + piece * how.piece_gap.count();
      part.own_read = true;
      part.bytes = step.bytes.substr(begin, end - begin);
      pieces.push_back(std::move(part));
      ++piece;
      begin = end;
    }
    position += step.bytes.size();
  }
  return pieces;
}

// ---- The handler's view -------------------------------------------------------------------

TextModule::Context& TextModule::Context::after(std::chrono::nanoseconds delay) {
  // The delay is cumulative: after(a).after(b) places later steps a + b past the start.
  offset_ns_ += delay.count();
  return *this;
}

TextModule::Context& TextModule::Context::raw(const std::string& bytes) {
  Step step;
  step.offset_ns = offset_ns_;
  step.bytes = bytes;
  steps_.push_back(std::move(step));
  // Merging after each write joins same-offset writes as the handler makes them.
  steps_ = merged(std::move(steps_));
  return *this;
}

TextModule::Context& TextModule::Context::line(const std::string& text) {
  return raw(module_.frame(text));
}

// The step keeps the current offset. Call steps are never merged, so their order among the writes
// is kept.
TextModule::Context& TextModule::Context::call(Handler step) {
  Step s;
  s.kind = Step::Kind::kCall;
  s.offset_ns = offset_ns_;
  s.call = std::move(step);
  steps_.push_back(std::move(s));
  return *this;
}

TextModule::Context& TextModule::Context::then(Handler step) { return call(std::move(step)); }

TextModule::Context& TextModule::Context::open_link(std::shared_ptr<RemoteEndpoint> endpoint) {
  // Link, data-mode and hang-up actions are queued as call steps, so they happen at their offset
  // in the answer, not when the handler runs.
  return call([endpoint = std::move(endpoint)](Context& c) { c.module_.open_link_now(endpoint); });
}

TextModule::Context& TextModule::Context::enter_data_mode() {
  return call([](Context& c) { c.module_.enter_data_mode_now(); });
}

TextModule::Context& TextModule::Context::leave_data_mode() {
  return call([](Context& c) { c.module_.leave_data_mode_now(); });
}

TextModule::Context& TextModule::Context::close_link() {
  return call([](Context& c) { c.module_.close_link_now("closed by the module"); });
}

TextModule::Context& TextModule::Context::hang_up_line() {
  return call([](Context& c) { c.module_.hang_up_line_now(); });
}

}  // namespace vboard
