// Access to the NOR parameter partition: one descriptor shared by every caller, each transfer
// a seek and one read or write.
#include "board/nor.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>

#include "board/nor_layout.h"
#include "core/descriptor.h"
#include "orv/api_errors.h"
#include "orv/api_nor.h"
#include "platform/sys.h"

namespace orv::nor {

namespace {

constexpr const char* kDevicePath = "/dev/mtd3";

// The modules that store settings (USB, pushbuttons, Bluetooth, GSM) run on their own threads:
// a transfer is a seek and a read or write on the one shared descriptor, so the pair is made
// under the NOR lock, or one caller's seek could move another's write. The lock is a leaf: held
// only around the two calls, never while taking another lock.
struct NorState {
  core::DescriptorSlot fd;
  std::mutex lock;
};
NorState g_nor;

bool in_window(std::uint32_t address) { return address >= kWindowStart && address <= kWindowEnd; }

// Positions the device at `address`; the descriptor, or kNotOpen when not open or the seek
// failed. Nothing is touched without an open descriptor. The caller holds the NOR lock.
int seek_to(std::uint32_t address) {
  const int fd = g_nor.fd.load();
  if (fd == core::kNotOpen) return core::kNotOpen;
  if (sys::lseek(fd, static_cast<off_t>(address), SEEK_SET) < 0) return core::kNotOpen;
  return fd;
}

void store(std::int32_t* out, ssize_t count) {
  if (out != nullptr) *out = static_cast<std::int32_t>(count);
}

// The raw transfers; the caller holds the NOR lock.
std::int32_t write_locked(std::uint32_t address, const void* data, std::int32_t length,
                          std::int32_t* count) {
  const int fd = seek_to(address);
  if (fd == core::kNotOpen) return API_ERR_NOR_SEEK;
  if (length < 0) return API_ERR_NOR_WRITE;
  const ssize_t n = sys::write(fd, data, static_cast<size_t>(length));
  store(count, n);
  return n == length ? API_ERR_NO_ERROR : API_ERR_NOR_WRITE;
}

std::int32_t read_locked(std::uint32_t address, void* buffer, std::int32_t size,
                         std::int32_t* count) {
  const int fd = seek_to(address);
  if (fd == core::kNotOpen) return API_ERR_NOR_SEEK;
  if (size < 0) return API_ERR_NOR_READ;
  const ssize_t n = sys::read(fd, buffer, static_cast<size_t>(size));
  store(count, n);
  return n == size ? API_ERR_NO_ERROR : API_ERR_NOR_READ;
}

}  // namespace

std::int32_t nor_write_raw(std::uint32_t address, const void* data, std::int32_t length,
                           std::int32_t* count) {
  const std::lock_guard<std::mutex> lock(g_nor.lock);
  return write_locked(address, data, length, count);
}

std::int32_t nor_read_raw(std::uint32_t address, void* buffer, std::int32_t size,
                          std::int32_t* count) {
  const std::lock_guard<std::mutex> lock(g_nor.lock);
  return read_locked(address, buffer, size, count);
}

std::int32_t nor_write_init_flag(std::int32_t flag) {
  const std::uint8_t byte = flag != 0 ? 1 : 0;
  std::int32_t written = 0;
  return API_NOR_Write(kInitFlagAddress, &byte, 1, &written);
}

}  // namespace orv::nor

namespace nor = orv::nor;
namespace core = orv::core;

int32_t API_NOR_Init(void) {
  const std::lock_guard<std::mutex> lock(nor::g_nor.lock);
  if (core::is_open(nor::g_nor.fd)) return API_ERR_NO_ERROR;  // a second start keeps the device
  const int fd = orv::sys::open(nor::kDevicePath, O_RDWR);
  if (fd < 0) return API_ERR_NOR_INIT;
  core::replace_descriptor(nor::g_nor.fd, fd);
  return API_ERR_NO_ERROR;
}

int32_t API_NOR_Cleanup(void) {
  const std::lock_guard<std::mutex> lock(nor::g_nor.lock);
  if (core::close_descriptor(nor::g_nor.fd) == core::Closed::kCloseFailed) {
    return API_ERR_NOR_CLEANUP;
  }
  return API_ERR_NO_ERROR;
}

int32_t API_NOR_Write(uint32_t address, const void* data, int32_t length, int32_t* written) {
  if (!nor::in_window(address)) return API_ERR_NOR_INVALID_ADDRESS;
  const std::lock_guard<std::mutex> lock(nor::g_nor.lock);
  const int fd = nor::seek_to(address);
  if (fd == core::kNotOpen) return API_ERR_NOR_SEEK;
  if (length < 0) return API_ERR_NOR_WRITE;
  const ssize_t n = orv::sys::write(fd, data, static_cast<size_t>(length));
  if (n != length) return API_ERR_NOR_WRITE;
  nor::store(written, n);
  return API_ERR_NO_ERROR;
}

int32_t API_NOR_Read(uint32_t address, void* buffer, int32_t size, int32_t* read_count) {
  if (!nor::in_window(address)) return API_ERR_NOR_INVALID_ADDRESS;
  const std::lock_guard<std::mutex> lock(nor::g_nor.lock);
  const int fd = nor::seek_to(address);
  if (fd == core::kNotOpen) {
    if (core::is_open(nor::g_nor.fd)) std::perror(nullptr);
    return API_ERR_NOR_SEEK;
  }
  if (size < 0) return API_ERR_NOR_READ;
  const ssize_t n = orv::sys::read(fd, buffer, static_cast<size_t>(size));
  nor::store(read_count, n);
  if (n != size) {
    std::perror(nullptr);
    return API_ERR_NOR_READ;
  }
  return API_ERR_NO_ERROR;
}

int32_t API_NOR_Rewrite(void) {
  const std::unique_ptr<std::uint8_t[]> area(new (std::nothrow) std::uint8_t[nor::kAreaSize]);
  if (!area) return API_ERR_NOR_ALLOCATION;
  const auto size = static_cast<std::int32_t>(nor::kAreaSize);
  std::int32_t count = 0;
  // One holding of the lock for both: a write of another thread in between would be lost.
  const std::lock_guard<std::mutex> lock(nor::g_nor.lock);
  if (const std::int32_t rc = nor::read_locked(nor::kAreaAddress, area.get(), size, &count);
      rc != API_ERR_NO_ERROR) {
    return rc;
  }
  return nor::write_locked(nor::kAreaAddress, area.get(), size, &count);
}
