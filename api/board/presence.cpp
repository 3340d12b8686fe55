#include <sys/stat.h>

#include "board/device_events.h"
#include "platform/sys.h"

namespace orv::board {

int32_t presence_code(const char* path) {
  struct stat st;
  return sys::stat(path, &st) == 0 ? 0 : -1;
}

}  // namespace orv::board
