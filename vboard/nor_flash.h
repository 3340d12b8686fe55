// The NOR flash partition that holds the board's parameters ("/dev/mtd3"): a memory-technology
// character device with a file position per open, positioned by lseek and moved by read and
// write. Its contents live in a real sparse file, so an 8 MiB partition costs nothing until
// written. The file stores each byte complemented: a hole reads as zero, which is 0xFF on the
// flash, so the partition starts erased without writing it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vboard/device_model.h"

namespace vboard {

class NorFlash : public DeviceModel {
 public:
  static constexpr std::uint32_t kPartitionSize = 0x800000;
  static constexpr std::uint8_t kErased = 0xFF;

  // `backing_file` is a real path (in the board's sandbox); it is created or truncated.
  explicit NorFlash(const std::string& backing_file, std::uint32_t size = kPartitionSize);
  ~NorFlash() override;
  NorFlash(const NorFlash&) = delete;
  NorFlash& operator=(const NorFlash&) = delete;

  std::uint32_t size() const { return size_; }

  // Faults, each in force until lifted: every lseek fails (EINVAL), every read or write moves
  // half the bytes asked for (none for a single byte), every close reports EIO (the descriptor
  // is gone all the same, as with the system call).
  void set_seek_failure(bool on) { seek_fails_.store(on); }
  void set_close_failure(bool on) { close_fails_.store(on); }
  void set_short_read(bool on) { short_reads_.store(on); }
  void set_short_write(bool on) { short_writes_.store(on); }

  // What the flash holds, for inspection, and a way to preset it (bytes past the end are cut).
  std::vector<std::uint8_t> contents(std::uint32_t address, std::size_t count) const;
  void program(std::uint32_t address, const std::vector<std::uint8_t>& bytes);

  int on_open(int fd, int flags) override;
  int on_close(int fd) override;
  ssize_t on_read(int fd, void* buf, size_t count) override;
  ssize_t on_write(int fd, const void* buf, size_t count) override;
  off_t on_lseek(int fd, off_t offset, int whence) override;

 private:
  // Bytes of a transfer of `count` at `offset`: cut at the end of the partition, halved under
  // the short-transfer fault.
  size_t transfer_size(off_t offset, size_t count, bool short_fault) const;
  ssize_t read_at(off_t offset, std::uint8_t* out, size_t count) const;
  ssize_t write_at(off_t offset, const std::uint8_t* in, size_t count);

  std::uint32_t size_;
  int file_ = -1;
  std::atomic<bool> seek_fails_{false};
  std::atomic<bool> close_fails_{false};
  std::atomic<bool> short_reads_{false};
  std::atomic<bool> short_writes_{false};
  mutable std::mutex mutex_;
  std::map<int, off_t> positions_;  // per open descriptor
};

}  // namespace vboard
