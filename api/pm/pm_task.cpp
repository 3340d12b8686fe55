// The PM task: woken once per PMU interrupt, it reads the power-event word and hands it to the
// application's callback. Also the module's start-up and its acknowledged commands.
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "core/task.h"
#include "orv/api_errors.h"
#include "orv/api_pm.h"
#include "platform/sys.h"
#include "pm/pm_events.h"
#include "pm/pmu_commands.h"
#include "pm/pmu_link.h"

namespace orv::pm {
namespace {

constexpr int kPmTaskPriority = 65;

struct PmModule {
  sem_t semaphore{};
  // Set once the semaphore exists; the signal-context post reads it, hence atomic.
  std::atomic<bool> semaphore_ready{false};
  std::atomic<PowerEventCallback> callback{nullptr};
  // Start-up state: the task lives until the process ends, so it is started once.
  std::mutex start_mutex;
  bool task_started = false;
  pthread_t task{};
};

PmModule g_pm;

// One exchange under its own holding of the lock, so other PMU users may run between the two
// halves of the event word.
bool read_event_byte(std::uint8_t command, std::uint8_t* data) {
  return pmu_call(command, 0, data) == API_ERR_NO_ERROR;
}

// A failed exchange drops the event: there is no one to report it to.
void read_power_event() {
  std::uint8_t low = 0;
  if (!read_event_byte(command::kEventLow, &low)) return;
  std::uint8_t high = 0;
  if (!read_event_byte(command::kEventHigh, &high)) return;
  const PowerEventCallback callback = g_pm.callback.load(std::memory_order_acquire);
  if (callback != nullptr) callback(static_cast<std::int32_t>(low | (high << 8)));
}

void* pm_task(void*) {
  for (;;) {
    // A signal (the GPIO driver's own, for one) must not count as an interrupt of the PMU.
    while (sem_wait(&g_pm.semaphore) != 0 && errno == EINTR) {
    }
    read_power_event();
  }
  return nullptr;
}

std::int32_t acknowledged_command(std::uint8_t code) { return pmu_call(code, 0); }

}  // namespace

std::int32_t pm_signal_event() {
  if (g_pm.semaphore_ready.load(std::memory_order_acquire)) sem_post(&g_pm.semaphore);
  return 0;
}

}  // namespace orv::pm

using orv::pm::g_pm;

std::int32_t API_PM_Initialize(void) {
  if (!orv::pm::open_pmu_descriptor()) return API_ERR_PMU_OPEN;
  std::lock_guard<std::mutex> start(g_pm.start_mutex);
  // A second start-up keeps the task and its semaphore: re-initialising a semaphore that the
  // task waits on, or starting a second reader of the same events, would break both.
  if (g_pm.task_started) return API_ERR_NO_ERROR;
  if (!g_pm.semaphore_ready.load()) {
    if (orv::sys::init_semaphore(&g_pm.semaphore, 0) != 0) return API_ERR_PMU_SEMAPHORE_CREATE;
    g_pm.semaphore_ready.store(true, std::memory_order_release);
  }
  if (orv::core::create_task(nullptr, orv::pm::pm_task, nullptr, &g_pm.task) != 0) {
    return API_ERR_PMU_THREAD_CREATE;
  }
  g_pm.task_started = true;
  if (orv::core::set_fifo_priority(g_pm.task, orv::pm::kPmTaskPriority)) {
    std::puts("Priority of PM task set to 65 and policy FIFO");
  }
  return API_ERR_NO_ERROR;
}

std::int32_t API_PM_SetCallback(PowerEventCallback callback) {
  if (callback == nullptr) return API_ERR_PMU_NULL_CALLBACK;
  g_pm.callback.store(callback, std::memory_order_release);
  return API_ERR_NO_ERROR;
}

std::int32_t API_PM_EnablePowerEvents(void) {
  return orv::pm::acknowledged_command(orv::pm::command::kEnablePowerEvents);
}

std::int32_t API_PM_CommandFD(void) {
  return orv::pm::acknowledged_command(orv::pm::command::kCommandFD);
}
