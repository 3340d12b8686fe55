/*
 * Models the parameter NOR partition over a sparse backing file that stores every byte
 * complemented, so unwritten holes read back as erased 0xFF. contents() and program() go straight
 * to the file. The device callbacks keep a position per descriptor in a map guarded by the mutex,
 * clip transfers at the partition end and apply the fault switches held in atomics.
 */
#include "vboard/nor_flash.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace vboard {

namespace {

void complement(std::uint8_t* bytes, size_t count) {
  // Applied on the way in and on the way out, so a byte complemented twice comes back unchanged.
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(~bytes[i]);
}

}  // namespace

NorFlash::NorFlash(const std::string& backing_file, std::uint32_t size) : size_(size) {
  // O_TRUNC discards earlier contents, and ftruncate then sets the length to size_ as one hole, so
  // the whole partition reads as erased.
  file_ = ::open(backing_file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file_ < 0 || ::ftruncate(file_, static_cast<off_t>(size_)) != 0) {
    throw std::runtime_error("vboard: cannot create the flash file " + backing_file);
  }
}

NorFlash::~NorFlash() {
  if (file_ >= 0) ::close(file_);
}

std::vector<std::uint8_t> NorFlash::contents(std::uint32_t address, std::size_t count) const {
  std::vector<std::uint8_t> out;
  if (address >= size_) return out;
  // Clipped to the partition: address 0x7FFFF0 with count 0x40 on an 0x800000 partition reads 0x10
  // bytes.
  out.resize(std::min<std::size_t>(count, size_ - address));
  const ssize_t n = read_at(static_cast<off_t>(address), out.data(), out.size());
  // A read error gives an empty vector rather than an error code.
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

void NorFlash::program(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
  if (address >= size_) return;
  write_at(static_cast<off_t>(address), bytes.data(),
           std::min<std::size_t>(bytes.size(), size_ - address));
}

int NorFlash::on_open(int fd, int) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Each open starts at position 0, and a reused descriptor number is reset.
  positions_[fd] = 0;
  return 0;
}

int NorFlash::on_close(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  positions_.erase(fd);
  // The position is dropped before the fault is reported, so the descriptor is gone either way.
  return close_fails_.load() ? -EIO : 0;
}

off_t NorFlash::on_lseek(int fd, off_t offset, int whence) {
  // Checked before the lock, so a failing seek leaves the position unchanged.
  if (seek_fails_.load()) return -EINVAL;
  std::lock_guard<std::mutex> lock(mutex_);
  // operator[] gives a descriptor that was never opened a position of 0.
  off_t& position = positions_[fd];
  off_t base = 0;
  if (whence == SEEK_CUR) {
    base = position;
  } else if (whence == SEEK_END) {
    base = static_cast<off_t>(size_);
  } else if (whence != SEEK_SET) {
    return -EINVAL;
  }
  const off_t target = base + offset;
  // As the memory-technology driver: any position from the start to the end itself.
  if (target < 0 || target > static_cast<off_t>(size_)) return -EINVAL;
  position = target;
  return target;
}

size_t NorFlash::transfer_size(off_t offset, size_t count, bool short_fault) const {
  // Callers check offset < size_ first, so the subtraction cannot wrap.
  size_t n = std::min<size_t>(count, size_ - static_cast<size_t>(offset));
  // Integer halving: 7 bytes become 3, and 1 byte becomes 0.
  if (short_fault) n /= 2;
  return n;
}

ssize_t NorFlash::on_read(int fd, void* buf, size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  off_t& position = positions_[fd];
  if (position >= static_cast<off_t>(size_)) return 0;
  const size_t n = transfer_size(position, count, short_reads_.load());
  const ssize_t got = read_at(position, static_cast<std::uint8_t*>(buf), n);
  // The position advances only by the bytes actually moved; an error leaves it where it was.
  if (got > 0) position += static_cast<off_t>(got);
  return got;
}

ssize_t NorFlash::on_write(int fd, const void* buf, size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  off_t& position = positions_[fd];
  if (position >= static_cast<off_t>(size_)) return -ENOSPC;
  const size_t n = transfer_size(position, count, short_writes_.load());
  const ssize_t put = write_at(position, static_cast<const std::uint8_t*>(buf), n);
  if (put > 0) position += static_cast<off_t>(put);
  return put;
}

ssize_t NorFlash::read_at(off_t offset, std::uint8_t* out, size_t count) const {
  const ssize_t n = ::pread(file_, out, count, offset);
  if (n < 0) return -errno;
  complement(out, static_cast<size_t>(n));
  return n;
}

ssize_t NorFlash::write_at(off_t offset, const std::uint8_t* in, size_t count) {
  // The caller's bytes are copied so they can be stored complemented without altering the input
  // buffer.
  std::vector<std::uint8_t> stored(in, in + count);
  complement(stored.data(), stored.size());
  const ssize_t n = ::pwrite(file_, stored.data(), stored.size(), offset);
  return n < 0 ? -errno : n;
}

}  // namespace vboard
