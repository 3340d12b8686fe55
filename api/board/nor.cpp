// Access to the NOR parameter partition: one descriptor shared by every caller, each transfer
// a seek and one read or write.
#include "board/nor.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <new>

#include "board/nor_layout.h"
#include "orv/api_errors.h"
#include "orv/api_nor.h"
#include "platform/sys.h"

namespace orv::nor {

namespace {

constexpr const char* kDevicePath = "/dev/mtd3";

// 0 while the device is not open. Atomic because the modules that use NOR run on their own
// threads; the transfers themselves are not serialised (callers do that).
std::atomic<int> g_descriptor{0};

bool in_window(std::uint32_t address) { return address >= kWindowStart && address <= kWindowEnd; }

// Positions the device at `address`; the descriptor, or 0 when not open or the seek failed.
// Nothing is touched without an open descriptor.
int seek_to(std::uint32_t address) {
  const int fd = g_descriptor.load();
  if (fd <= 0) return 0;
  if (sys::lseek(fd, static_cast<off_t>(address), SEEK_SET) < 0) return 0;
  return fd;
}

void store(std::int32_t* out, ssize_t count) {
  if (out != nullptr) *out = static_cast<std::int32_t>(count);
}

}  // namespace

std::int32_t nor_write_raw(std::uint32_t address, const void* data, std::int32_t length,
                           std::int32_t* count) {
  const int fd = seek_to(address);
  if (fd == 0) return API_ERR_NOR_SEEK;
  if (length < 0) return API_ERR_NOR_WRITE;
  const ssize_t n = sys::write(fd, data, static_cast<size_t>(length));
  store(count, n);
  return n == length ? API_ERR_NO_ERROR : API_ERR_NOR_WRITE;
}

std::int32_t nor_read_raw(std::uint32_t address, void* buffer, std::int32_t size,
                          std::int32_t* count) {
  const int fd = seek_to(address);
  if (fd == 0) return API_ERR_NOR_SEEK;
  if (size < 0) return API_ERR_NOR_READ;
  const ssize_t n = sys::read(fd, buffer, static_cast<size_t>(size));
  store(count, n);
  return n == size ? API_ERR_NO_ERROR : API_ERR_NOR_READ;
}

std::int32_t nor_write_init_flag(std::int32_t flag) {
  const std::uint8_t byte = flag != 0 ? 1 : 0;
  std::int32_t written = 0;
  return API_NOR_Write(kInitFlagAddress, &byte, 1, &written);
}

}  // namespace orv::nor

using orv::nor::g_descriptor;

int32_t API_NOR_Init(void) {
  if (g_descriptor.load() > 0) return API_ERR_NO_ERROR;  // a second start keeps the open device
  const int fd = orv::sys::open(orv::nor::kDevicePath, O_RDWR);
  if (fd <= 0) {
    if (fd == 0) orv::sys::close(fd);
    return API_ERR_NOR_INIT;
  }
  g_descriptor.store(fd);
  return API_ERR_NO_ERROR;
}

int32_t API_NOR_Cleanup(void) {
  const int fd = g_descriptor.exchange(0);
  if (fd <= 0) return API_ERR_NO_ERROR;
  return orv::sys::close(fd) == 0 ? API_ERR_NO_ERROR : API_ERR_NOR_CLEANUP;
}

int32_t API_NOR_Write(uint32_t address, const void* data, int32_t length, int32_t* written) {
  if (!orv::nor::in_window(address)) return API_ERR_NOR_INVALID_ADDRESS;
  const int fd = orv::nor::seek_to(address);
  if (fd == 0) return API_ERR_NOR_SEEK;
  if (length < 0) return API_ERR_NOR_WRITE;
  const ssize_t n = orv::sys::write(fd, data, static_cast<size_t>(length));
  if (n != length) return API_ERR_NOR_WRITE;
  orv::nor::store(written, n);
  return API_ERR_NO_ERROR;
}

int32_t API_NOR_Read(uint32_t address, void* buffer, int32_t size, int32_t* read_count) {
  if (!orv::nor::in_window(address)) return API_ERR_NOR_INVALID_ADDRESS;
  const int fd = orv::nor::seek_to(address);
  if (fd == 0) {
    if (g_descriptor.load() > 0) std::perror(nullptr);
    return API_ERR_NOR_SEEK;
  }
  if (size < 0) return API_ERR_NOR_READ;
  const ssize_t n = orv::sys::read(fd, buffer, static_cast<size_t>(size));
  orv::nor::store(read_count, n);
  if (n != size) {
    std::perror(nullptr);
    return API_ERR_NOR_READ;
  }
  return API_ERR_NO_ERROR;
}

int32_t API_NOR_Rewrite(void) {
  const std::unique_ptr<std::uint8_t[]> area(new (std::nothrow) std::uint8_t[orv::nor::kAreaSize]);
  if (!area) return API_ERR_NOR_ALLOCATION;
  const auto size = static_cast<std::int32_t>(orv::nor::kAreaSize);
  std::int32_t count = 0;
  if (const std::int32_t rc =
          orv::nor::nor_read_raw(orv::nor::kAreaAddress, area.get(), size, &count);
      rc != API_ERR_NO_ERROR) {
    return rc;
  }
  return orv::nor::nor_write_raw(orv::nor::kAreaAddress, area.get(), size, &count);
}
