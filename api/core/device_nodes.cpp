// Creation of the device nodes the table names, for boards whose root file system lacks some.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "core/device_table.h"
#include "platform/sys.h"

namespace orv::core {

std::int32_t make_device_descriptors() {
  constexpr mode_t kNodeMode = S_IFCHR | 0777;
  for (const DeviceDescriptor& row : device_table()) {
    struct stat st {};
    if (sys::stat(row.path, &st) == 0) continue;  // whatever is there is kept
    // The board's kernel encodes device numbers as 8-bit major, 8-bit minor.
    const dev_t device = static_cast<dev_t>(row.major) * 256 + static_cast<dev_t>(row.minor);
    if (sys::mknod(row.path, kNodeMode, device) != 0 && errno != EEXIST) {
      std::printf("%s: Unable to create device file %s \n", "make_device_descriptors", row.path);
    }
  }
  return 1;
}

}  // namespace orv::core
