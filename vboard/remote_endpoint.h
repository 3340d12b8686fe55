// The far end of a text module's data link. In data mode the bytes the API writes go to an
// endpoint, and what the endpoint sends reaches the API. A model connects the data mode to an
// endpoint of its choice when it opens a link (an echo, a black hole, a source of K bytes at a
// rate, a peer that resets after N bytes, one endpoint per channel...); `BufferRemote` is the
// plain one a test drives: it keeps what the API sent and sends what the test pushes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace vboard {

// The module's side of one link, as its endpoint sees it. Its calls are thread-safe; once the
// link is closed they do nothing and return false.
class RemoteLink {
 public:
  virtual ~RemoteLink() = default;
  // Sends `bytes` towards the API, `in` board time from now. They reach the line while the
  // module is in data mode; in command mode they wait for its return to data mode.
  virtual bool send(const std::string& bytes, std::chrono::nanoseconds in = {}) = 0;
  // The remote ends the link; the module reports it as it does (its remote-hang-up handler,
  // "NO CARRIER" by default).
  virtual bool hang_up() = 0;
  virtual bool open() const = 0;
};

// An endpoint. The module calls these on its own thread with its lock held: an endpoint may
// call its link and the module from them, but must not wait there for another thread.
class RemoteEndpoint {
 public:
  virtual ~RemoteEndpoint() = default;
  // A link to this endpoint opened; keep `link` to send on it later.
  virtual void on_connect(const std::shared_ptr<RemoteLink>& link) { (void)link; }
  // The API sent `bytes` in data mode.
  virtual void on_data(RemoteLink& link, const std::string& bytes) = 0;
  // The link closed: the module closed it, the remote hung up, or the line went away.
  virtual void on_disconnect() {}
};

// Keeps what the API sent; sends what a test pushes; echoes when asked to.
class BufferRemote final : public RemoteEndpoint {
 public:
  explicit BufferRemote(bool echo = false) : echo_(echo) {}

  // Test side, any thread. false when no link is open.
  bool push(const std::string& bytes, std::chrono::nanoseconds in = {});
  bool hang_up();
  void set_echo(bool echo);
  bool connected() const;
  int connections() const;       // links opened to this endpoint so far
  std::string received() const;  // everything the API sent over them
  std::string take_received();   // ... and forget it
  // Real-time wait until `count` bytes were received in all; false at the deadline.
  bool wait_for_received(std::size_t count, std::chrono::milliseconds timeout) const;

  void on_connect(const std::shared_ptr<RemoteLink>& link) override;
  void on_data(RemoteLink& link, const std::string& bytes) override;
  void on_disconnect() override;

 private:
  std::shared_ptr<RemoteLink> current_link() const;

  mutable std::mutex mutex_;  // after the module's lock, never around a call to the link
  mutable std::condition_variable changed_;
  std::shared_ptr<RemoteLink> link_;
  std::string received_;
  std::size_t received_total_ = 0;
  int connections_ = 0;
  bool echo_;
};

}  // namespace vboard
