/*
 * Answers the button-state requests. Each call is counted first, so failed requests also show in
 * requests(); the stored 0 or 1 goes into the caller's 32-bit word.
 */
#include "vboard/pushbuttons_model.h"

namespace vboard {

int PushbuttonsModel::on_ioctl(int, unsigned long request, void* arg) {
  requests_.fetch_add(1);
  if (fail_requests_.load()) return -EIO;
  if (arg == nullptr) return -EFAULT;
  if (request == kButton0State) {
    *static_cast<std::int32_t*>(arg) = button0_.load();
    return 0;
  }
  if (request == kButton1State) {
    *static_cast<std::int32_t*>(arg) = button1_.load();
    return 0;
  }
  return -ENOTTY;
}

}  // namespace vboard
