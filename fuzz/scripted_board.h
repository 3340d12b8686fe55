// A board for fuzz targets that drive code through the system seam: every descriptor it hands
// out reads from one script of bytes (the fuzzer's input, in pieces whose sizes the script
// itself chooses), writes are taken whole, and sleeps cost nothing. Nothing reaches the machine.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/sys.h"

namespace fuzz_support {

class ScriptedBoard final : public orv::sys::Backend {
 public:
  static constexpr int kDescriptor = 1000;  // never a real one

  // Reads take their bytes from `data`: a byte that gives the size of the next piece (0: the
  // read finds nothing), then that piece. The script's end reads as silence.
  ScriptedBoard(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
    orv::sys::install_backend(this);
  }
  ~ScriptedBoard() override { orv::sys::install_backend(nullptr); }
  ScriptedBoard(const ScriptedBoard&) = delete;
  ScriptedBoard& operator=(const ScriptedBoard&) = delete;

  int open(const char*, int, mode_t) override { return kDescriptor; }
  int close(int) override { return 0; }
  ssize_t read(int, void* buf, size_t count) override {
    if (position_ >= size_) return 0;
    std::size_t piece = data_[position_++];
    if (piece > count) piece = count;
    if (piece > size_ - position_) piece = size_ - position_;
    std::memcpy(buf, data_ + position_, piece);
    position_ += piece;
    return static_cast<ssize_t>(piece);
  }
  ssize_t write(int, const void*, size_t count) override { return static_cast<ssize_t>(count); }
  off_t lseek(int, off_t offset, int) override { return offset; }
  int ioctl(int, unsigned long, void*) override { return fail(ENOTTY); }
  int poll(struct pollfd*, nfds_t, int) override { return fail(ENOSYS); }
  int stat(const char*, struct ::stat*) override { return fail(ENOENT); }
  int mknod(const char*, mode_t, dev_t) override { return fail(EPERM); }
  int unlink(const char*) override { return fail(ENOENT); }
  int system(const char*) override { return 127; }
  int nanosleep(const struct timespec*, struct timespec*) override { return 0; }
  int tcgetattr(int, struct termios*) override { return fail(ENOTTY); }
  int tcsetattr(int, int, const struct termios*) override { return fail(ENOTTY); }
  int tcflush(int, int) override { return fail(ENOTTY); }
  int set_fifo_priority(pthread_t, int) override { return 0; }

  bool exhausted() const { return position_ >= size_; }

 private:
  static int fail(int error) {
    errno = error;
    return -1;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

}  // namespace fuzz_support
