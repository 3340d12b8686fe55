/*
 * Tests a path's presence with stat and reports changes against an atomic state.
 */
#include "board/presence.h"

#include <sys/stat.h>

#include "platform/sys.h"

namespace orv::board {

std::int32_t presence_code(const char* path) {
  struct stat st;
  return sys::stat(path, &st) == 0 ? 0 : -1;
}

bool presence_changed(std::atomic<std::int32_t>& state, const char* path, std::int32_t& presence) {
  presence = presence_code(path);
  const std::int32_t now = presence == 0 ? 1 : 0;
  // One exchange both sets and compares, so concurrent callers that see the same change report it
  // once.
  return state.exchange(now) != now;
}

}  // namespace orv::board
