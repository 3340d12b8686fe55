/*
 * Keeps the current link and everything the API sent under one mutex. The test-side calls copy the
 * link out and call it with the lock released, returning false when no link is open. The module's
 * on_connect, on_data and on_disconnect callbacks update that state and wake the waiters on
 * changed_.
 */
#include "vboard/remote_endpoint.h"

namespace vboard {

std::shared_ptr<RemoteLink> BufferRemote::current_link() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return link_;
}

bool BufferRemote::push(const std::string& bytes, std::chrono::nanoseconds in) {
  // The link is copied under the lock and used outside it, because mutex_ must never be held
  // around a call to the link.
  const auto link = current_link();
  return link != nullptr && link->send(bytes, in);
}

bool BufferRemote::hang_up() {
  const auto link = current_link();
  return link != nullptr && link->hang_up();
}

void BufferRemote::set_echo(bool echo) {
  std::lock_guard<std::mutex> lock(mutex_);
  echo_ = echo;
}

bool BufferRemote::connected() const {
  const auto link = current_link();
  return link != nullptr && link->open();
}

int BufferRemote::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

std::string BufferRemote::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::string BufferRemote::take_received() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string out;
  out.swap(received_);
  return out;
}

bool BufferRemote::wait_for_received(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The wait is on the running total rather than on received_, so a take_received in between does
  // not reset the count being waited for.
  return changed_.wait_for(lock, timeout, [&] { return received_total_ >= count; });
}

void BufferRemote::on_connect(const std::shared_ptr<RemoteLink>& link) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    link_ = link;
    ++connections_;
  }
  changed_.notify_all();
}

void BufferRemote::on_data(RemoteLink& link, const std::string& bytes) {
  bool echo;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    received_ += bytes;
    received_total_ += bytes.size();
    echo = echo_;
  }
  changed_.notify_all();
  // The echo goes back after the lock is released, which keeps the rule that mutex_ is not held
  // around a link call.
  if (echo) link.send(bytes);
}

void BufferRemote::on_disconnect() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    link_.reset();
  }
  changed_.notify_all();
}

}  // namespace vboard
