#include <sys/stat.h>

#include "board/device_events.h"
#include "platform/sys.h"

namespace orv::board {

int32_t presence_code(const char* path) {
  struct stat st;
  return sys::stat(path, &st) == 0 ? 0 : -1;
}

bool presence_changed(std::atomic<int32_t>& state, const char* path, int32_t& presence) {
  presence = presence_code(path);
  const int32_t now = presence == 0 ? 1 : 0;
  return state.exchange(now) != now;
}

}  // namespace orv::board
