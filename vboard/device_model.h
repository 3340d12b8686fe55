// A model of one character device of the board. The board opens a real placeholder descriptor
// for each open of the device's path and routes every call on it here.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace vboard {

class DeviceModel {
 public:
  virtual ~DeviceModel() = default;

  // Each returns the system call's result, or -errno on failure (the board sets errno).
  // `fd` is the placeholder descriptor of this open, so a model can keep per-open state.
  // read, write and ioctl may run in signal context (the API's handlers read the GPIO event
  // word): models that serve those requests keep that path free of locks and allocation.
  virtual int on_open(int /*fd*/, int /*flags*/) { return 0; }
  virtual int on_close(int /*fd*/) { return 0; }
  virtual ssize_t on_read(int /*fd*/, void* /*buf*/, size_t /*count*/) { return -EINVAL; }
  virtual ssize_t on_write(int /*fd*/, const void* /*buf*/, size_t /*count*/) { return -EINVAL; }
  virtual int on_ioctl(int /*fd*/, unsigned long /*request*/, void* /*arg*/) { return -ENOTTY; }
  virtual off_t on_lseek(int /*fd*/, off_t /*offset*/, int /*whence*/) { return -ESPIPE; }
  // What stat reports the path to be: a character device, unless the model stands for another
  // kind of file (a regular file whose reads a test controls).
  virtual mode_t file_type() const { return S_IFCHR; }
};

}  // namespace vboard
