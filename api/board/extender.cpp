#include <fcntl.h>

#include <cstdint>

#include "core/descriptor.h"
#include "orv/api_errors.h"
#include "orv/api_extender.h"
#include "platform/sys.h"
#include "pm/pmu_link.h"

namespace orv::extender {
namespace {

constexpr const char* kExtenderDevice = "/dev/extender";
constexpr std::uint8_t kDirectionA = 0x00;  // bit set: input
constexpr std::uint8_t kDirectionB = 0x01;
constexpr std::uint8_t kLevelsA = 0x12;
constexpr std::uint8_t kLevelsB = 0x13;
constexpr std::uint8_t kWorkingDirectionA = 0x02;  // pin 2 of port A is the only input
constexpr std::uint8_t kWorkingDirectionB = 0x00;
constexpr std::uint8_t kPinCount = 8;

struct ExtenderState {
  // Pin operations reach the device only while it is open; any caller's thread reads it.
  // Read, replaced and closed under the PMU lock only, so a register access never reaches a
  // number that the clean-up closed (and the process may have handed out again).
  core::DescriptorSlot fd;
};
ExtenderState g_extender;

std::uint8_t direction_register(ExtenderPort port) { return port != 0 ? kDirectionA : kDirectionB; }
std::uint8_t level_register(ExtenderPort port) { return port != 0 ? kLevelsA : kLevelsB; }
std::uint8_t pin_bit(std::uint8_t pin) { return static_cast<std::uint8_t>(1u << (pin - 1u)); }
bool valid_pin(std::uint8_t pin) { return static_cast<unsigned>(pin) - 1u < kPinCount; }

// Each single register access holds the PMU lock (the extender shares the PMU's bus), and
// takes the descriptor under it; a read-modify-write releases it in between.
int32_t read_register(std::uint8_t reg, std::uint8_t* value) {
  std::uint8_t buffer[1] = {reg};  // the driver takes the register number in the buffer
  ssize_t got;
  {
    pm::PmuLockGuard lock;
    const int fd = g_extender.fd.load();
    if (fd == core::kNotOpen) return API_ERR_EXTENDER_READ;
    got = sys::read(fd, buffer, 1);
  }
  if (got != 1) return API_ERR_EXTENDER_READ;
  *value = buffer[0];
  return API_ERR_NO_ERROR;
}

int32_t write_register(std::uint8_t reg, std::uint8_t value) {
  const std::uint8_t frame[2] = {reg, value};
  ssize_t put;
  {
    pm::PmuLockGuard lock;
    const int fd = g_extender.fd.load();
    if (fd == core::kNotOpen) return API_ERR_EXTENDER_WRITE;
    put = sys::write(fd, frame, 2);
  }
  return put == 2 ? API_ERR_NO_ERROR : API_ERR_EXTENDER_WRITE;
}

// Re-writes a level register with what it reads, so that the output latch holds the pins'
// present levels before they become outputs.
int32_t latch_present_levels(std::uint8_t reg) {
  std::uint8_t value = 0;
  if (int32_t rc = read_register(reg, &value)) return rc;
  return write_register(reg, value);
}

}  // namespace
}  // namespace orv::extender

namespace extender = orv::extender;

int32_t API_Extender_Init(void) {
  const int fd = orv::sys::open(extender::kExtenderDevice, O_RDWR);
  {
    orv::pm::PmuLockGuard lock;
    orv::core::replace_descriptor(extender::g_extender.fd, fd);
  }
  if (fd < 0) return API_ERR_EXTENDER_OPEN;
  if (int32_t rc = extender::latch_present_levels(extender::kLevelsA)) return rc;
  if (int32_t rc = extender::latch_present_levels(extender::kLevelsB)) return rc;
  if (int32_t rc = extender::write_register(extender::kDirectionA, extender::kWorkingDirectionA))
    return rc;
  return extender::write_register(extender::kDirectionB, extender::kWorkingDirectionB);
}

int32_t API_Extender_Cleanup(void) {
  orv::pm::PmuLockGuard lock;  // waits for the register access in progress
  if (orv::core::close_descriptor(extender::g_extender.fd) == orv::core::Closed::kCloseFailed) {
    return API_ERR_EXTENDER_CLEANUP;
  }
  return API_ERR_NO_ERROR;
}

int32_t API_Extender_GetGPIO(ExtenderPort port, uint8_t pin, int32_t* level) {
  if (!extender::valid_pin(pin)) return API_ERR_EXTENDER_INVALID_GPIO;
  if (level == nullptr) return API_ERR_INVALID_PARAMETERS;
  std::uint8_t levels = 0;
  if (int32_t rc = extender::read_register(extender::level_register(port), &levels)) return rc;
  *level = (levels & extender::pin_bit(pin)) != 0 ? 1 : 0;
  return API_ERR_NO_ERROR;
}

int32_t API_Extender_SetGPIO(ExtenderPort port, uint8_t pin, int32_t level) {
  if (!extender::valid_pin(pin)) return API_ERR_EXTENDER_INVALID_GPIO;
  std::uint8_t direction = 0;
  if (int32_t rc = extender::read_register(extender::direction_register(port), &direction))
    return rc;
  if (direction & extender::pin_bit(pin)) return API_ERR_EXTENDER_FORCE_INPUT;
  std::uint8_t levels = 0;
  if (int32_t rc = extender::read_register(extender::level_register(port), &levels)) return rc;
  levels = static_cast<std::uint8_t>(level != 0 ? levels | extender::pin_bit(pin)
                                                : levels & ~extender::pin_bit(pin));
  return extender::write_register(extender::level_register(port), levels);
}

int32_t API_Extender_SetGPIODirection(ExtenderPort port, uint8_t pin, int32_t output) {
  if (!extender::valid_pin(pin)) return API_ERR_EXTENDER_INVALID_GPIO;
  std::uint8_t direction = 0;
  if (int32_t rc = extender::read_register(extender::direction_register(port), &direction))
    return rc;
  direction = static_cast<std::uint8_t>(output != 0 ? direction & ~extender::pin_bit(pin)
                                                    : direction | extender::pin_bit(pin));
  return extender::write_register(extender::direction_register(port), direction);
}
