#include "pm/pmu_link.h"

#include <pthread.h>

#include <array>
#include <cerrno>
#include <ctime>

#include "core/sleep.h"
#include "orv/api_errors.h"
#include "orv/api_pm.h"
#include "platform/sys.h"

namespace orv::pm {
namespace {

constexpr std::size_t kFrameSize = 4;
using Frame = std::array<std::uint8_t, kFrameSize>;

// What the driver hands back when the PMU did not answer.
constexpr Frame kNoAnswer = {0x02, 0xFF, 0xFF, 0x02};

// Statically initialised: usable before any start-up step and by every module at once.
pthread_mutex_t g_pmu_lock = PTHREAD_MUTEX_INITIALIZER;

std::uint8_t checksum(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  return static_cast<std::uint8_t>(a ^ b ^ c);
}

}  // namespace

PmuLockGuard::PmuLockGuard() { pthread_mutex_lock(&g_pmu_lock); }
PmuLockGuard::~PmuLockGuard() { pthread_mutex_unlock(&g_pmu_lock); }

std::int32_t pmu_send(int fd, std::uint8_t command, std::uint8_t argument) {
  // Before the open there is no descriptor to touch, not even 0.
  if (fd < 0) return API_ERR_SPI_WRITE;
  const Frame frame = {kPmuStartMark, command, argument,
                       checksum(kPmuStartMark, command, argument)};
  core::sleep_ms(kPmuRequestSpacingMs);
  if (sys::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) {
    return API_ERR_SPI_WRITE;
  }
  return API_ERR_NO_ERROR;
}

std::int32_t pmu_receive(int fd, std::uint8_t response[4], std::uint8_t expected_command) {
  if (fd < 0) return API_ERR_SPI_READ;
  if (sys::read(fd, response, kFrameSize) != static_cast<ssize_t>(kFrameSize)) {
    return API_ERR_SPI_READ;
  }
  if (response[3] != checksum(response[0], response[1], response[2])) return API_ERR_SPI_CHECKSUM;
  const Frame answer = {response[0], response[1], response[2], response[3]};
  if (answer == kNoAnswer) return API_ERR_SPI_TRANSMISSION;
  if (response[1] == expected_command || expected_command == kPmuAnyEcho) return API_ERR_NO_ERROR;
  return API_ERR_PMU_INVALID_COMMAND;
}

std::int32_t pmu_exchange(int fd, std::uint8_t command, std::uint8_t argument, std::uint8_t* data,
                          std::int32_t pause_us) {
  const std::int32_t sent = pmu_send(fd, command, argument);
  if (sent != API_ERR_NO_ERROR) return sent;
  if (pause_us > 0) pmu_pause_us(pause_us);
  std::uint8_t response[kFrameSize] = {};
  const std::int32_t received = pmu_receive(fd, response, command);
  if (received == API_ERR_NO_ERROR && data != nullptr) *data = response[2];
  return received;
}

std::int32_t PmuSession::exchange(std::uint8_t command, std::uint8_t argument, std::uint8_t* data,
                                  std::int32_t pause_us) {
  return pmu_exchange(pmu_descriptor(), command, argument, data, pause_us);
}

std::int32_t pmu_call(std::uint8_t command, std::uint8_t argument, std::uint8_t* data,
                      std::int32_t pause_us) {
  PmuSession session;
  return session.exchange(command, argument, data, pause_us);
}

void pmu_pause_us(std::int32_t microseconds) {
  timespec request{};
  request.tv_sec = static_cast<time_t>(microseconds / 1000000);
  request.tv_nsec = static_cast<long>(microseconds % 1000000) * 1000L;
  timespec remain{};
  while (sys::nanosleep(&request, &remain) != 0 && errno == EINTR) request = remain;
}

}  // namespace orv::pm

std::int32_t API_SPI_Initialize(void) { return API_ERR_NO_ERROR; }

// The lock outlives every shut-down: the PM task keeps running after it and a later start-up
// uses the lock again, so destroying it would leave both with an invalid mutex. Shut-down
// instead waits here for the exchange in progress.
std::int32_t API_PM_Cleanup(void) {
  orv::pm::PmuLockGuard drain;
  return API_ERR_NO_ERROR;
}
