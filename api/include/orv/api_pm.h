/* Power management: the power-management unit (PMU) behind "/dev/pmu", the PM task that
 * delivers its power events, and its numeric queries.
 *
 * Every exchange with the PMU holds the process-wide PMU lock and waits 20 ms before its
 * request, so each operation that talks to the PMU blocks for at least 20 ms per command, plus
 * any exchange another thread has in progress. None of them may be called from a signal
 * handler (the interrupted thread may hold the PMU lock). All return an error code of
 * api_errors.h: 0 on success; 26 to 29 and 36 when the PMU link fails; 7 for a null output,
 * before anything is sent. */
#ifndef ORV_API_PM_H
#define ORV_API_PM_H

#include "orv/api_common.h"

ORV_EXTERN_C_BEGIN

/* Receives a power event: bits 0-7 and 8-15 are the PMU firmware's event word, passed as is. */
typedef void (*PowerEventCallback)(int32_t event);

/* Start-up step of the PMU link; the lock needs no set-up, so it does nothing and returns 0.
 * Its module bit makes shut-down call API_PM_Cleanup. Does not block; any thread. */
ORV_API int32_t API_SPI_Initialize(void);

/* Opens "/dev/pmu" and starts the PM task (real-time, FIFO 65), which waits for PMU interrupts.
 * Returns 0, 35 (no device), 40 (no semaphore) or 39 (no task). Calling it again reopens the
 * device and keeps the running task. Caller's thread, before other PMU use; not from the
 * power-event callback. */
ORV_API int32_t API_PM_Initialize(void);

/* Shut-down of the PMU link: waits (on the PMU lock) until no exchange is in progress; returns 0.
 * The lock stays usable, so the PM task and a later start-up are safe. Caller's thread, not
 * while holding the PMU lock, never a signal handler. */
ORV_API int32_t API_PM_Cleanup(void);

/* Sets the function the PM task calls with each power event; null returns 38 and keeps the
 * previous one. Does not block; any thread, and the callback runs on the PM task. */
ORV_API int32_t API_PM_SetCallback(PowerEventCallback callback);

/* Asks the PMU to report power events (command 0x7E). Blocks on the PMU lock; any thread. */
ORV_API int32_t API_PM_EnablePowerEvents(void);

/* Sends the PMU command 0xFD and waits for its acknowledgement. Blocks on the PMU lock; any
 * thread. */
ORV_API int32_t API_PM_CommandFD(void);

/* Board temperature in degrees Celsius, -30.00 to 225.99. Two commands under one holding of
 * the PMU lock; on a failure of the second, *celsius keeps the whole degrees. Any thread. */
ORV_API int32_t API_PM_GetTemperature(float* celsius);

/* Battery presence. Selector 0 or 1: *status = 1 when that battery's flag is set, else 36 and
 * *status untouched. Selector 2: 0 (battery 0), 2 (battery 1) or 3 (neither). Any other
 * selector: *status = 4. Two commands under one holding of the PMU lock; any thread. */
ORV_API int32_t API_PM_GetBatteryStatus(int32_t selector, int32_t* status);

/* Battery level (percent) and voltage of battery 0, 1 or, with selector 2, the supply battery
 * (level always 100). Returns 37 when the battery is absent, 36 when the PMU reports it invalid;
 * values read before a failure stay stored. Other selectors do nothing and return 0. Up to three
 * commands under one holding of the PMU lock; any thread. */
ORV_API int32_t API_PM_GetBatteryLevel(int32_t selector, float* level, float* voltage);

/* Power status as the PMU reports it, 0, 1 or 2; 9 for any other answer. Blocks on the PMU
 * lock; any thread. */
ORV_API int32_t API_PM_GetPowerStatus(int32_t* status);

ORV_EXTERN_C_END

#endif
