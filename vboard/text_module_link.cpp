// The text-module engine: the link to the remote end, data mode and the escape out of it.
#include <utility>

#include "vboard/text_module.h"

namespace vboard {

// The module's side of one link, handed to its endpoint.
class TextModule::Link final : public RemoteLink {
 public:
  Link(TextModule& module, std::uint64_t id) : module_(module), id_(id) {}
  bool send(const std::string& bytes, std::chrono::nanoseconds in) override {
    return module_.remote_send(id_, bytes, in);
  }
  bool hang_up() override { return module_.remote_hang_up(id_); }
  bool open() const override { return module_.link_is_open(id_); }
  std::uint64_t id() const { return id_; }

 private:
  TextModule& module_;
  const std::uint64_t id_;
};

bool TextModule::link_is_open(std::uint64_t link) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return link_ != nullptr && link_->id() == link;
}

void TextModule::open_link_now(std::shared_ptr<RemoteEndpoint> endpoint) {
  if (line_gone_) return;
  if (link_ != nullptr) close_link_now("a new link replaces it");
  if (endpoint == nullptr) endpoint = next_remote_ != nullptr ? next_remote_ : default_remote_;
  endpoint_ = std::move(endpoint);
  link_ = std::make_shared<Link>(*this, next_link_++);
  note("link open");
  endpoint_->on_connect(link_);
}

void TextModule::close_link_now(const std::string& why) {
  if (link_ == nullptr) return;
  leave_data_mode_now();
  link_.reset();
  const std::shared_ptr<RemoteEndpoint> endpoint = std::move(endpoint_);
  note("link closed: " + why);
  endpoint->on_disconnect();
}

void TextModule::enter_data_mode_now() {
  if (line_gone_ || data_mode_) return;
  if (link_ == nullptr) open_link_now(nullptr);
  data_mode_ = true;
  escape_.held.clear();
  escape_.complete = false;
  ++escape_.generation;
  last_input_ = now();  // the guard time before an escape counts from here
  note("data mode");
}

void TextModule::leave_data_mode_now() {
  if (!data_mode_) return;
  data_mode_ = false;
  if (!escape_.held.empty() && !escape_.complete) forward(escape_.held);
  escape_.held.clear();
  escape_.complete = false;
  ++escape_.generation;
  note("command mode");
}

void TextModule::hang_up_line_now() {
  hang_up_requested_ = false;
  if (line_gone_) return;
  close_link_now("the line went away");
  line_.hang_up();
  line_gone_ = true;
  note("line hung up");
  changed_.notify_all();
}

bool TextModule::remote_send(std::uint64_t link, const std::string& bytes,
                             std::chrono::nanoseconds in) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!link_is_open(link)) return false;
  Step step;
  step.offset_ns = in.count();
  step.bytes = bytes;
  add_chain({std::move(step)}, now(), false, link);
  return true;
}

bool TextModule::remote_hang_up(std::uint64_t link) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!link_is_open(link)) return false;
  // The far end is gone at once; the handler says how the module reports it.
  close_link_now("the remote hung up");
  add_chain(answer(kRemoteHangUp, hang_up_handler_, {}, true), now(), false);
  return true;
}

void TextModule::forward(const std::string& bytes) {
  if (link_ == nullptr || endpoint_ == nullptr) {
    note("data without a link dropped (" + std::to_string(bytes.size()) + " bytes)");
    return;
  }
  const std::shared_ptr<RemoteEndpoint> endpoint = endpoint_;  // the endpoint may close the link
  const std::shared_ptr<Link> link = link_;
  endpoint->on_data(*link, bytes);
}

// The escape is only known after the guard time that follows it, so its bytes are held back:
// data after all when more input comes too soon, when the bytes come too far apart (or the
// sequence is still incomplete when the guard time ends), or when they follow other input too
// closely.
void TextModule::data_input(const std::string& bytes, const Moment& at) {
  const std::string& escape = options_.escape;
  const std::int64_t guard = options_.guard_time.count();
  ++escape_.generation;  // any input ends the guard time running after an escape
  std::string data;
  data.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    const bool quiet_before = elapsed(last_input_, at, guard);
    last_input_ = at;
    // Every later byte of this input follows another at once: none can start an escape, so
    // once no escape is being received the rest is data as it is.
    if (i > 0 && escape_.held.empty() && guard > 0) {
      data.append(bytes, i, std::string::npos);
      break;
    }
    if (!escape_.held.empty()) {
      if (!escape_.complete && c == escape[escape_.held.size()] && !quiet_before) {
        escape_.held += c;
        escape_.complete = escape_.held.size() == escape.size();
        continue;
      }
      data += escape_.held;
      escape_.held.clear();
      escape_.complete = false;
    }
    if (escape_enabled_ && !escape.empty() && c == escape[0] && quiet_before) {
      escape_.held = c;
      escape_.complete = escape.size() == 1;
      continue;
    }
    data += c;
  }
  if (!data.empty()) forward(data);
  // Held bytes wait for the guard time: then they are the escape, or data after all.
  if (!escape_.held.empty()) {
    Step check;
    check.kind = Step::Kind::kCall;
    check.offset_ns = guard;
    check.call = [this, generation = escape_.generation](Context& c) {
      escape_guard_ended(generation, c);
    };
    add_chain({std::move(check)}, at, false);
  }
}

void TextModule::escape_guard_ended(std::uint64_t generation, Context& context) {
  if (!data_mode_ || escape_.held.empty() || generation != escape_.generation) return;
  const std::string held = std::move(escape_.held);
  const bool complete = escape_.complete;
  escape_.held.clear();
  escape_.complete = false;
  ++escape_.generation;
  if (!complete) {  // the rest can only come too late now
    forward(held);
    return;
  }
  ++escapes_taken_;
  note("escape " + quoted(options_.escape) + " after the guard time");
  std::vector<Step> steps = answer(options_.escape, escape_handler_, {}, true);
  context.steps_.insert(context.steps_.end(), std::make_move_iterator(steps.begin()),
                        std::make_move_iterator(steps.end()));
}

}  // namespace vboard
